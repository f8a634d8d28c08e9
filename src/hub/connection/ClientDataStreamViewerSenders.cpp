#include "hub/connection/ClientDataStream.h"

#include "annotation/model/AnnotationStroke.h"
#include "hub/commands/Parameters.h"
#include "logging/Message.h"
#include "session/DisplayList.h"
#include "sharing/model/ImageTile.h"

namespace {

void traceSender(const char* name)
{
    Message::stackTrace(QStringLiteral("ClientDataStream"), QString::fromLatin1(name));
}

}  // namespace

void ClientDataStream::sendViewerStart(const std::shared_ptr<DisplayList>& monitorMask, qint64 width, qint64 height,
                                       const std::shared_ptr<DisplayList>& exclusiveMask)
{
    traceSender("sendViewerStart");
    ViewerStartParameters parameters;
    parameters.monitorMask = monitorMask;
    parameters.width = width;
    parameters.height = height;
    parameters.exclusive = exclusiveMask;
    {
        // One step, so that an offer stored meanwhile from another thread is neither lost nor sent twice.
        std::lock_guard lock(m_mutex);
        parameters.sdpOfferAnswer = m_sdpOffer;
        m_takeOverOffer = m_sdpOffer;
        m_sdpOffer.reset();
    }
    // Queued, like every command of a presentation: a direct start would pass the pictures and
    // the stop of an earlier presentation still waiting, and the hub would take them for this one.
    sendCommand(CommandEnum::kQNC_VIEWER_START, parameters, SendPath::Queued);
}

void ClientDataStream::sendViewerStop()
{
    traceSender("sendViewerStop");
    // Queued, behind the picture under way; the pictures and echoes still waiting go with the
    // presentation (a direct stop would pass them, and they would reach the hub after it).
    sendCommandOfKind(CommandEnum::kQNC_VIEWER_STOP, Parameters(), SendPath::Queued,
                      ConnectionOutput::Kind::PresentationEnd);
}

void ClientDataStream::sendViewerData(const QList<std::shared_ptr<ImageTile>>& tiles)
{
    traceSender("sendViewerData");
    SendViewerDataParameters parameters;
    parameters.tiles = tiles;
    sendCommandOfKind(CommandEnum::kQNC_VIEWER_DATA, parameters, SendPath::Queued,
                      ConnectionOutput::Kind::PresentationFrame);
}

void ClientDataStream::sendRequestViewerImageForUserWithID(const QString& userID, bool fullImage)
{
    traceSender("sendRequestViewerImageForUserWithID");
    ViewerRequestImageParameters parameters;
    parameters.uniqueID = userID;
    parameters.fullImage = fullImage ? QStringLiteral("FullImage") : QStringLiteral("Delta");
    sendCommand(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE, parameters, SendPath::Queued);
}

void ClientDataStream::sendAnnotationStroke(const std::shared_ptr<AnnotationStroke>& stroke)
{
    traceSender("sendAnnotationStroke");
    ViewerDrawStrokeParameters parameters;
    parameters.stroke = stroke;
    sendCommand(CommandEnum::kQNC_VIEWER_DRAW_STROKE, parameters, SendPath::Queued);
}
