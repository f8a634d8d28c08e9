/*
 * Checks how ViewerRequestImageResponseCommand reads a binary image response: a 25-byte header of
 * 16 presenter GUID bytes, one content-type byte and little-endian 32-bit width and height,
 * followed by tiles that each carry an 8-byte tile header and their JPEG bytes. The helpers below
 * build such payloads. readResponse parses them at once, and each usable tile becomes one
 * streamNewImageEvent seen through the fixture's recorders, while handleIncoming only logs and
 * queues the reading. Short headers, empty, cut-off or overlong tiles, oversized pictures and too
 * many tiles are each checked for what is still raised and what is logged.
 */
#include "hub/commands/ViewerRequestImageResponseCommand.h"

#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "ViewerEventRecorder.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace viewertest;

namespace {

// Presenter GUID written into every header; events report it lowercased as the userID.
const QString kPresenter = QStringLiteral("8F4E2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6");

// One tile to append after the header: its JPEG bytes and its 16-bit position.
struct Tile {
    QByteArray jpeg;
    quint16 x = 0;
    quint16 y = 0;
};

// Builds the 25-byte header: 16 GUID bytes, the content-type byte, then width and height as 4
// little-endian bytes each.
QByteArray header(quint8 contentType, quint32 width, quint32 height)
{
    QByteArray out = StreamHelperFunctions::guidBytes(kPresenter);
    out.append(static_cast<char>(contentType));
    char number[4];
    qToLittleEndian<quint32>(width, number);
    out.append(number, 4);
    qToLittleEndian<quint32>(height, number);
    out.append(number, 4);
    return out;
}

// The header followed by each tile as its 8-byte tile header plus its bytes, in the order given.
QByteArray response(quint8 contentType, quint32 width, quint32 height, const std::vector<Tile>& tiles)
{
    QByteArray out = header(contentType, width, height);
    for (const Tile& tile : tiles) {
        out += StreamHelperFunctions::tileHeader(tile.jpeg.size(), tile.x, tile.y) + tile.jpeg;
    }
    return out;
}

// Each test gets a fresh command, read directly through readResponse or through handleIncoming.
class ImageResponseCommandTest : public ViewerCommandFixture {
protected:
    std::shared_ptr<ViewerRequestImageResponseCommand> command = std::make_shared<ViewerRequestImageResponseCommand>();
};

TEST_F(ImageResponseCommandTest, EachTileRaisesOneEventWithItsOwnBytesAndPosition)
{
    const QByteArray first(100, 'a');
    const QByteArray second(200, 'b');
    const QByteArray payload = response(1, 1920, 1080, {{first, 128, 256}, {second, 1792, 1024}});
    // 341 = 25-byte header + two 8-byte tile headers + 100 + 200 bytes of tile data.
    ASSERT_EQ(payload.size(), 341);

    // readResponse parses synchronously, so the events are already recorded when it returns.
    command->readResponse(payload);
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const RecordedEvent& e : events) {
        EXPECT_EQ(e.event, "streamNewImageEvent");
        EXPECT_EQ(e.image.userID, kPresenter.toLower());
        EXPECT_EQ(e.image.contentType, 1);
        EXPECT_EQ(e.image.width, 1920);
        EXPECT_EQ(e.image.height, 1080);
    }
    EXPECT_EQ(events[0].image.imageData, first);
    EXPECT_EQ(events[0].image.xCoordinate, 128);
    EXPECT_EQ(events[0].image.yCoordinate, 256);
    EXPECT_EQ(events[1].image.imageData, second);
    EXPECT_EQ(events[1].image.xCoordinate, 1792);
    EXPECT_EQ(events[1].image.yCoordinate, 1024);
    // Each tile is a record of its own that nothing changes later: receivers that hear it queued
    // (the interface's event bridge) still find its own bytes and position.
    ASSERT_NE(events[0].imageObject, events[1].imageObject);
    EXPECT_EQ(events[0].imageObject->imageData, first);
    EXPECT_EQ(events[0].imageObject->xCoordinate, 128);
    // The command keeps the whole payload it read, header included.
    EXPECT_EQ(command->myImageDataFull, payload);
}

TEST_F(ImageResponseCommandTest, ArrivalIsLoggedAndTheReadingRunsLaterOnTheMainQueue)
{
    const QByteArray payload = response(0, 640, 480, {{QByteArray(10, 'j'), 0, 0}});
    // handleIncoming only logs the arrival and queues the reading, so nothing is recorded yet when
    // it returns.
    command->handleIncoming(payload);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Incoming} kQNC_VIEWER_REQUEST_IMAGE_RESPONSE"});
    // Waits for the queued reading; the single tile shows up as two journal entries.
    ASSERT_TRUE(testsupport::waitUntil([&] { return journal->size() == 2; }));
    EXPECT_EQ(firstEvents()[0].image.contentType, 0);
}

TEST_F(ImageResponseCommandTest, ShortHeaders)
{
    ImageResponse record;
    const QByteArray full = header(7, 300, 200);
    // 24 bytes hold the 16 GUID bytes, the type byte and the 4 width bytes but only 3 of the
    // height's 4, so readHeader fails yet leaves the fields before height filled and height at 0.
    EXPECT_FALSE(ViewerRequestImageResponseCommand::readHeader(full.left(24), record));
    EXPECT_EQ(record.userID, kPresenter.toLower());
    EXPECT_EQ(record.contentType, 7);
    EXPECT_EQ(record.width, 300);
    EXPECT_EQ(record.height, 0);

    // The same cut header through readResponse prints one metadata error and raises nothing.
    command->readResponse(full.left(24));
    EXPECT_EQ(printed(), QStringList{"Error parsing image metadata (height, width, content type)"});
    // Three bytes do not even cover the GUID; a second error line is printed.
    command->readResponse(full.left(3));
    EXPECT_EQ(printed().size(), 2);

    // A whole header and nothing more: no tile, no error.
    command->readResponse(full);
    EXPECT_EQ(printed().size(), 2);
    EXPECT_TRUE(journal->empty());
    // With all 25 bytes, readHeader succeeds and fills height too.
    EXPECT_TRUE(ViewerRequestImageResponseCommand::readHeader(full, record));
    EXPECT_EQ(record.height, 200);
}

TEST_F(ImageResponseCommandTest, EmptyTileRaisesNothingAndTheNextIsReadAfterItsHeader)
{
    // The first tile has length 0, so it raises no event; reading resumes right after its 8-byte
    // tile header, and the second tile is still found.
    command->readResponse(response(1, 800, 600, {{QByteArray(), 5, 6}, {QByteArray(3, 'z'), 7, 8}}));
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].image.imageData, QByteArray(3, 'z'));
    EXPECT_EQ(events[0].image.xCoordinate, 7);
    EXPECT_EQ(events[0].image.yCoordinate, 8);
}

TEST_F(ImageResponseCommandTest, TilesThatDoNotFitEndTheReading)
{
    struct Case {
        const char* what;
        QByteArray payload;
        size_t events;
        QString line;
    };
    const QByteArray good = response(1, 800, 600, {{QByteArray(10, 'g'), 1, 2}});
    // Offsets follow from the sizes: the good part is 25 + 8 + 10 = 43 bytes, so a tile header
    // there plus 10 bytes gives 61, plus 3 gives 54, and 5 loose bytes give 48; a bare header plus
    // one byte is 26, with the tile header at offset 25. The good tile's event is kept while the
    // broken rest is dropped with one warning, and the largest 32-bit length is reported the same
    // way.
    const std::vector<Case> cases = {
        {"JPEG length past the end", good + StreamHelperFunctions::tileHeader(500, 3, 4) + QByteArray(10, 'x'), 1,
         "[Warn] ViewerRequestImageResponseCommand: Tile of 500 bytes at offset 43 runs past the end of the 61-byte "
         "payload; the rest is dropped"},
        {"length of 0xFFFFFFFF", good + StreamHelperFunctions::tileHeader(0xFFFFFFFFLL, 3, 4) + "abc", 1,
         "[Warn] ViewerRequestImageResponseCommand: Tile of 4294967295 bytes at offset 43 runs past the end of the "
         "54-byte payload; the rest is dropped"},
        {"tile header cut short", good + QByteArray(5, '\x01'), 1,
         "[Warn] ViewerRequestImageResponseCommand: Tile header at offset 43 runs past the end of the 48-byte "
         "payload; the rest is dropped"},
        {"one byte after the header", header(1, 10, 10) + "x", 0,
         "[Warn] ViewerRequestImageResponseCommand: Tile header at offset 25 runs past the end of the 26-byte "
         "payload; the rest is dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Journal and log are cleared for each case, so each case expects exactly its own event
        // count and single warning.
        journal->clear();
        log->clear();
        command->readResponse(c.payload);
        EXPECT_EQ(firstEvents().size(), c.events);
        EXPECT_EQ(log->lines(), QStringList{c.line});
    }
}

TEST_F(ImageResponseCommandTest, OversizedPicturesAreDropped)
{
    const qint64 limit = ViewerRequestImageResponseCommand::kMaxPictureSide;
    // A picture of exactly kMaxPictureSide on both sides is still accepted.
    command->readResponse(response(0, static_cast<quint32>(limit), static_cast<quint32>(limit), {{"j", 0, 0}}));
    EXPECT_EQ(firstEvents().size(), 1u);
    journal->clear();
    // A width of 0xFFFFFFFF and a height one past the limit each drop the whole response before
    // any tile is raised.
    command->readResponse(response(0, 0xFFFFFFFF, 1080, {{"j", 0, 0}}));
    command->readResponse(response(0, 1920, static_cast<quint32>(limit + 1), {{"j", 0, 0}}));
    EXPECT_TRUE(journal->empty());
    EXPECT_TRUE(log->contains("[Warn] ViewerRequestImageResponseCommand: Picture of 4294967295 x 1080 pixels is "
                              "larger than accepted; the response is dropped"));
}

TEST_F(ImageResponseCommandTest, TileCountIsBounded)
{
    const qsizetype limit = ViewerRequestImageResponseCommand::kMaxTilesPerResponse;
    QByteArray payload = header(1, 100, 100);
    // Using <= gives kMaxTilesPerResponse + 1 one-byte tiles; only the first kMaxTilesPerResponse
    // raise events, and the excess is dropped with a warning.
    for (qsizetype i = 0; i <= limit; ++i) {
        payload += StreamHelperFunctions::tileHeader(1, 0, 0) + "j";
    }
    connection->registry.setConsumers({connection->registry.consumers().front()});  // one recorder keeps this quick
    command->readResponse(payload);
    EXPECT_EQ(journal->size(), static_cast<size_t>(limit));
    EXPECT_TRUE(log->contains("More than 65536 tiles in one response; the rest is dropped"));
}

TEST_F(ImageResponseCommandTest, TheClientNeverSendsIt)
{
    // Building an outgoing frame yields nothing but still logs the outgoing stream event, and the
    // factory still creates the command for its enum.
    EXPECT_FALSE(command->buildOutgoing(Parameters()).has_value());
    EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} kQNC_VIEWER_REQUEST_IMAGE_RESPONSE"});
    EXPECT_NE(CommandFactory::createAs<ViewerRequestImageResponseCommand>(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE),
              nullptr);
}

}  // namespace
