/*
 * Table tests for the viewer's pure rule functions. They cover the zoom ladder and when the zoom
 * buttons are enabled, fit magnifications, the log lines printed on zooming, and decimal text.
 * They also cover the panning constraint that centres or clamps the visible bounds, drag and
 * arrow-key moves, where the window goes for a first picture, when the annotation controls show,
 * and whether a user presents to a window's display.
 */
#include "session/DisplayList.h"
#include "support/QtPrinters.h"
#include "viewer/model/DecimalText.h"
#include "viewer/model/PanningRules.h"
#include "viewer/model/ViewerRules.h"
#include "viewer/model/ZoomRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ZoomRulesTest, LadderStepsAndButtonRule)
{
    struct Case {
        double level;
        std::optional<double> in;
        std::optional<double> out;
        bool inEnabled;
        bool outEnabled;
    };
    // Rungs seen here run from 0.25 to 2.0 in quarter steps, with 0.25 going in straight to 0.5. A
    // level between rungs moves to the neighbouring rung: 0.6 goes in to 0.75 and out to 0.5. A
    // level past either end moves onto the end rung: 3.0 goes out to 2.0 and 0.2 goes in to 0.25.
    // At 2.0 there is no step in, so the zoom-in button is off; at 0.25 there is no step out.
    const Case cases[] = {
        {1.0, 1.25, 0.75, true, true},
        {0.6, 0.75, 0.5, true, true},     // after a fit
        {0.2, 0.25, std::nullopt, true, false},
        {3.0, std::nullopt, 2.0, false, true},
        {2.0, std::nullopt, 1.75, false, true},
        {0.25, 0.5, std::nullopt, true, false},
        {1.75, 2.0, 1.5, true, true},
        {1.3, 1.5, 1.25, true, true},     // after a pinch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ZoomRules::zoomInLevel(c.level), c.in);
        EXPECT_EQ(ZoomRules::zoomOutLevel(c.level), c.out);
        EXPECT_EQ(ZoomRules::zoomInEnabled(c.level), c.inEnabled);
        EXPECT_EQ(ZoomRules::zoomOutEnabled(c.level), c.outEnabled);
    }
}

TEST(ZoomRulesTest, MagnificationsAndPrintedLines)
{
    // The smaller of the two ratios wins. For 2000 x 1000 in 1000 x 800, that is min(1000 / 2000,
    // 800 / 1000) = 0.5; for 1000 x 2000 it is min(1.0, 0.4) = 0.4. A zero dimension gives 1.0.
    EXPECT_DOUBLE_EQ(ZoomRules::magnificationForWindowSize(2000, 1000, QSizeF(1000, 800)), 0.5);
    EXPECT_DOUBLE_EQ(ZoomRules::magnificationForWindowSize(1000, 2000, QSizeF(1000, 800)), 0.4);
    EXPECT_DOUBLE_EQ(ZoomRules::magnificationForWindowSize(1280, 0, QSizeF(1000, 800)), 1.0);
    EXPECT_DOUBLE_EQ(ZoomRules::magnificationForWindowSize(0, 720, QSizeF(1000, 800)), 1.0);
    // Fitting 640 x 360 into 1920 x 1080 gives 1920 / 640 = 3.0. A zero width gives no
    // magnification at all.
    EXPECT_EQ(ZoomRules::fitMagnification(QSizeF(640, 360), QSizeF(1920, 1080)), 3.0);
    EXPECT_EQ(ZoomRules::fitMagnification(QSizeF(0, 360), QSizeF(1920, 1080)), std::nullopt);

    // The decorated lines are compared exactly, so a change to their padding characters or counts
    // breaks these checks.
    EXPECT_EQ(ZoomRules::zoomInLine(1.25), QStringLiteral("-=-=-=-=-=-=-=-=- Zooming in: Zoomlevel: 1.25 -=-=-=-=-=-=-=-=-=-=-"));
    EXPECT_EQ(ZoomRules::zoomOutLine(1.0),
              QStringLiteral("+=+=+=+=+=+=+=+=+=+ Zooming out: Zoomlevel: 1.0 +=+=+=+=+=+=+=+=+=+=+"));
    EXPECT_EQ(ZoomRules::zoomFitLine(0.6), QStringLiteral("================= Zoom fit: 0.6 ====================="));
    struct Text {
        double value;
        const char* text;
    };
    // Whole numbers keep ".0", other values print enough digits to read back exactly (1/3 gives
    // sixteen), and very small values use an exponent.
    for (const Text t : {Text{2.0, "2.0"}, Text{0.25, "0.25"}, Text{1920, "1920.0"}, Text{1.0 / 3, "0.3333333333333333"},
                         Text{1e-5, "1e-05"}}) {
        EXPECT_EQ(viewer::decimalText(t.value), QString::fromLatin1(t.text));
    }
}

TEST(PanningRulesTest, CentringConstraint)
{
    struct Case {
        const char* name;
        QRectF proposed;
        double currentWidth;
        QMarginsF insets;
        std::optional<QRectF> document;
        QPointF origin;
    };
    const QRectF wide(0, 0, 3000, 2000);
    // A narrow document is centred: (600 - 1000) / 2 = -200 and (400 - 800) / 2 = -200. A wide one
    // is clamped: 3000 - 1000 = 2000 at the right and 0 at the left. With a device pixel ratio of
    // 2.0, x 100.3 moves to the nearest half unit, 100.5.
    const Case cases[] = {
        {"narrow document is centred", QRectF(0, 0, 1000, 800), 1000, {}, QRectF(0, 0, 600, 400), QPointF(-200, -200)},
        {"wide document stops at its right edge", QRectF(2500, 0, 1000, 800), 1000, {}, wide, QPointF(2000, 0)},
        {"wide document stops at its left edge", QRectF(-100, -50, 1000, 800), 1000, {}, wide, QPointF(0, 0)},
        {"inside a wide document nothing moves", QRectF(700, 300, 1000, 800), 1000, {}, wide, QPointF(700, 300)},
        {"equal widths keep the proposal", QRectF(40, 0, 1000, 800), 1000, {}, QRectF(0, 0, 1000, 800),
         QPointF(40, 0)},
        {"no document keeps the proposal", QRectF(-77, 33, 1000, 800), 1000, {}, std::nullopt, QPointF(-77, 33)},
        // Zooming: the proposed width is half the current one, so each 10-unit inset counts 5.
        {"insets scale with a zoom under way", QRectF(0, 0, 500, 400), 1000, QMarginsF(10, 10, 10, 10),
         QRectF(0, 0, 300, 200), QPointF(-100, -100)},
        {"origin aligns to a device pixel", QRectF(100.3, 0, 1000, 800), 1000, {}, wide, QPointF(100.5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF result = PanningRules::constrainBoundsRect(c.proposed, c.currentWidth, c.insets, c.document, 2.0);
        EXPECT_EQ(result.topLeft(), c.origin);
        // The constraint only moves the origin; the proposed size comes back unchanged.
        EXPECT_EQ(result.size(), c.proposed.size());
    }
    // Insets scale by the proposed width over the current one: 500 / 1000 × 10 = 5. A current
    // width of zero leaves them as given.
    EXPECT_EQ(PanningRules::convertedContentInsets(500, 1000, QMarginsF(10, 10, 10, 10)), QMarginsF(5, 5, 5, 5));
    EXPECT_EQ(PanningRules::convertedContentInsets(500, 0, QMarginsF(10, 10, 10, 10)), QMarginsF(10, 10, 10, 10));
}

TEST(PanningRulesTest, DragAndArrowKeys)
{
    // The pointer moves 30 right: the bounds move 30 left, the picture follows the pointer.
    EXPECT_EQ(PanningRules::dragOrigin(QPointF(100, 50), QPointF(10, 10), QPointF(40, 10)), QPointF(70, 50));
    struct Key {
        int key;
        std::optional<QPointF> origin;
    };
    const QPointF at(100, 100);
    // Each arrow key moves the origin by 25 in its direction. Any other key gives no origin.
    for (const Key k : {Key{Qt::Key_Left, QPointF(75, 100)}, Key{Qt::Key_Right, QPointF(125, 100)},
                        Key{Qt::Key_Up, QPointF(100, 75)}, Key{Qt::Key_Down, QPointF(100, 125)},
                        Key{Qt::Key_A, std::nullopt}}) {
        EXPECT_EQ(PanningRules::arrowKeyOrigin(k.key, at), k.origin);
    }
}

TEST(PanningRulesTest, FirstPicturePlacement)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect available(0, 22, 1920, 1058);
    struct Case {
        const char* name;
        QSize picture;
        bool oneToOne;
        QRect frame;
    };
    // The window frame is the picture plus 80 for the toolbar, centred on the whole screen: 1280 +
    // 80 = 1360 wide at x (1920 - 1360) / 2 = 280 and y (1080 - 720) / 2 = 180. 1840 + 80 = 1920
    // just fits, so the frame is the available area. With no size, the 800 x 600 window is centred
    // at (560, 240).
    const Case cases[] = {
        {"smaller picture: one to one, centred", QSize(1280, 720), true, QRect(280, 180, 1360, 720)},
        {"just fits beside the toolbar", QSize(1840, 1058), true, QRect(0, 22, 1920, 1058)},
        // The toolbar beside it would push the window past the screen's edges: fitted instead.
        {"as large as the available area", QSize(1920, 1058), false, QRect(0, 34, 1920, 1013)},
        {"taller picture: fitted to the available height", QSize(1280, 1080), false, QRect(294, 22, 1333, 1058)},
        {"wider picture: fitted to the available width", QSize(2560, 720), false, QRect(0, 282, 1920, 517)},
        {"no size yet: the window keeps its size", QSize(), false, QRect(560, 240, 800, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = PanningRules::placeFirstPicture(c.picture, 80, 0, available, screen, QSize(800, 600));
        EXPECT_EQ(placement.oneToOne, c.oneToOne);
        EXPECT_EQ(placement.frame, c.frame);
    }
}

TEST(ViewerRulesTest, AnnotationControlsAndPresenting)
{
    struct Case {
        const char* name;
        ViewerRules::AnnotationRights rights;
        bool shown;
    };
    // Per the case names, hub 2 goes by the presenter's permission alone. Hub 3 also needs the
    // client in the list with a role granting AnnotateRemotely. Viewing oneself or nobody
    // presenting hides the controls even when allowed. An unreported hub version (-1) is treated
    // like hub 2.
    const Case cases[] = {
        {"hub 2, allowing presenter, no role", {true, false, false, 2, false, false}, true},
        {"hub 2, presenter forbids", {false, false, false, 2, true, true}, false},
        {"hub 3, role grants", {true, false, false, 3, true, true}, true},
        {"hub 3, role without AnnotateRemotely", {true, false, false, 3, true, false}, false},
        {"hub 3, own user missing from the list", {true, false, false, 3, false, true}, false},
        {"viewing oneself", {true, true, false, 2, true, true}, false},
        {"nobody presents", {true, false, true, 2, true, true}, false},
        {"hub version not reported", {true, false, false, -1, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewerRules::annotationControlsShown(c.rights), c.shown);
    }

    DisplayList window;
    window.addDisplay(Displays::DISPLAY2);
    DisplayList user;
    // An empty display list presents nowhere. Of the two masks, only 0b0101 gives a match with the
    // window's display.
    EXPECT_FALSE(ViewerRules::presentsTo(user, window));
    user.initializeListFromMaskInt(0b0011);
    EXPECT_FALSE(ViewerRules::presentsTo(user, window));
    user.initializeListFromMaskInt(0b0101);
    EXPECT_TRUE(ViewerRules::presentsTo(user, window));
}

}  // namespace
