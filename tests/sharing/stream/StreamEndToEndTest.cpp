// The media stream end to end: the client presents a display of its X server to the TLS test hub
// through the real peer client; the hub hands the offer to a receiving webrtcbin in this process
// and returns its answer; the picture and the sound of the capture device arrive decoded, the
// hub's mute request silences the sound, a restart of the capture device brings it back, and
// the stop ends the stream. Everything runs inside the test's own network namespace (Main.cpp),
// over its loopback only.
#include "OwnNetwork.h"
#include "ReceivingPeer.h"
#include "audio/model/AudioManager.h"
#include "audio/model/AudioTestSupport.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AceNames.h"
#include "platform/media/GStreamer.h"
#include "platform/media/VQMPeerClient.h"
#include "session/AuthResponse.h"
#include "session/DisplayManager.h"
#include "session/ServerConfiguration.h"
#include "sharing/PresenterSession.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <optional>

using namespace std::chrono_literals;
using namespace sharingtest;
using testsupport::waitUntil;

namespace {

// Generous: eight builds and test runs may share the machine.
constexpr auto kLong = 60s;

struct Announced {
    QString offer;
    QSize size;
};

// The offer and picture size a viewer start carries.
Announced readViewerStart(const QByteArray& payload)
{
    Announced result;
    QXmlStreamReader xml(payload);
    int sdpDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("SdpOfferAnswer")) {
            --sdpDepth;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        const QStringView name = xml.name();
        if (name == QLatin1String("SdpOfferAnswer") && ++sdpDepth == 2) {
            result.offer = xml.readElementText();
            --sdpDepth;
        } else if (name == QLatin1String("Width")) {
            result.size.setWidth(xml.readElementText().toInt());
        } else if (name == QLatin1String("Height")) {
            result.size.setHeight(xml.readElementText().toInt());
        }
    }
    return result;
}

HubFrame viewerStartReply(const std::optional<QString>& answer, bool muted)
{
    QByteArray block;
    if (answer) {
        block += "<SdpOfferAnswer>" + answer->toHtmlEscaped().toUtf8() + "</SdpOfferAnswer>";
    }
    block += QByteArray("<Muted>") + (muted ? "true" : "false") + "</Muted>";
    return HubFrame{kViewerStart,
                    "<?xml version=\"1.0\"?><QNCViewerStart><SdpOfferAnswer>" + block + "</SdpOfferAnswer></QNCViewerStart>"};
}

// A tone played into a sink of the sound server.
class Tone {
public:
    explicit Tone(const QString& sink)
    {
        const QString description =
            QStringLiteral("audiotestsrc wave=sine freq=440 volume=0.6 is-live=true ! audioconvert ! pulsesink device=%1")
                .arg(sink);
        m_pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        }
    }
    ~Tone()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;
    bool valid() const { return m_pipeline != nullptr; }

private:
    GstElement* m_pipeline = nullptr;
};

class StreamEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZP_REQUIRE_ROOT("a network namespace of the process's own");
        if (const QString problem = streamtest::ownNetworkProblem(); !problem.isEmpty()) {
            ZP_SKIP_OR_FAIL(problem);
        }
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        pulse = testsupport::PulseAudioServer::shared();
        if (!pulse) {
            ZP_SKIP_OR_FAIL("PulseAudio cannot run here");
        }
        const QStringList missing =
            VQMPeerClient::missingElements()
            + platform::media::missingElements({"rtpvp8depay", "vp8dec", "rtpopusdepay", "opusdec", "audiotestsrc", "pulsesink"});
        if (!missing.isEmpty()) {
            ZP_SKIP_OR_FAIL("GStreamer elements missing: " + missing.join(", "));
        }
        pulse->reset();
        testsupport::resetLoggerAndDefaults();
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        AudioManager::setLaunchValues(false, false);
        platform::UserDefaults::standard().setValue("AVMode", true);
        VQMPeerClient::setLocalAddresses({QStringLiteral("127.0.0.1")});

        ASSERT_TRUE(mouseReceiver.bind(QHostAddress::LocalHost, 0));
        session.open(mouseReceiver.localPort());
        if (HasFatalFailure()) {
            return;
        }
        AuthResponse auth = *session.cds->getAuthResponse();
        auth.streamSupported = 2;
        session.cds->setAuthResponse(auth);
        auto config = std::make_shared<ServerConfiguration>();
        config->audioVideoStreamingSupport = true;
        session.cds->setServerConfig(config);

        ScreenSharingService::setPeerClientFactory({});
        ScreenSharingService::setTimerIntervals(1h, 1h);
        ScreenSharingService::destroy();
        service = ScreenSharingService::getInstance();
        primary = service->getAttachedDisplays().value(0, AttachedDisplay(0, {}, 0, 0, 0, {}));
        ASSERT_FALSE(primary.geometry.isEmpty());
        service->displaySelectedForSharing = primary.displayID;
        session.hub.clearReceived();
    }

    void TearDown() override
    {
        if (service) {
            service->invalidateTimers();
            ScreenSharingService::serialQ()->sync([] {});
        }
        ScreenSharingService::destroy();
        service.reset();
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        DisplayManager::destroy();
        session.close();
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        VQMPeerClient::setLocalAddresses({});
    }

    // Every trace line so far, kept: waits look for a line among all of them.
    bool printed(const QString& line)
    {
        lines += trace.take();
        return lines.contains(line);
    }

    testsupport::PulseAudioServer* pulse = nullptr;
    PresenterSession session;
    QUdpSocket mouseReceiver;
    std::shared_ptr<ScreenSharingService> service;
    AttachedDisplay primary{0, {}, 0, 0, 0, {}};
    audiotest::TraceRecorder trace;
    QStringList lines;
};

TEST_F(StreamEndToEnd, DisplayAndSoundReachTheRoomsPeerUntilMutedAndStopped)
{
    ScreenSharingService::serialQ()->sync([&] { service->startDisplaySharing(false, 0, false); });

    // The offer goes out once gathering is complete, with its candidates and the display's size.
    ASSERT_TRUE(waitUntil([&] { return !session.framesOf(kViewerStart).isEmpty(); }, kLong));
    const Announced announced = readViewerStart(session.framesOf(kViewerStart).first().payload);
    EXPECT_EQ(announced.size, primary.geometry.size());
    EXPECT_TRUE(announced.offer.contains("a=candidate:")) << announced.offer.toStdString();
    EXPECT_TRUE(announced.offer.contains("m=audio")) << "the capture device's sound is offered";
    EXPECT_FALSE(service->isFrameTimerActive());

    streamtest::ReceivingPeer peer;
    ASSERT_TRUE(peer.takeOffer(announced.offer)) << peer.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return peer.answer().has_value() || !peer.error().isEmpty(); }, kLong));
    ASSERT_TRUE(peer.error().isEmpty()) << peer.error().toStdString();
    ASSERT_TRUE(peer.answer()->contains("a=candidate:"));
    session.hub.send(viewerStartReply(peer.answer(), false));

    ASSERT_TRUE(waitUntil([&] { return printed("Streaming started"); }, kLong));
    EXPECT_TRUE(service->isWebRTCStreaming);
    // Each end reaches "connected" on its own once its DTLS handshake is done: the sender's may
    // come first.
    EXPECT_TRUE(waitUntil([&] { return peer.connected(); }, kLong));
    ASSERT_TRUE(waitUntil([&] { return peer.videoSize() == primary.geometry.size(); }, kLong))
        << peer.videoSize().width() << "x" << peer.videoSize().height();

    // What plays into the capture device reaches the peer (the tone's buffers arrive, however a
    // busy machine spaces them); the hub's mute request silences it.
    const int loudBefore = peer.loudBuffers();
    std::optional<Tone> tone(std::in_place, platform::audio::names::kSystemSink);
    ASSERT_TRUE(tone->valid());
    EXPECT_TRUE(waitUntil([&] { return peer.loudBuffers() - loudBefore >= 10; }, kLong));
    session.hub.send(viewerStartReply(std::nullopt, true));
    ASSERT_TRUE(waitUntil([&] { return pulse->sourceMute(platform::audio::names::kSystemInput); }, kLong));
    EXPECT_TRUE(waitUntil([&] { return peer.quietBuffersInARow() >= 25; }, kLong));
    EXPECT_TRUE(service->isWebRTCStreaming);

    // The capture device is recreated while streaming (the slider to the hub routing): the sound
    // comes from the new device, unmuted. The first tone ends before: the capture sink takes every
    // stream that plays, and two tones of one pitch in opposite phase would cancel out.
    tone.reset();
    AudioManager::setAudioState(AudioManager::AudioState::macHUBDefault);
    EXPECT_FALSE(pulse->sourceMute(platform::audio::names::kSystemInput));
    const int loudWhileMuted = peer.loudBuffers();
    Tone again(platform::audio::names::kSystemSink);
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(waitUntil([&] { return peer.loudBuffers() - loudWhileMuted >= 10; }, kLong));
    EXPECT_TRUE(service->isWebRTCStreaming);

    // Stop: the stream ends and the hub hears the viewer stop.
    service->stopSharing(0, true);
    EXPECT_TRUE(waitUntil([&] { return printed("Streaming stopped"); }, kLong));
    EXPECT_FALSE(service->isWebRTCStreaming);
    EXPECT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    EXPECT_EQ(lines.filter("SDPOffer: ").size(), 1);
    const QString icePassword = announced.offer.section("a=ice-pwd:", 1, 1).section('\n', 0, 0).trimmed();
    ASSERT_FALSE(icePassword.isEmpty());
    EXPECT_FALSE(lines.filter("SDPOffer: ").join('\n').contains(icePassword));
}

// The real peer client where no stream can be made: it says so through an empty offer, on the main
// thread, and the operations that need a stream do nothing.
class OfferListener : public VQMPeerClientDelegate {
public:
    void onSDPOffer(const std::optional<QString>& offer) override
    {
        ++offers;
        lastOffer = offer;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void streamingStarted() override { ++reports; }
    void streamingStopped() override { ++reports; }

    int offers = 0;
    int reports = 0;
    std::optional<QString> lastOffer;
    bool onMainThread = false;
};

TEST(PeerClient, WithoutTheDisplayTheOfferComesEmptyAndNothingElseHappens)
{
    if (const QStringList missing = VQMPeerClient::missingElements(); !missing.isEmpty()) {
        ZP_SKIP_OR_FAIL("GStreamer elements missing: " + missing.join(", "));
    }
    const auto listener = std::make_shared<OfferListener>();
    {
        VQMPeerClient client(listener, [](qint64) { return std::nullopt; });
        client.SetSDPAnswer(QStringLiteral("v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 RTP/AVP 96\r\n"));
        client.CreateSDPOffer(3);
        ASSERT_TRUE(waitUntil([&] { return listener->offers == 1; }));
        EXPECT_FALSE(listener->lastOffer.has_value());
        EXPECT_TRUE(listener->onMainThread);

        client.SetAudioDeviceID(5);
        client.StopAudioStream();
        client.RestartAudioStream();
        client.StopScreenShare();
        client.CreateSDPOffer(4);
        ASSERT_TRUE(waitUntil([&] { return listener->offers == 2; }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(listener->reports, 0);
}

}  // namespace
