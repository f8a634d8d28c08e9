// The plug-in bar's tiles offscreen: building, the count rule, hit testing and filling.
#include "PluginTestHelpers.h"

#include "plugins/PluginUI.h"
#include "plugins/ui/PluginGroupView.h"
#include "support/HostilePictures.h"
#include "support/TestEnvironment.h"
#include "ui/ImageDecoder.h"
#include "ui/BottomLeftFrames.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QList<QWidget*> subviews(const QWidget* view)
{
    return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

// The colour in the middle of the tile's icon.
QColor middle(const PluginGroupView& tile)
{
    const QImage icon = tile.myPluginGroupButton->image();
    return icon.pixelColor(icon.width() / 2, icon.height() / 2);
}

TEST(PluginGroupViewTest, NewTileHoldsIconAndLabelAtTheirFrames)
{
    PluginGroupView tile;
    EXPECT_EQ(tile.size(), QSize(84, 120));
    EXPECT_EQ(subviews(&tile), (QList<QWidget*>{tile.myPluginGroupButton, tile.myPluginGroupText}));
    const PluginGroupButton& button = *tile.myPluginGroupButton;
    EXPECT_TRUE(button.myPluginID.isEmpty() && button.myPluginName.isEmpty() && button.myPluginGroups.isEmpty());

    // Frames in Qt's coordinates (origin at the upper left of the 120-point tile).
    EXPECT_EQ(tile.myPluginGroupButton->geometry(), QRect(24, 20, 44, 44));
    EXPECT_EQ(tile.myPluginGroupText->geometry(), QRect(8, 74, 80, 30));
    EXPECT_EQ(tile.myPluginIndicatorCountBackground->geometry(), QRect(50, 8, 30, 30));
    EXPECT_EQ(tile.myPluginIndicatorCountText->geometry(), QRect(50, 10, 30, 30));
    EXPECT_EQ(frameFromBottomLeft(tile.myPluginIndicatorCountText, 120), QRectF(50, 80, 30, 30));
}

TEST(PluginGroupViewTest, CountRuleShowsOrRemovesTheBadge)
{
    struct Case {
        qint64 count;
        QString shown;
    };
    for (const Case& c : {Case{1, "1"}, Case{42, "42"}, Case{1234567, "1234567"}, Case{0, ""}, Case{-3, ""}}) {
        SCOPED_TRACE(c.count);
        PluginGroupView tile;
        tile.applyIndicatorCount(7);
        // Twice, to see the badge's views stay single.
        tile.applyIndicatorCount(c.count);
        tile.applyIndicatorCount(c.count);
        EXPECT_EQ(tile.myPluginIndicatorCountText->text(), c.shown);
        QList<QWidget*> expected{tile.myPluginGroupButton, tile.myPluginGroupText};
        if (!c.shown.isEmpty()) {
            expected << tile.myPluginIndicatorCountBackground << tile.myPluginIndicatorCountText;
            EXPECT_EQ(tile.myPluginIndicatorCountText->accessibleName(), "Plugin Indicator Count");
            EXPECT_EQ(tile.myPluginIndicatorCountText->accessibleDescription(), c.shown);
            EXPECT_EQ(tile.myPluginIndicatorCountText->geometry(), QRect(50, 10, 30, 30));
        }
        EXPECT_EQ(subviews(&tile), expected);
    }
}

TEST(PluginGroupViewTest, FileSheetSlotAppliesTheCountRule)
{
    PluginGroupView tile;
    ASSERT_TRUE(QMetaObject::invokeMethod(&tile, "setIndicatorCount", Qt::DirectConnection, Q_ARG(int, 3)));
    EXPECT_EQ(tile.myPluginIndicatorCountText->text(), "3");
    ASSERT_TRUE(QMetaObject::invokeMethod(&tile, "setIndicatorCount", Qt::DirectConnection, Q_ARG(int, 0)));
    EXPECT_EQ(subviews(&tile).size(), 2);
}

TEST(PluginGroupViewTest, ClickOnTheBadgeReachesTheIconButton)
{
    PluginGroupView tile;
    tile.applyIndicatorCount(9);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QSignalSpy clicks(tile.myPluginGroupButton, &QAbstractButton::clicked);
    // Inside the number, the background and the button.
    const QPoint onBadge(60, 30);
    ASSERT_TRUE(tile.myPluginIndicatorCountText->geometry().contains(onBadge));
    EXPECT_EQ(tile.childAt(onBadge), tile.myPluginGroupButton);
    QTest::mouseClick(tile.windowHandle(), Qt::LeftButton, {}, onBadge);
    EXPECT_EQ(clicks.size(), 1);
}

TEST(PluginGroupViewTest, TilesOfOnePluginCarryItsIdentityAndWholeGroupList)
{
    const QList<PluginUIElementGroup> groups{
        PluginUIElementGroup("Lights", {}, plugintests::pngBase64(Qt::yellow), 2, "Room lights"),
        PluginUIElementGroup("Blinds & Shades", {}, QByteArray(), 0, "Windows")};
    const auto plugin = std::make_shared<const PluginUI>(
        PluginInfo("com.example.room", "Room", "Room control", "Example Inc", "(c) Example"), groups);
    QWidget bar;
    const QList<PluginGroupView*> tiles = PluginGroupView::makePluginGroupViews({plugin}, &bar, 84);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->pos(), QPoint(84, 0));
    EXPECT_EQ(tiles[1]->pos(), QPoint(168, 0));
    for (int i = 0; i < 2; ++i) {
        const PluginGroupButton& b = *tiles[i]->myPluginGroupButton;
        EXPECT_EQ(b.myPluginID, "com.example.room");
        EXPECT_EQ(b.myPluginName, groups[i].groupName);
        EXPECT_EQ(b.myPluginGroupName, groups[i].groupName);
        EXPECT_EQ(b.myPluginGroupDescription, groups[i].descriptionText);
        EXPECT_EQ(b.myPluginCompany, "Example Inc");
        EXPECT_EQ(b.myPluginGroups.size(), 2);
        EXPECT_EQ(b.accessibleName(), groups[i].groupName);
        EXPECT_EQ(tiles[i]->myPluginGroupText->text(), groups[i].groupName);
        EXPECT_EQ(tiles[i]->myPluginGroupText->textFormat(), Qt::PlainText);
        EXPECT_EQ(b.image().size(), QSize(44, 44) * b.image().devicePixelRatio());
    }
    EXPECT_EQ(tiles[0]->myPluginIndicatorCountText->text(), "2");
    EXPECT_EQ(subviews(tiles[1]).size(), 2);
    // The picture fills the first icon; the second, without one, stays a white square.
    const QImage first = tiles[0]->myPluginGroupButton->image();
    EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::yellow));
    const QImage second = tiles[1]->myPluginGroupButton->image();
    EXPECT_EQ(second.pixelColor(second.width() / 2, second.height() / 2), QColor(Qt::white));
}

// A plug-in picture whose PNG has a text chunk claiming 2 GiB never reaches the image reader,
// however often the bar is rebuilt: its tile keeps the plain white square.
TEST(PluginGroupViewTest, HostilePictureLeavesTheSquareWhiteWithoutReadingIt)
{
    const auto plugin = std::make_shared<const PluginUI>(
        PluginInfo("com.example.room", "Room", "Room control", "Example Inc", "(c) Example"),
        QList<PluginUIElementGroup>{PluginUIElementGroup(
            "Lights", {}, testsupport::pngWithLyingTextChunk().toBase64(), 0, "Room lights")});
    const qint64 runs = ImageDecoder::readerRuns();
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        QWidget bar;
        const QList<PluginGroupView*> tiles = PluginGroupView::makePluginGroupViews({plugin}, &bar, 84);
        ASSERT_EQ(tiles.size(), 1);
        const QImage icon = tiles[0]->myPluginGroupButton->image();
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::white));
    }
    EXPECT_EQ(ImageDecoder::readerRuns(), runs);
}

// A large picture is decoded by a worker while the tile shows the white square; a newer picture
// that came meanwhile stays.
TEST(PluginGroupViewTest, ALargePictureComesFromAWorkerAndNeverOverANewerOne)
{
    const auto plugin = [](const QByteArray& picture) {
        return PluginUI(PluginInfo("com.example.room", "Room", "", "", ""),
                        {PluginUIElementGroup("Lights", {}, picture, 0, "")});
    };
    const QColor small(200, 60, 10);
    struct Case {
        const char* name;
        bool newerPicture;
        QColor large;  // a picture of its own: drawn squares are kept
    };
    for (const Case& c : {Case{"the large picture arrives", false, QColor(10, 200, 120)},
                          Case{"a newer picture came first", true, QColor(10, 200, 121)}}) {
        SCOPED_TRACE(c.name);
        const QColor large = c.large;
        PluginGroupView tile;
        ImageDecoder::holdWorkers(true);
        tile.fillWithPluginGroup(plugin(plugintests::pngBase64(large, 512)), 0);
        EXPECT_EQ(middle(tile), QColor(Qt::white));
        if (c.newerPicture) {
            tile.fillWithPluginGroup(plugin(plugintests::pngBase64(small)), 0);
            EXPECT_EQ(middle(tile), small);
        }
        ImageDecoder::holdWorkers(false);
        ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(middle(tile), c.newerPicture ? small : large);
    }
}

// More pictures asked for at once than the decoder lets wait push the tile's large picture out
// undecoded: the tile asks again, at once when it shows, otherwise once it is shown, instead of
// keeping the white square until the plug-in's next update.
TEST(PluginGroupViewTest, ATileAsksAgainForAPictureTheDecoderDropped)
{
    struct Case {
        const char* name;
        bool shown;
        QColor picture;  // a picture of its own: drawn squares are kept
    };
    for (const Case& c : {Case{"a tile in view", true, QColor(30, 90, 200)},
                          Case{"a hidden tile, shown later", false, QColor(30, 90, 201)}}) {
        SCOPED_TRACE(c.name);
        PluginGroupView tile;
        if (c.shown) {
            tile.show();
        }
        ImageDecoder::holdWorkers(true);
        tile.fillWithPluginGroup(PluginUI(PluginInfo("com.example.room", "Room", "", "", ""),
                                          {PluginUIElementGroup("Lights", {}, plugintests::pngBase64(c.picture, 512), 0, "")}),
                                 0);
        EXPECT_EQ(middle(tile), QColor(Qt::white));
        // Newer requests, one picture at sizes not asked for before, push the tile's out.
        plugintests::pushOutWaitingDecodes(QColor(5, 5, c.shown ? 5 : 6));
        ImageDecoder::holdWorkers(false);
        ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }, std::chrono::minutes(2)));
        QCoreApplication::processEvents();
        if (!c.shown) {
            EXPECT_EQ(middle(tile), QColor(Qt::white)) << "a hidden tile waits until it is shown";
            tile.show();
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return middle(tile) == c.picture; }, std::chrono::minutes(2)))
            << middle(tile).name().toStdString();
    }
}

TEST(PluginGroupViewTest, BarTakesAtMostSixtyFourGroups)
{
    testsupport::resetLoggerAndDefaults();
    QList<std::shared_ptr<const PluginUI>> plugins;
    for (int i = 0; i < 70; ++i) {
        plugins << std::make_shared<const PluginUI>(
            PluginInfo(QString::number(i), "P", "", "", ""),
            QList<PluginUIElementGroup>{PluginUIElementGroup("G", {}, QByteArray(), 0, "")});
    }
    QWidget bar;
    const QList<PluginGroupView*> tiles = PluginGroupView::makePluginGroupViews(plugins, &bar, 0);
    ASSERT_EQ(tiles.size(), 64);
    EXPECT_EQ(tiles.last()->myPluginGroupButton->myPluginID, "63");
}

}  // namespace
