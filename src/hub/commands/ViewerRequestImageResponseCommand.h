#pragma once

#include "hub/commands/Command.h"

#include <memory>

class ImageResponse;

// kQNC_VIEWER_REQUEST_IMAGE_RESPONSE, hub to client: the picture of a presented display, as a
// header (presenter's GUID, content type, width, height) and JPEG tiles to the end of the payload.
// Each tile reaches the delegates as streamNewImageEvent, on the main queue, as an ImageResponse of
// its own (the header's fields, the tile's position and bytes) that is never changed afterwards.
class ViewerRequestImageResponseCommand : public Command,
                                          public std::enable_shared_from_this<ViewerRequestImageResponseCommand> {
public:
    static constexpr qsizetype kHeaderLength = 25;
    // Largest picture side accepted from the hub, in pixels.
    static constexpr qint64 kMaxPictureSide = 32768;
    // Most tiles read from one payload.
    static constexpr qsizetype kMaxTilesPerResponse = 65536;

    ViewerRequestImageResponseCommand() : Command(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE) {}

    // Logs the payload's arrival and reads it later on the main queue. The instance must be owned
    // by a shared pointer (the command factory's); otherwise the payload is dropped.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The reading itself, on the main thread.
    void readResponse(const QByteArray& payload);

    // The header fields that fit in the payload, into the record; false when the header is incomplete.
    static bool readHeader(const QByteArray& payload, ImageResponse& response);

    // The payload being read, or the last one read (main thread).
    QByteArray myImageDataFull;
};
