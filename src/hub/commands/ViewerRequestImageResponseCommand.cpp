/*
 * Receives a hub payload holding a picture and publishes it tile by tile. The payload is a 25-byte
 * header followed by tiles. The header holds a 16-byte GUID, a content-type byte, and width and
 * height as 32-bit little-endian values. Each tile has a length (u32), x and y (u16) and then its
 * bytes. handleIncoming only logs and defers the work to the main queue. There, readResponse keeps
 * the payload, validates the header and the picture size, then walks the tiles. Each complete,
 * non-empty tile goes to the current connection's delegates as its own record.
 */
#include "hub/commands/ViewerRequestImageResponseCommand.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "viewer/model/ImageResponse.h"

#include <QtEndian>

namespace {

const QString kLogName = QStringLiteral("kQNC_VIEWER_REQUEST_IMAGE_RESPONSE");

// Reads through qFromLittleEndian from a byte pointer, so the value does not depend on alignment
// or host byte order.
quint32 readU32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

quint16 readU16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

}  // namespace

void ViewerRequestImageResponseCommand::handleIncoming(const QByteArray& payload)
{
    Message::streamEvent(true, kLogName, QString());
    // A weak reference, so a command destroyed before the queue runs drops the payload instead of
    // being called.
    std::weak_ptr<ViewerRequestImageResponseCommand> self = weak_from_this();
    platform::MainQueue::async([self, payload] {
        if (const auto command = self.lock()) {
            command->readResponse(payload);
        }
    });
}

// Incoming only: nothing is ever sent for this command, and the arrival is only logged.
std::optional<QByteArray> ViewerRequestImageResponseCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    Message::streamEvent(false, kLogName, QString());
    return std::nullopt;
}

// Each field is filled only when the payload reaches its end offset. A 20-byte payload sets userID
// and contentType, leaves width and height as they were, and returns false.
bool ViewerRequestImageResponseCommand::readHeader(const QByteArray& payload, ImageResponse& response)
{
    const qsizetype size = payload.size();
    const char* data = payload.constData();
    if (size >= 16) {
        response.userID =
            StreamHelperFunctions::guidTextFromHubBytes(payload.first(StreamHelperFunctions::kGuidByteLength)).toLower();
    }
    if (size >= 17) {
        response.contentType = static_cast<quint8>(data[16]);
    }
    if (size >= 21) {
        response.width = readU32(data + 17);
    }
    if (size >= kHeaderLength) {
        response.height = readU32(data + 21);
    }
    return size >= kHeaderLength;
}

void ViewerRequestImageResponseCommand::readResponse(const QByteArray& payload)
{
    auto response = std::make_shared<ImageResponse>();
    // Stored before any check, so even an empty or rejected payload replaces the previous one.
    myImageDataFull = payload;
    if (payload.isEmpty()) {
        return;
    }
    if (!readHeader(payload, *response)) {
        Message::print(QStringLiteral("Error parsing image metadata (height, width, content type)"));
        return;
    }
    // Checked before any tile is read, so an oversized picture publishes nothing.
    if (response->width > kMaxPictureSide || response->height > kMaxPictureSide) {
        Message::debug(2, className(),
                       QStringLiteral("Picture of %1 x %2 pixels is larger than accepted; the response is dropped")
                           .arg(response->width)
                           .arg(response->height));
        return;
    }

    // Held to the end, so that a delegate dropping the connection leaves the walk intact.
    const std::shared_ptr<CommandConnection> connection = CommandConnection::current();
    // With no current connection the tiles are still walked and checked but reach no one.
    const DelegateRegistry* delegates = connection ? &connection->delegates() : nullptr;
    const qsizetype size = payload.size();
    const char* data = payload.constData();
    qsizetype offset = kHeaderLength;
    qsizetype tiles = 0;
    while (offset < size) {
        const qsizetype remaining = size - offset;
        if (remaining < StreamHelperFunctions::kTileHeaderLength) {
            Message::debug(2, className(),
                           QStringLiteral("Tile header at offset %1 runs past the end of the %2-byte payload; the rest is dropped")
                               .arg(offset)
                               .arg(size));
            return;
        }
        // Counted before the length is known, so empty tiles also count toward the limit.
        if (++tiles > kMaxTilesPerResponse) {
            Message::debug(2, className(),
                           QStringLiteral("More than %1 tiles in one response; the rest is dropped").arg(kMaxTilesPerResponse));
            return;
        }
        // Lengths and coordinates are widened to qint64, so the bounds check below cannot overflow
        // even for a length near 4 GiB.
        const qint64 length = readU32(data + offset);
        const qint64 x = readU16(data + offset + 4);
        const qint64 y = readU16(data + offset + 6);
        offset += StreamHelperFunctions::kTileHeaderLength;
        // Compared with what is left after the tile header. A bad length stops the walk, but tiles
        // already published stay published.
        if (length > size - offset) {
            Message::debug(2, className(),
                           QStringLiteral("Tile of %1 bytes at offset %2 runs past the end of the %3-byte payload; "
                                          "the rest is dropped")
                               .arg(length)
                               .arg(offset - StreamHelperFunctions::kTileHeaderLength)
                               .arg(size));
            return;
        }
        // An empty tile produces no record; because its length is 0, offset already points at the
        // next tile header.
        if (length == 0) {
            continue;
        }
        // A record per tile, published unchanged: receivers may hear it after later tiles were read.
        auto tile = std::make_shared<ImageResponse>(*response);
        tile->xCoordinate = x;
        tile->yCoordinate = y;
        tile->imageData = payload.mid(offset, length);
        offset += length;
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamNewImageEvent, std::shared_ptr<const ImageResponse>(tile));
        }
    }
}

ZP_DEFINE_COMMAND_CREATOR(ViewerRequestImageResponseCommand)
