#pragma once

#include "hub/commands/Command.h"

#include <QString>

// The presenting side of a meeting: announcing a shared display (with the media offer when the
// media path is used), its JPEG tiles, the end of sharing, the hub's request to stop, and the
// viewer's request for a picture of another participant's display.

// kQNC_VIEWER_START, both directions: the presenter's announcement out, the hub's media answer in.
class ViewerStartCommand : public Command {
public:
    ViewerStartCommand() : Command(CommandEnum::kQNC_VIEWER_START) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The class of a picture's width-to-height ratio that the hub's media path expects:
    // "SixteenByNine" from 1.7 up, "SixteenByTen" from 1.6 below 1.7, "FourByThree" above 1.25
    // below 1.6 (4:3 and 3:2 included), "FiveByFour" up to 1.25. Empty when there is no ratio (0 by 0).
    static QString aspectRatioClass(qint64 width, qint64 height);

};

// kQNC_VIEWER_STOP, client to hub: a frame without payload.
class ViewerStopCommand : public Command {
public:
    ViewerStopCommand() : Command(CommandEnum::kQNC_VIEWER_STOP) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_VIEWER_DATA, client to hub: each tile as an 8-byte tile header and its JPEG bytes, to the
// end of the payload. Built on the screen-sharing queue.
class ViewerDataCommand : public Command {
public:
    ViewerDataCommand() : Command(CommandEnum::kQNC_VIEWER_DATA) {}
    void handleIncoming(const QByteArray& payload) override;
    // A tile whose encoding fails is left out; nothing is sent when no tile is left.
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // JPEG quality of the tiles, in percent.
    const int screenCaptureCompressionFactor = 80;
};

// kQNC_VIEWER_REQUEST_STOP, hub to client: the displays on which to stop presenting.
class ViewerRequestStopCommand : public Command {
public:
    ViewerRequestStopCommand() : Command(CommandEnum::kQNC_VIEWER_REQUEST_STOP) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_VIEWER_REQUEST_IMAGE, client to hub: asks for a presenter's whole picture or its changes.
class ViewerRequestImageCommand : public Command {
public:
    ViewerRequestImageCommand() : Command(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
