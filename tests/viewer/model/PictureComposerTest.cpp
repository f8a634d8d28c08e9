/*
 * Tests viewer::PictureComposer::compose, which takes the held record and an incoming piece and
 * returns an outcome with a dirty rectangle. Content type 0 carries a whole picture that fills or
 * replaces the held image. Type 1 carries a tile drawn at its x/y, clipped at the picture's edges,
 * or a full refresh when the tile has the picture's size. Pieces with a bad size, undecodable
 * bytes, an origin outside the picture or nothing held to land on are dropped and leave the record
 * as it was. A last test checks the log lines each kind writes.
 */
#include "logging/Message.h"
#include "support/TestEnvironment.h"
#include "support/ViewerPictures.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/PictureComposer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::blockPicture;
using testsupport::jpegOf;
using testsupport::largestDifference;
using Outcome = viewer::ComposeResult::Outcome;

const QString kUser = QStringLiteral("5d6e7f80-1111-2222-3333-444455556666");
// Pictures pass through JPEG, which is lossy, so decoded pixels are compared with a small allowed
// difference rather than exactly.
constexpr int kTolerance = 4;

// The announced size defaults to 1920 x 1080, the size of frame. Cases give width and height only
// when they test a change of size or a bad size.
ImageResponse piece(qint64 contentType, const QByteArray& jpeg, qint64 x, qint64 y, qint64 width = 1920,
                    qint64 height = 1080)
{
    return ImageResponse(kUser, contentType, jpeg, x, y, width, height, QImage());
}

class PictureComposerTest : public ::testing::Test {
protected:
    void storeWholePicture()
    {
        // An ASSERT inside a helper ends only the helper, so the calling test goes on even if the
        // whole picture was not stored.
        ASSERT_EQ(composer.compose(stored, piece(0, jpegOf(frame), 0, 0)).outcome, Outcome::WholePicture);
    }

    viewer::PictureComposer composer;
    ImageResponse stored;
    const QImage frame = blockPicture(1920, 1080);
};

TEST_F(PictureComposerTest, WholePictureThenTilesDrawIntoTheHeldPicture)
{
    const QImage tile = testsupport::solidPicture(128, 128, QColor(250, 10, 10));

    // Before any picture a tile away from the origin has nothing to land on.
    const viewer::ComposeResult early = composer.compose(stored, piece(1, jpegOf(tile), 256, 0));
    // The tile at (256, 0) has nothing to land on before any picture is stored, and the record
    // stays without a picture.
    EXPECT_EQ(early.outcome, Outcome::DroppedNoPicture);
    EXPECT_FALSE(stored.hasPicture());

    // One answer, one record refilled piece by piece, as the reader hands it over.
    ImageResponse answer = piece(0, jpegOf(frame), 0, 0);
    const viewer::ComposeResult whole = composer.compose(stored, answer);
    EXPECT_EQ(whole.outcome, Outcome::WholePicture);
    EXPECT_EQ(whole.dirty, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(stored.userID, kUser);
    EXPECT_EQ(stored.width, 1920);
    EXPECT_EQ(stored.height, 1080);
    ASSERT_EQ(stored.image.size(), QSize(1920, 1080));
    EXPECT_LE(largestDifference(stored.image, frame, stored.image.rect()), kTolerance);
    // A deep copy taken before the tile, so the later comparison sees the picture as it was.
    const QImage before = stored.image.copy();

    answer.contentType = 1;
    answer.imageData = jpegOf(tile);
    answer.xCoordinate = 256;
    answer.yCoordinate = 0;
    const viewer::ComposeResult drawn = composer.compose(stored, answer);
    EXPECT_EQ(drawn.outcome, Outcome::Tile);
    EXPECT_EQ(drawn.dirty, QRect(256, 0, 128, 128));
    // The offset (-256, 0) maps the square back onto the tile's own coordinates, so tile pixel (0,
    // 0) is compared with picture pixel (256, 0).
    EXPECT_LE(largestDifference(stored.image, tile, QRect(256, 0, 128, 128), QPoint(-256, 0)), kTolerance);
    // Exactly that square changed; the record keeps the whole picture's fields.
    QImage outside = stored.image.copy();
    QImage expectedOutside = before;
    // Blacking out the same square in both copies makes the equality check cover every pixel
    // outside the tile. Any stray change there fails it.
    QPainter(&outside).fillRect(256, 0, 128, 128, Qt::black);
    QPainter(&expectedOutside).fillRect(256, 0, 128, 128, Qt::black);
    EXPECT_EQ(outside, expectedOutside);
    // The record keeps content type 0 and x 0 from the whole picture, not the tile's 1 and 256.
    EXPECT_EQ(stored.contentType, 0);
    EXPECT_EQ(stored.xCoordinate, 0);

    // A later whole picture of the same size reuses the held memory.
    const uchar* memory = stored.image.constBits();
    EXPECT_EQ(composer.compose(stored, piece(0, jpegOf(frame), 0, 0)).outcome, Outcome::WholePicture);
    // The same pointer shows the held buffer was decoded into in place rather than reallocated.
    EXPECT_EQ(stored.image.constBits(), memory);
    // The tile square shows the frame again, so the new whole picture overwrote the earlier tile.
    EXPECT_LE(largestDifference(stored.image, frame, QRect(256, 0, 128, 128)), kTolerance);
}

TEST_F(PictureComposerTest, TilesAtTheEdgesAndPiecesOfWholeSize)
{
    struct Case {
        const char* name;
        ImageResponse incoming;
        Outcome outcome;
        QRect dirty;
        QSize storedSize;
    };
    const QImage tile = testsupport::solidPicture(128, 128, QColor(20, 200, 20));
    const QImage other = blockPicture(1920, 1080, 32, 500);
    const QImage small = blockPicture(960, 540, 32, 900);
    // A tile at x 1856 keeps 1920 - 1856 = 64 columns, and one at y 1024 keeps 1080 - 1024 = 56
    // rows. A 960 x 540 picture announced as 1920 x 1080 is scaled to the announced size.
    // Announcing 960 x 540 instead replaces the held picture with that size.
    const Case cases[] = {
        {"right column tile is clipped", piece(1, jpegOf(tile), 1856, 0), Outcome::Tile, QRect(1856, 0, 64, 128),
         QSize(1920, 1080)},
        {"bottom row tile is clipped", piece(1, jpegOf(tile), 0, 1024), Outcome::Tile, QRect(0, 1024, 128, 56),
         QSize(1920, 1080)},
        {"piece of the picture's size is a full refresh", piece(1, jpegOf(other), 0, 0), Outcome::FullRefresh,
         QRect(0, 0, 1920, 1080), QSize(1920, 1080)},
        {"whole picture smaller than announced is scaled to it", piece(0, jpegOf(small), 0, 0),
         Outcome::WholePicture, QRect(0, 0, 1920, 1080), QSize(1920, 1080)},
        {"whole picture of a new size replaces the old", piece(0, jpegOf(small), 0, 0, 960, 540),
         Outcome::WholePicture, QRect(0, 0, 960, 540), QSize(960, 540)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh record holding frame, so no case depends on what an
        // earlier one drew.
        stored = ImageResponse();
        storeWholePicture();
        const viewer::ComposeResult result = composer.compose(stored, c.incoming);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.dirty, c.dirty);
        EXPECT_EQ(stored.image.size(), c.storedSize);
    }
    // The full refresh shows the new picture; the clipped tiles their inside part.
    stored = ImageResponse();
    storeWholePicture();
    composer.compose(stored, piece(1, jpegOf(other), 0, 0));
    EXPECT_LE(largestDifference(stored.image, other, stored.image.rect()), kTolerance);
    // This tile is clipped in both directions; only its 64 x 56 top-left part lands, at the
    // picture's bottom-right corner.
    composer.compose(stored, piece(1, jpegOf(tile), 1856, 1024));
    EXPECT_LE(largestDifference(stored.image, tile, QRect(1856, 1024, 64, 56), QPoint(-1856, -1024)), kTolerance);
}

TEST_F(PictureComposerTest, DroppedPiecesLeaveThePictureAlone)
{
    struct Case {
        const char* name;
        ImageResponse incoming;
        Outcome outcome;
    };
    const QByteArray tileJpeg = jpegOf(testsupport::solidPicture(128, 128, Qt::white));
    const Case cases[] = {
        {"announced picture above the bounds", piece(0, jpegOf(frame), 0, 0, 20000, 20000), Outcome::DroppedBadSize},
        {"announced picture of zero width", piece(0, jpegOf(frame), 0, 0, 0, 1080), Outcome::DroppedBadSize},
        {"JPEG header declaring 20000 x 20000",
         piece(1, testsupport::withDeclaredSize(tileJpeg, 20000, 20000), 0, 0), Outcome::DroppedBadSize},
        {"bytes that are no JPEG", piece(1, QByteArray("not a picture at all"), 128, 0), Outcome::DroppedUndecodable},
        {"empty bytes", piece(1, QByteArray(), 128, 0), Outcome::DroppedUndecodable},
        {"JPEG cut after its header", piece(1, tileJpeg.left(40), 128, 0), Outcome::DroppedUndecodable},
        {"tile starting right of the picture", piece(1, tileJpeg, 1920, 0), Outcome::DroppedOutside},
        {"tile starting below the picture", piece(1, tileJpeg, 0, 1080), Outcome::DroppedOutside},
    };
    // Every case runs against the same held picture. Each must leave it unchanged, so the next
    // case still starts from frame.
    storeWholePicture();
    const QImage before = stored.image.copy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const viewer::ComposeResult result = composer.compose(stored, c.incoming);
        EXPECT_EQ(result.outcome, c.outcome);
        // accepted() is false for every dropped outcome listed in the cases.
        EXPECT_FALSE(result.accepted());
        EXPECT_EQ(stored.image, before);
        EXPECT_EQ(stored.width, 1920);
    }

    // With no picture stored, a tile at the origin of another size than announced is dropped too.
    ImageResponse empty;
    // A 128 x 128 tile at the origin does not match the announced 1920 x 1080, and with nothing
    // held it is dropped like the early tile away from the origin.
    EXPECT_EQ(composer.compose(empty, piece(1, tileJpeg, 0, 0)).outcome, Outcome::DroppedNoPicture);
    EXPECT_FALSE(empty.hasPicture());
}

TEST_F(PictureComposerTest, WritesTheLogLinesOfEachKindOfPiece)
{
    // The logger is reset here and again at the end, so the recording consumer and settings do not
    // leak into other tests.
    testsupport::resetLoggerAndDefaults();
    Message::setDebugSettings(true, 0, false, false, false);
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(log);

    storeWholePicture();
    // A first whole picture logs a resolution change, then the initial lines. Sizes are printed
    // through decimal text, hence "1920.0".
    EXPECT_EQ(log->lines(), QStringList({
                                QStringLiteral("[Info] ViewPresentationWindow: Resolution Change"),
                                QStringLiteral("[Debug] ViewPresentationWindow: Initial ImageResponse"),
                                QStringLiteral("[Info] ViewPresentationWindow: Initial ImageResponse width: 1920.0 "
                                               "height: 1080.0"),
                            }));
    log->clear();
    // A type-1 piece of the held size logs as a full refresh, with the new and old sizes on one
    // line.
    composer.compose(stored, piece(1, jpegOf(frame), 0, 0));
    EXPECT_EQ(log->lines(), QStringList({
                                QStringLiteral("[Debug] ViewPresentationWindow: Full Window Refresh"),
                                QStringLiteral("[Debug] ViewPresentationWindow: x: 0   y: 0   width: 1920   "
                                               "height: 1080   oldwidth: 1920  oldheight: 1080"),
                            }));
    log->clear();
    // The tile announces 1280 x 720 against the held 1920 x 1080, and only a resolution change is
    // logged. The outcome is not checked here.
    composer.compose(stored, piece(1, jpegOf(frame.copy(0, 0, 128, 128)), 128, 128, 1280, 720));
    EXPECT_EQ(log->lines(), QStringList({QStringLiteral("[Info] ViewPresentationWindow: Resolution Change")}));
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
