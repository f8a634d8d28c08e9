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
#include "sharing/model/PCaptureProvider.h"

#include <limits>
#include <mutex>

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
        // The running stream goes on; the hub only learns the new exclusive displays.
        const auto stored = connection ? connection->getTakeOverSDPOffer() : std::nullopt;
        if (!stored) {
            Message::debug(2, kClass, QStringLiteral("Take-over before any media offer went out: nothing sent"));
            return;
        }
        connection->setSDPOffer(stored);
        connection->sendViewerStart(m_displaysSelectedForSharing, screenshotWidth, screenshotHeight,
                                    m_displaysSelectedForExclusive);
        return;
    }
    m_mediaSessionActive = true;
    AudioManager::startACE();
    m_peerClient->CreateSDPOffer(static_cast<qint32>(displaySelectedForSharing.load()));
    m_peerClient->SetAudioDeviceID(AudioManager::aceDeviceID());
}

void ScreenSharingService::stopMediaStream()
{
    // A stream still negotiating is ended too, so that nothing keeps capturing after the stop.
    if ((isWebRTCStreaming || m_mediaSessionActive) && m_peerClient) {
        m_peerClient->StopScreenShare();
    }
    m_mediaSessionActive = false;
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
    if (!m_mediaSessionActive) {
        Message::debug(2, kClass, QStringLiteral("An offer after the presentation stopped: dropped"));
        return;
    }
    const auto connection = ClientDataStream::currentInstance();
    if (!connection) {
        return;
    }
    connection->setSDPOffer(offer);
    // The picture's size comes from one capture of the display, on the sharing queue like every capture.
    serialQ()->async([weak = weak_from_this(), connection] {
        const auto self = weak.lock();
        if (!self || !self->m_mediaSessionActive) {
            return;
        }
        const QSizeF size = newCaptureProvider(self->displaySelectedForSharing)->captureImage().deviceIndependentSize();
        connection->sendViewerStart(self->m_displaysSelectedForSharing, static_cast<qint64>(size.width()),
                                    static_cast<qint64>(size.height()), self->m_displaysSelectedForExclusive);
    });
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
