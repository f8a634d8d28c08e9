// The palette, fading, placement and received-stroke rules of annotation, as pure functions.
#include "annotation/model/AnnotationPath.h"
#include "annotation/model/AnnotationPlacement.h"
#include "annotation/model/AnnotationRules.h"
#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/ColorPacking.h"
#include "annotation/model/MarkerColor.h"
#include "session/ConnectedUser.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using AnnotationPlacement::Screen;

TEST(MarkerPaletteTest, SwatchesNamesAndValues)
{
    struct Row {
        MarkerColor marker;
        const char* caseName;
        const char* name;
        const char* outlet;
        const char* toolsOutlet;
        const char* cell;
        quint32 argb;  // packed from the calibrated components
    };
    // Ten of the swatches, each checked for its names, its two outlet names and its cell name
    // exactly as spelled, including the differing case, such as "Orange2button".
    const std::vector<Row> rows = {
        {MarkerColor::LightYellow, "LightYellow", "Light Yellow", "yellow1Button", "Yellow1Button", "Yellow1ButtonCell", 0xFFFFDC40},
        {MarkerColor::Yellow, "Yellow", "Yellow", "yellow2button", "Yellow2Button", "Yellow2ButtonCell", 0xFFE3C022},
        {MarkerColor::DarkYellow, "DarkYellow", "Dark Yellow", "yellow3button", "Yellow3Button", "Yellow3ButtonCell", 0xFFC29117},
        {MarkerColor::Orange, "Orange", "Orange", "orange2button", "Orange2button", "Orange2ButtonCell", 0xFFE36D24},
        {MarkerColor::Red, "Red", "Red", "red2button", "Red2Button", "Red2ButtonCell", 0xFFCF2B19},
        {MarkerColor::LightBlue, "LightBlue", "Light Blue", "blue1button", "Blue1Button", "Blue1ButtonCell", 0xFF59AFFF},
        {MarkerColor::DarkGreen, "DarkGreen", "Dark Green", "green3button", "Green3Button", "Green3ButtonCell", 0xFF12661F},
        {MarkerColor::White, "White", "White", "whiteButton", "White1Button", "WhiteButtonCell", 0xFFFFFFFF},
        {MarkerColor::Gray, "Gray", "Gray", "gray1button", "Gray1Button", "Gray1ButtonCell", 0xFF5C5C5C},
        {MarkerColor::Black, "Black", "Black", "gray2button", "Gray2Button", "Gray2ButtonCell", 0xFF2E2E2E},
    };
    for (const Row& row : rows) {
        const PaletteSwatch& s = paletteSwatch(row.marker);
        // Tags any failure below with the row's case name.
        SCOPED_TRACE(row.caseName);
        EXPECT_EQ(s.marker, row.marker);
        EXPECT_EQ(s.caseName, row.caseName);
        EXPECT_EQ(s.name, row.name);
        EXPECT_EQ(s.swatchOutlet, row.outlet);
        EXPECT_EQ(s.toolsOutlet, row.toolsOutlet);
        EXPECT_EQ(s.toolsCell, row.cell);
        // Alpha is the top byte, so the FF that starts every row means each of these swatches is
        // opaque.
        EXPECT_EQ(ColorPacking::toARGB(s.color), row.argb);
    }

    // Red 2 is the colour a viewer's stroke carries as 4291767065.
    EXPECT_EQ(ColorPacking::toARGB(paletteSwatch(MarkerColor::Red).color), 4291767065u);
    // 4294958144 is 0xFFFFDC40, the Light Yellow row, so the default annotation colour is that
    // swatch's colour.
    EXPECT_EQ(ColorPacking::toARGB(defaultAnnotationColor()), 4294958144u);
    EXPECT_EQ(ColorPacking::toARGB(selectedCellColor()), 0xFF0B5BB8u);
    EXPECT_EQ(ColorPacking::toARGB(unselectedCellColor()), 0xFFAFAFAFu);
    // The shared white is compared as a colour, not packed, so it must equal the White swatch
    // exactly.
    EXPECT_EQ(sharedWhiteColor(), paletteSwatch(MarkerColor::White).color);

    // The nineteen palette colours are every swatch but light yellow and white, in hue order.
    QList<QColor> others;
    // Walks annotationPalette in its own order, so the comparison below checks order as well as
    // membership.
    for (const PaletteSwatch& s : annotationPalette()) {
        if (s.marker != MarkerColor::LightYellow && s.marker != MarkerColor::White) {
            others.append(s.color);
        }
    }
    EXPECT_EQ(annotationPaletteColors(), others);

    // Field order: each swatch once, rows of seven, the lightest row first.
    const auto& order = swatchFieldOrder();
    // A set keeps one of each marker, so its size matching kMarkerColorCount means that many
    // distinct markers appear in the order.
    EXPECT_EQ(std::set<MarkerColor>(order.begin(), order.end()).size(), kMarkerColorCount);
    // Indices 0 and 6 are the first and last of the first row of seven, 13 ends the second row and
    // 20 the third.
    EXPECT_EQ(paletteSwatch(order[0]).swatchOutlet, "yellow1Button");
    EXPECT_EQ(paletteSwatch(order[6]).swatchOutlet, "whiteButton");
    EXPECT_EQ(paletteSwatch(order[13]).swatchOutlet, "gray1button");
    EXPECT_EQ(paletteSwatch(order[20]).swatchOutlet, "gray2button");
}

// A two-element path from (x, 0) to (x + 10, 10) in opaque red; later checks tell strokes apart by
// the left edge of their bounding rect, which is x.
AnnotationPath opaqueStroke(qreal x = 0)
{
    QPainterPath path;
    path.moveTo(x, 0);
    path.lineTo(x + 10, 10);
    return AnnotationPath(path, QColor(255, 0, 0));
}

// Each step takes 0.08 off the alpha: after twelve steps 1 - 12 x 0.08 = 0.04, and the thirteenth
// leaves -0.04 but keeps the stroke. The fourteenth removes it, and on an empty list fadeStep
// returns false.
TEST(AnnotationFadingTest, StepsOfAFullOpacityStroke)
{
    QList<AnnotationPath> paths{opaqueStroke()};
    for (int step = 1; step <= 12; ++step) {
        EXPECT_TRUE(AnnotationFading::fadeStep(paths, false, false));
    }
    ASSERT_EQ(paths.size(), 1);
    EXPECT_NEAR(paths[0].alpha(), 0.04, 1e-9);
    EXPECT_TRUE(AnnotationFading::fadeStep(paths, false, false));  // 13th: below zero
    ASSERT_EQ(paths.size(), 1);
    QList<std::pair<double, bool>> heard;
    // The callback receives the stroke, the alpha it had when the step reached it and whether the
    // step removed it.
    EXPECT_TRUE(AnnotationFading::fadeStep(paths, false, false, [&](const AnnotationPath& path, double before, bool removed) {
        EXPECT_EQ(path.path.controlPointRect(), QRectF(0, 0, 10, 10));
        heard.append({before, removed});
    }));  // 14th: removed
    EXPECT_TRUE(paths.isEmpty());
    ASSERT_EQ(heard.size(), 1);
    EXPECT_NEAR(heard[0].first, -0.04, 1e-9);
    EXPECT_TRUE(heard[0].second);
    EXPECT_FALSE(AnnotationFading::fadeStep(paths, false, false));
}

TEST(AnnotationFadingTest, WhatStartsToFade)
{
    struct Case {
        const char* what;
        QColor color;
        bool capturing;
        bool persistent;
        double alphaAfter;
    };
    // A full-opacity stroke starts fading only when neither capturing nor persistent. One already
    // below 255, received so or partly faded, always loses 0.08; for example 254/255 - 0.08 gives
    // about 0.916.
    const std::vector<Case> cases = {
        {"full opacity, idle", QColor(0, 0, 255), false, false, 0.92},
        {"full opacity while capturing", QColor(0, 0, 255), true, false, 1.0},
        {"full opacity, persistent", QColor(0, 0, 255), false, true, 1.0},
        {"received below 255 fades even when persistent", QColor(0, 0, 255, 254), false, true, 254.0 / 255.0 - 0.08},
        {"begun fading goes on while capturing", QColor(0, 0, 255, 128), true, true, 128.0 / 255.0 - 0.08},
    };
    for (const Case& c : cases) {
        QList<AnnotationPath> paths{AnnotationPath(QPainterPath(), c.color)};
        AnnotationFading::fadeStep(paths, c.capturing, c.persistent);
        ASSERT_EQ(paths.size(), 1) << c.what;
        EXPECT_NEAR(paths[0].alpha(), c.alphaAfter, 1e-6) << c.what;
    }
}

TEST(AnnotationFadingTest, RemovalLeavesTheNextStrokeForTheNextStep)
{
    // The first two start at or below zero and the third is opaque, at x 40.
    AnnotationPath gone = opaqueStroke(0);
    gone.setAlpha(0.0);
    AnnotationPath alsoGone = opaqueStroke(20);
    alsoGone.setAlpha(-0.04);
    QList<AnnotationPath> paths{gone, alsoGone, opaqueStroke(40)};
    AnnotationFading::fadeStep(paths, false, false);
    // Index 0 removed; the stroke moving into it waits; index 1 (the third stroke) fades.
    ASSERT_EQ(paths.size(), 2);
    // The stroke that moved into the removed slot was not visited in this step, so it keeps -0.04
    // unchanged.
    EXPECT_DOUBLE_EQ(paths[0].alpha(), -0.04);
    EXPECT_NEAR(paths[1].alpha(), 0.92, 1e-9);
    AnnotationFading::fadeStep(paths, false, false);
    ASSERT_EQ(paths.size(), 1);
    // The second step removes the -0.04 stroke, leaving only the one made at x 40.
    EXPECT_EQ(paths[0].path.boundingRect().x(), 40);
}

TEST(AnnotationFadingTest, ListsKeepTheNewestThousand)
{
    QList<AnnotationPath> paths;
    for (int i = 0; i < AnnotationFading::kMaxStrokesPerList; ++i) {
        // appendBounded returns how many of the oldest strokes it dropped, so it returns 0 while
        // the list is below kMaxStrokesPerList.
        EXPECT_EQ(AnnotationFading::appendBounded(paths, opaqueStroke(i)), 0);
    }
    // One more stroke pushes out the oldest, the one at x 0, so the front is now the one made at x
    // 1.
    EXPECT_EQ(AnnotationFading::appendBounded(paths, opaqueStroke(5000)), 1);
    ASSERT_EQ(paths.size(), AnnotationFading::kMaxStrokesPerList);
    EXPECT_EQ(paths.first().path.boundingRect().x(), 1);
    EXPECT_EQ(paths.last().path.boundingRect().x(), 5000);
}

TEST(AnnotationPlacementTest, FramesOnThePresentedScreen)
{
    // The first screen's available frame starts 22 pixels down; the bottom-panel screen loses 40
    // pixels at its foot instead.
    const Screen first{101, QRect(0, 0, 1920, 1080), QRect(0, 22, 1920, 1058), true};
    const Screen second{202, QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false};
    const Screen bottomPanel{303, QRect(0, 0, 1600, 900), QRect(0, 0, 1600, 860), true};
    struct Case {
        const char* what;
        QList<Screen> screens;
        qint64 shared;
        QRect overlay;
        QRect tool;
        QRect settings;  // a 280 x 300 settings window
    };
    // The overlay runs from the available frame's top to the screen's bottom: 22 to 1080 gives
    // 1058 high, but the bottom panel leaves the full 900. The tool window is 64 x 192 in the
    // top-right corner (1920 - 64 = 1856), and settings sits just left of it (1856 - 280 = 1576).
    const std::vector<Case> cases = {
        {"one screen, 22-pixel top panel", {first}, 101, {0, 22, 1920, 1058}, {1856, 22, 64, 192}, {1576, 22, 280, 300}},
        {"nothing shared yet: the primary", {second, first}, -1, {0, 22, 1920, 1058}, {1856, 22, 64, 192}, {1576, 22, 280, 300}},
        {"the second screen", {first, second}, 202, {1920, 0, 1280, 1024}, {3136, 0, 64, 192}, {2856, 0, 280, 300}},
        {"an unmatched number: the primary", {second, first}, 999, {0, 22, 1920, 1058}, {1856, 22, 64, 192}, {1576, 22, 280, 300}},
        {"only a bottom panel", {bottomPanel}, 303, {0, 0, 1600, 900}, {1536, 0, 64, 192}, {1256, 0, 280, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target is the screen whose number matches the shared one, otherwise the flagged one,
        // as the cases with -1 and 999 show.
        const qsizetype index = AnnotationPlacement::targetScreenIndex(c.screens, c.shared);
        ASSERT_GE(index, 0);
        const Screen& target = c.screens[index];
        EXPECT_EQ(AnnotationPlacement::overlayFrame(target), c.overlay);
        EXPECT_EQ(AnnotationPlacement::toolWindowFrame(target), c.tool);
        EXPECT_EQ(AnnotationPlacement::settingsWindowFrame(target, QSize(280, 300)), c.settings);
    }
    // Without a primary flag the first screen; without screens nothing.
    Screen plain = second;
    EXPECT_EQ(AnnotationPlacement::targetScreenIndex({plain, plain}, -1), 0);
    EXPECT_EQ(AnnotationPlacement::targetScreenIndex({}, 101), -1);
}

TEST(AnnotationRulesTest, WhichReceivedStrokesAreDrawn)
{
    using V = AnnotationRules::ReceivedStrokeVerdict;
    const QString me = QStringLiteral("8F4E2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6");
    auto stroke = [](const QString& target, qsizetype points) {
        StrokeModel s;
        s.targetUserID = target;
        s.points = QList<QPointF>(points, QPointF(0.5, 0.5));
        return s;
    };
    struct Case {
        const char* what;
        StrokeModel stroke;
        bool presenting;
        bool allowed;
        V verdict;
    };
    // The own ID matches case-insensitively, an empty target counts as the own user, and 10000
    // points is the most a drawn stroke may have.
    const std::vector<Case> cases = {
        {"own ID", stroke(me, 2), true, true, V::Draw},
        {"own ID in lower case", stroke(me.toLower(), 2), true, true, V::Draw},
        {"no target (older hubs)", stroke(QString(), 2), true, true, V::Draw},
        {"another user", stroke(QStringLiteral("00000000-0000-0000-0000-000000000002"), 2), true, true, V::OtherTarget},
        {"not presenting", stroke(me, 2), false, true, V::NotPresenting},
        {"viewers forbidden", stroke(me, 2), true, false, V::ViewersForbidden},
        {"10 000 points", stroke(me, 10000), true, true, V::Draw},
        {"10 001 points", stroke(me, 10001), true, true, V::TooManyPoints},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnnotationRules::judgeReceivedStroke(c.stroke, me, c.presenting, c.allowed), c.verdict) << c.what;
    }
    // With an empty own ID, a stroke aimed at someone is judged another user's, even with one
    // point.
    EXPECT_EQ(AnnotationRules::judgeReceivedStroke(stroke(me, 1), QString(), true, true), V::OtherTarget);
    // Each coordinate is clamped into 0 to 1: (-0.5, 1.5) becomes (0, 1), while an in-range point
    // is unchanged.
    EXPECT_EQ(AnnotationRules::clampedPoints({{-0.5, 1.5}, {0.25, 0.75}}), (QList<QPointF>{{0, 1}, {0.25, 0.75}}));
    EXPECT_FALSE(AnnotationRules::describe(V::TooManyPoints).isEmpty());
}

TEST(AnnotationRulesTest, LocalAnnotationRight)
{
    const QString me = QStringLiteral("AAAA0000-0000-0000-0000-000000000001");
    // Each user carries the features parsed from a comma-separated role string.
    auto user = [](const QString& id, const QString& features) {
        auto u = std::make_shared<ConnectedUser>(id, QString(), QStringLiteral("U"), QByteArray(), false);
        u->role()->parseRole(features);
        return u;
    };
    const ConnectedUserList granted{user(me.toLower(), QStringLiteral("Present,AnnotateLocally"))};
    const ConnectedUserList refused{user(me, QStringLiteral("Present,AnnotateRemotely"))};
    const ConnectedUserList others{user(QStringLiteral("BBBB"), QStringLiteral("AnnotateLocally"))};
    struct Case {
        const char* what;
        qint64 major;
        ConnectedUserList users;
        bool may;
    };
    // Hub major 2 and an unknown version (-1) allow annotation whatever the list says. From 3 on,
    // the own user, found case-insensitively (granted holds the lower-case ID), needs
    // AnnotateLocally, and an own user missing from the list means no.
    const std::vector<Case> cases = {
        {"hub 2 grants whatever the role", 2, refused, true},
        {"version unknown", -1, {}, true},
        {"hub 3 with the right", 3, granted, true},
        {"hub 3 without it", 3, refused, false},
        {"hub 3, own user missing", 3, others, false},
        {"hub 4, empty list", 4, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnnotationRules::mayAnnotateLocally(c.major, c.users, me), c.may) << c.what;
    }
}

}  // namespace
