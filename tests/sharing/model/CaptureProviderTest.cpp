#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "session/ServerConfiguration.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/CaptureProvider.h"
#include "sharing/model/ImageTile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>

#include <future>
#include <limits>

namespace {

// A picture whose every pixel differs from its neighbours, so that any misplaced area shows.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(x % 256, y % 256, (x / 256 * 64 + y / 256 * 16 + x * y) % 256);
        }
    }
    return image;
}

// The picture with one pixel changed in each of the given places.
QImage touched(QImage picture, const QList<QPoint>& places)
{
    for (const QPoint& p : places) {
        picture.setPixel(p, ~picture.pixel(p) | 0xFF000000u);
    }
    return picture;
}

// The picture's area with black beyond its edges: what a tile of that area must show.
QImage expectedArea(const QImage& picture, const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), picture, area.intersected(picture.rect()));
    painter.end();
    return image;
}

struct Area {
    int x;
    int y;
    int width;
    int height;
};

void expectTiles(const QList<std::shared_ptr<ImageTile>>& tiles, const QImage& picture, const std::vector<Area>& expected)
{
    ASSERT_EQ(tiles.size(), qsizetype(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const Area& e = expected[k];
        const ImageTile& tile = *tiles[qsizetype(k)];
        EXPECT_EQ(tile.xCoordinate, e.x);
        EXPECT_EQ(tile.yCoordinate, e.y);
        ASSERT_EQ(tile.image.size(), QSize(e.width, e.height));
        // A tile at y 0 may come from an area cut at the top; its pixels are those ending at its
        // bottom edge.
        EXPECT_EQ(tile.image.convertToFormat(QImage::Format_RGB32),
                  expectedArea(picture, QRect(e.x, e.y, e.width, e.height)));
    }
}

class CaptureProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        ClientDataStream::destroy();
        Message::setDebugSettings(true, 0, false, false, false);
        m_log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(m_log);
    }
    void TearDown() override
    {
        Message::unregisterConsumer(m_log.get());
        ClientDataStream::destroy();
    }

    // Primes the provider with `before`, then returns the tiles of `after`.
    QList<std::shared_ptr<ImageTile>> changes(const QImage& before, const QImage& after)
    {
        provider.captureChangedTiles(before);
        return provider.captureChangedTiles(after);
    }

    CaptureProvider provider;
    std::shared_ptr<testsupport::RecordingConsumer> m_log;
};

TEST_F(CaptureProviderTest, WholePictureFirstAndAfterResetNothingWhenUnchanged)
{
    const QImage picture = pattern(300, 200);
    m_log->clear();
    expectTiles(provider.captureChangedTiles(picture), picture, {{0, 0, 300, 200}});
    EXPECT_TRUE(m_log->lines().contains(QStringLiteral("Image Tiles Found: 1")));

    m_log->clear();
    EXPECT_TRUE(provider.captureChangedTiles(pattern(300, 200)).isEmpty());
    EXPECT_TRUE(m_log->lines().contains(QStringLiteral("Image Tiles Found: 0")));

    provider.resetPriorTiles();
    expectTiles(provider.captureChangedTiles(picture), picture, {{0, 0, 300, 200}});
}

// Cases of the tiler with T = 128, each a picture, the pixels changed after a first frame, and the
// areas that must go out, in order.
TEST_F(CaptureProviderTest, ChangedAreasFollowTheGridRunsAndMerges)
{
    struct Case {
        const char* name;
        QSize size;
        QList<QPoint> changed;
        std::vector<Area> expected;
    };
    const std::vector<Case> cases = {
        // 3 x 2 grid anchored at the bottom: the top row is 72 high. Both column-0 tiles change;
        // each row list holds one rectangle, so they are drawn apart, top first.
        {"worked example", {300, 200}, {{5, 10}, {5, 150}}, {{0, 0, 128, 72}, {0, 72, 128, 128}}},
        // One tile in the right column: full tile width, black beyond the picture.
        {"right column", {300, 256}, {{290, 200}}, {{256, 128, 128, 128}}},
        // One tile in the top row: the rest of the height, at y 0.
        {"top row", {300, 200}, {{130, 3}}, {{128, 0, 128, 72}}},
        // A picture one tile high: single tiles, left to right.
        {"one row", {300, 100}, {{200, 50}, {10, 50}}, {{0, 0, 128, 100}, {128, 0, 128, 100}}},
        // Four tiles in each of two rows: one rectangle per row list, never merged.
        {"4 x 1 over 4 x 1",
         {640, 256},
         {{1, 1}, {129, 1}, {257, 1}, {385, 1}, {1, 200}, {129, 200}, {257, 200}, {385, 200}},
         {{0, 0, 512, 128}, {0, 128, 512, 128}}},
        // Two runs in each of two adjacent rows: the left runs merge, the last of each list stays.
        {"two runs per row",
         {768, 256},
         {{1, 1}, {129, 1}, {385, 1}, {513, 1}, {1, 200}, {129, 200}, {385, 200}, {513, 200}},
         {{384, 0, 256, 128}, {0, 0, 256, 256}, {384, 128, 256, 128}}},
        // The same runs with an unchanged row between them: nothing merges.
        {"gap row",
         {768, 384},
         {{1, 1}, {129, 1}, {385, 1}, {513, 1}, {1, 300}, {129, 300}, {385, 300}, {513, 300}},
         {{0, 0, 256, 128}, {384, 0, 256, 128}, {0, 256, 256, 128}, {384, 256, 256, 128}}},
        // A rectangle reaching the right column and the top row is cut at both edges.
        {"edge rectangle", {300, 200}, {{130, 3}, {290, 3}}, {{128, 0, 172, 72}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.resetPriorTiles();
        const QImage before = pattern(c.size.width(), c.size.height());
        const QImage after = touched(before, c.changed);
        expectTiles(changes(before, after), after, c.expected);

        // From damage reports: the changed pixels, and a pixel drawn again unchanged, give the same.
        provider.resetPriorTiles();
        provider.captureChangedTiles(before);
        std::vector<QRect> damaged = {QRect(0, c.size.height() - 1, 1, 1)};
        for (const QPoint& p : c.changed) {
            damaged.emplace_back(p, QSize(1, 1));
        }
        // Where most tiles were drawn on, the whole picture is compared instead.
        const auto tiles = provider.captureDamagedTiles(c.size, damaged, [&](const QRect& area) { return after.copy(area); });
        expectTiles(tiles ? *tiles : provider.captureChangedTiles(after), after, c.expected);
    }
}

TEST_F(CaptureProviderTest, DamagedTilesReadOnlyWhatWasDrawnOnAFrameToBuildOn)
{
    const QImage before = pattern(640, 512);
    const QImage after = touched(before, {{10, 10}, {600, 500}});
    QRegion read;
    int reads = 0;
    auto reader = [&](const QImage& picture) {
        return [&, picture](const QRect& area) {
            read += area;
            ++reads;
            return picture.copy(area);
        };
    };
    // Nothing to build on: none yet, or one of another size.
    EXPECT_FALSE(provider.captureDamagedTiles(before.size(), {QRect(0, 0, 5, 5)}, reader(after)));
    provider.captureChangedTiles(pattern(640, 384));
    EXPECT_FALSE(provider.captureDamagedTiles(before.size(), {QRect(0, 0, 5, 5)}, reader(after)));
    EXPECT_EQ(reads, 0);

    provider.resetPriorTiles();
    provider.captureChangedTiles(before);
    // Nothing drawn: nothing read.
    EXPECT_EQ(provider.captureDamagedTiles(before.size(), {}, reader(after))->size(), 0);
    EXPECT_EQ(reads, 0);
    // Drawn where nothing changed: only the drawn areas are read, and nothing goes out. The change
    // in the top-left tile is not looked for; areas outside the picture (one reaching the end of
    // the coordinate range) count for nothing.
    const auto unchanged = provider.captureDamagedTiles(
        before.size(),
        {QRect(300, 300, 20, 20), QRect(700, 0, 9, 9), QRect(-50, -50, 10, 10),
         QRect(QPoint(1000, 1000), QPoint(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()))},
        reader(after));
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->isEmpty());
    EXPECT_EQ(read, QRegion(300, 300, 20, 20));
    // Drawn on both changes: both tiles go out, and the kept frame is the new picture. Each row of
    // tiles reads the span of its drawn areas, and only this frame's.
    read = QRegion();
    const auto sent = provider.captureDamagedTiles(before.size(), {QRect(0, 0, 640, 20), QRect(599, 499, 2, 2)}, reader(after));
    expectTiles(*sent, after, {{0, 0, 128, 128}, {512, 384, 128, 128}});
    EXPECT_EQ(read, QRegion(0, 0, 640, 20) + QRegion(599, 499, 2, 2));
    // The tiles sent are areas of the kept frame: drawing there again leaves them as they were.
    const QImage later = touched(after, {{12, 12}});
    expectTiles(*provider.captureDamagedTiles(before.size(), {QRect(12, 12, 1, 1)}, reader(later)), later, {{0, 0, 128, 128}});
    expectTiles(*sent, after, {{0, 0, 128, 128}, {512, 384, 128, 128}});
    EXPECT_TRUE(provider.captureChangedTiles(later).isEmpty());
    // An area that cannot be read: the whole picture goes next.
    EXPECT_FALSE(provider.captureDamagedTiles(before.size(), {QRect(0, 0, 5, 5)}, [](const QRect&) { return QImage(); }));
    EXPECT_FALSE(provider.hasPriorFrame());
}

// The damaged areas are read without the kept frame's lock: a reset from another thread during
// the reads finishes at once, and the frame built on the old kept frame is dropped for a whole one.
TEST_F(CaptureProviderTest, AResetDuringTheReadsDoesNotWaitForThemAndWins)
{
    const QImage before = pattern(640, 512);
    const QImage after = touched(before, {{10, 10}, {600, 500}});
    provider.captureChangedTiles(before);
    bool resetFinished = false;
    const auto tiles = provider.captureDamagedTiles(before.size(), {QRect(0, 0, 20, 20), QRect(599, 499, 2, 2)},
                                                    [&](const QRect& area) {
                                                        if (!resetFinished) {
                                                            auto reset = std::async(std::launch::async,
                                                                                    [&] { provider.resetPriorTiles(); });
                                                            resetFinished = reset.wait_for(std::chrono::seconds(10)) ==
                                                                            std::future_status::ready;
                                                        }
                                                        return after.copy(area);
                                                    });
    EXPECT_TRUE(resetFinished);
    EXPECT_FALSE(tiles);
    EXPECT_FALSE(provider.hasPriorFrame());
    expectTiles(provider.captureChangedTiles(after), after, {{0, 0, 640, 512}});
}

TEST_F(CaptureProviderTest, AnotherGridShapeSendsTheWholePicture)
{
    // 2 x 4 and 4 x 2 tiles: the same count, another shape.
    provider.captureChangedTiles(pattern(256, 512));
    const QImage turned = pattern(512, 256);
    expectTiles(provider.captureChangedTiles(turned), turned, {{0, 0, 512, 256}});
    // Another size with the same grid also goes whole.
    const QImage wider = pattern(500, 256);
    expectTiles(provider.captureChangedTiles(wider), wider, {{0, 0, 500, 256}});
}

TEST_F(CaptureProviderTest, TileSideFromTheProfile)
{
    struct Case {
        qint64 profile;
        int side;
        qint64 profileAfter;
        bool logged;
    };
    const std::vector<Case> cases = {
        {0, 128, 128, false}, {-5, 128, 128, false}, {64, 64, 64, false}, {8, 16, 8, true}, {4096, 1024, 4096, true},
    };
    const auto connection = ClientDataStream::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        auto profile = std::make_shared<ServerConfiguration>();
        profile->tileSize = c.profile;
        connection->setServerConfig(profile);
        m_log->clear();
        EXPECT_EQ(provider.sliceImageToTiles(pattern(300, 200)).tileSize, c.side);
        EXPECT_EQ(connection->getServerConfig()->tileSize, c.profileAfter);
        EXPECT_EQ(m_log->contains(QStringLiteral("out of range")), c.logged);
    }
}

TEST_F(CaptureProviderTest, RedrawKeepsTheCapturedSize)
{
    EXPECT_EQ(provider.sharingSize(), (CaptureSize{-1, -1}));

    provider.setBackingScaleFactor(2.0);
    const QImage retina = pattern(2880, 1800);
    const QImage redrawn = provider.scaleCapturedImage(retina);
    EXPECT_EQ(provider.sharingSize(), (CaptureSize{2880, 1800}));
    EXPECT_EQ(redrawn.deviceIndependentSize(), QSizeF(1440, 900));
    EXPECT_TRUE(provider.resolutionChanged());

    provider.setResolutionChanged(false);
    provider.scaleCapturedImage(pattern(2880, 1800));
    EXPECT_FALSE(provider.resolutionChanged());
    provider.scaleCapturedImage(pattern(1, 1));
    EXPECT_FALSE(provider.resolutionChanged());
    EXPECT_EQ(provider.sharingSize(), (CaptureSize{2880, 1800}));

    CaptureProvider plain;
    plain.setBackingScaleFactor(1.0);
    const QImage source = pattern(64, 48);
    const QImage same = plain.scaleCapturedImage(source);
    EXPECT_EQ(same.cacheKey(), source.cacheKey());
    EXPECT_EQ(same.devicePixelRatio(), 1.0);

    // No capture: the blank tile, whose size becomes the captured size.
    CaptureProvider failed;
    EXPECT_EQ(failed.scaleCapturedImage(QImage()), CaptureProvider::blankTile());
    EXPECT_EQ(failed.sharingSize(), (CaptureSize{CaptureProvider::blankTile().width(), CaptureProvider::blankTile().height()}));
}

TEST_F(CaptureProviderTest, TilesOfAHighDensityPictureAreInCapturePixels)
{
    provider.setBackingScaleFactor(2.0);
    const QImage before = provider.scaleCapturedImage(pattern(300, 200));
    const QImage after = provider.scaleCapturedImage(touched(pattern(300, 200), {{130, 3}}));
    const auto tiles = changes(before, after);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->xCoordinate, 128);
    EXPECT_EQ(tiles[0]->image.size(), QSize(128, 72));
    EXPECT_EQ(tiles[0]->image.devicePixelRatio(), 2.0);
}

TEST_F(CaptureProviderTest, DisplayFrameRefusesReentryAndClearsItsMarks)
{
    std::shared_ptr<CaptureDisplay> display;
    QList<std::shared_ptr<ImageTile>> inner;
    int grabs = 0;
    display = std::make_shared<CaptureDisplay>([&](qint64) {
        if (grabs++ == 0) {
            inner = display->captureChangedTiles();
        }
        return pattern(300, 200);
    });
    const auto tiles = display->captureChangedTiles();
    EXPECT_TRUE(inner.isEmpty());
    EXPECT_EQ(tiles.size(), 1);
    EXPECT_FALSE(display->isProcessingScreenshot());
    EXPECT_TRUE(display->resolutionChanged());
    EXPECT_EQ(display->captureOrigin(), (CapturePoint{0, 0}));
    // A failed capture goes on with the blank tile.
    CaptureDisplay failing([](qint64) { return QImage(); });
    EXPECT_EQ(failing.captureImage(), CaptureProvider::blankTile());
    EXPECT_FALSE(failing.isProcessingScreenshot());
}

}  // namespace
