// The media-stream path of the screen-sharing service: a display presented through the media
// peer client, negotiated through the hub's viewer start, with the computer's sound from the
// audio manager's capture device.
#include "sharing/model/ScreenSharingService.h"

#include "audio/model/AudioManager.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "platform/DispatchQueue.h"
#include "platform/TraceOutput.h"
#include "session/DisplayList.h"
#include "sharing/model/PCaptureProvider.h"

#include <limits>
#include <mutex>
#include <utility>

namespace {

const QString kClass = QStringLiteral("ScreenSharingService");

std::mutex g_factoryMutex;
ScreenSharingService::PeerClientFactory g_peerClientFactory;

bool fitsSigned32(qint64 value)
{
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

}  // namespace

void ScreenSharingService::setPeerClientFactory(PeerClientFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_peerClientFactory = std::move(factory);
}

void ScreenSharingService::attachMediaPath()
{
    PeerClientFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = g_peerClientFactory;
    }
    const std::weak_ptr<VQMPeerClientDelegate> delegate = std::static_pointer_cast<VQMPeerClientDelegate>(shared_from_this());
    if (factory) {
        m_peerClient = factory(delegate);
    } else if (const QStringList missing = VQMPeerClient::missingElements(); missing.isEmpty()) {
        m_peerClient = std::make_shared<VQMPeerClient>(delegate, &ScreenSharingService::displayAreaOf);
    } else {
        Message::debug(2, kClass, QStringLiteral("No media stream: missing ") + missing.join(QStringLiteral(", ")));
    }
    AudioManager::registerDelegate(shared_from_this(), kClass);
}

bool ScreenSharingService::usesMediaStream() const
{
    const auto connection = ClientDataStream::currentInstance();
    return m_peerClient && connection && connection->shouldUseWebRTC() && fitsSigned32(displaySelectedForSharing.load());
}

void ScreenSharingService::startMediaStream(bool takeover)
{
    const auto connection = ClientDataStream::currentInstance();
    if (takeover) {
        // The running stream goes on; the hub only learns the new exclusive displays, with the
        // stream's own offer. While that offer is awaited, its viewer start will carry them.
        std::lock_guard lock(m_mediaMutex);
        if (!m_mediaSessionActive || !connection) {
            Message::debug(2, kClass, QStringLiteral("Take-over without a media presentation: nothing sent"));
            return;
        }
        if (!m_mediaOffer) {
            Message::debug(1, kClass, QStringLiteral("Take-over while the stream is negotiated: it goes with the offer"));
            m_takeOverExclusiveMask = m_displaysSelectedForExclusive->getMask();
            return;
        }
        connection->setSDPOffer(m_mediaOffer);
        connection->sendViewerStart(m_displaysSelectedForSharing, screenshotWidth, screenshotHeight,
                                    m_displaysSelectedForExclusive);
        return;
    }
    {
        std::lock_guard lock(m_mediaMutex);
        m_mediaSessionActive = true;
        ++m_mediaSession;
        m_mediaOffer.reset();
        m_takeOverExclusiveMask.reset();
    }
    AudioManager::startACE();
    m_peerClient->CreateSDPOffer(static_cast<qint32>(displaySelectedForSharing.load()));
    m_peerClient->SetAudioDeviceID(AudioManager::aceDeviceID());
}

void ScreenSharingService::stopMediaStream()
{
    // A stream still negotiating is ended too, so that nothing keeps capturing after the stop;
    // its offer, if it comes or is on its way to the hub, is dropped (onSDPOffer).
    bool negotiating = false;
    {
        std::lock_guard lock(m_mediaMutex);
        negotiating = std::exchange(m_mediaSessionActive, false);
        m_mediaOffer.reset();
        m_takeOverExclusiveMask.reset();
    }
    if ((isWebRTCStreaming || negotiating) && m_peerClient) {
        m_peerClient->StopScreenShare();
    }
    if (!isWebRTCStreaming) {
        return;
    }
    isWebRTCStreaming = false;
    if (AudioManager::showAdvancedAudio()) {
        const AudioManager::AudioState state = AudioManager::currentState();
        AudioManager::setAudioState(state);
        if (state == AudioManager::AudioState::macSysDefault) {
            emit notifier()->audioSliderValueRequested(0.0);
        } else if (state == AudioManager::AudioState::macHUBDefault) {
            emit notifier()->audioSliderValueRequested(1.0);
        }
    }
}

void ScreenSharingService::onSDPOffer(const std::optional<QString>& offer)
{
    if (!offer) {
        Message::debug(2, kClass, QStringLiteral("The peer client made no offer: the hub is not told"));
        return;
    }
    platform::TraceOutput::print(QStringLiteral("SDPOffer: ") + secretmasking::maskIcePasswords(*offer));
    const auto session = currentMediaSession();
    if (!session) {
        Message::debug(2, kClass, QStringLiteral("An offer after the presentation stopped: dropped"));
        return;
    }
    const auto connection = ClientDataStream::currentInstance();
    if (!connection) {
        return;
    }
    // The picture's size comes from one capture of the display, on the sharing queue like every
    // capture. The offer stays here until its viewer start is sent: left on the connection, it
    // would go out with whatever viewer start came next (a stop's re-announcement, a tile or
    // application presentation) after its stream had been stopped.
    serialQ()->async([weak = weak_from_this(), connection, offer = *offer, session = *session] {
        const auto self = weak.lock();
        if (!self || self->currentMediaSession() != session) {
            return;
        }
        const QSizeF size = newCaptureProvider(self->displaySelectedForSharing)->captureImage().deviceIndependentSize();
        std::lock_guard lock(self->m_mediaMutex);
        if (!self->m_mediaSessionActive || self->m_mediaSession != session) {
            Message::debug(2, kClass, QStringLiteral("The presentation stopped before its offer went out: dropped"));
            return;
        }
        std::shared_ptr<DisplayList> exclusive = self->m_displaysSelectedForExclusive;
        if (const auto takenOver = std::exchange(self->m_takeOverExclusiveMask, std::nullopt)) {
            exclusive = std::make_shared<DisplayList>();
            exclusive->initializeListFromMaskInt(*takenOver);
        }
        connection->setSDPOffer(offer);
        connection->sendViewerStart(self->m_displaysSelectedForSharing, static_cast<qint64>(size.width()),
                                    static_cast<qint64>(size.height()), exclusive);
        self->m_mediaOffer = offer;
    });
}

std::optional<quint64> ScreenSharingService::currentMediaSession()
{
    std::lock_guard lock(m_mediaMutex);
    return m_mediaSessionActive ? std::optional<quint64>(m_mediaSession) : std::nullopt;
}

void ScreenSharingService::streamSDPAnswer(const QString& sdp)
{
    if (m_peerClient) {
        m_peerClient->SetSDPAnswer(sdp);
    }
}

void ScreenSharingService::streamWebRTCMute(bool muted)
{
    // With the advanced audio controls shown the presenter steers the sound there.
    if (!AudioManager::showAdvancedAudio()) {
        AudioManager::updateACEMute(muted);
    }
}

void ScreenSharingService::streamingStarted()
{
    platform::TraceOutput::print(QStringLiteral("Streaming started"));
    isWebRTCStreaming = true;
}

void ScreenSharingService::streamingStopped()
{
    platform::TraceOutput::print(QStringLiteral("Streaming stopped"));
    isWebRTCStreaming = false;
}

void ScreenSharingService::willRestartAce()
{
    if (isWebRTCStreaming && m_peerClient) {
        m_peerClient->StopAudioStream();
    }
}

void ScreenSharingService::restartedAce(quint32 deviceID)
{
    if (isWebRTCStreaming && m_peerClient) {
        m_peerClient->SetAudioDeviceID(deviceID);
        m_peerClient->RestartAudioStream();
    }
}
