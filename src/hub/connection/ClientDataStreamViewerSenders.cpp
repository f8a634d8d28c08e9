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
    sendCommand(CommandEnum::kQNC_VIEWER_START, parameters, SendPath::Direct);
}

void ClientDataStream::sendViewerStop()
{
    traceSender("sendViewerStop");
    // Queued, so that the presentation's last tiles and echo, handed over before it, reach the
    // hub first: a direct frame would pass them.
    sendCommand(CommandEnum::kQNC_VIEWER_STOP, Parameters(), SendPath::Queued);
}

void ClientDataStream::sendViewerData(const QList<std::shared_ptr<ImageTile>>& tiles)
{
    traceSender("sendViewerData");
    SendViewerDataParameters parameters;
    parameters.tiles = tiles;
    sendCommand(CommandEnum::kQNC_VIEWER_DATA, parameters, SendPath::Queued);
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
