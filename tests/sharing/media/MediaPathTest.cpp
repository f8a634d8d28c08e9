// The media-stream path of the screen-sharing service with a scripted peer client, against the
// TLS test hub and a private PulseAudio server: the path choice, the offer in the viewer start,
// the answer and the hub's mute request, the take-over, the stops and the audio restart.
#include "audio/model/AudioManager.h"
#include "audio/model/AudioTestSupport.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "session/AuthResponse.h"
#include "session/DisplayManager.h"
#include "session/ServerConfiguration.h"
#include "sharing/PresenterSession.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUdpSocket>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using namespace sharingtest;
using State = AudioManager::AudioState;

namespace {

const QString kOffer = QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                      "a=ice-pwd:TopSecretIcePassword\r\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n");
const QString kLaterOffer = QStringLiteral("v=0\r\no=- 3 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                           "a=ice-pwd:AnotherIcePassword\r\na=candidate:1 1 UDP 1 127.0.0.1 5002 typ host\r\n");
const QString kAnswer = QStringLiteral("v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n");

// Records every call the service makes.
class ScriptedPeerClient : public VQMPeerClient {
public:
    void CreateSDPOffer(qint32 displayID) override { record(QStringLiteral("CreateSDPOffer:%1").arg(displayID)); }
    void SetAudioDeviceID(quint32 deviceID) override { record(QStringLiteral("SetAudioDeviceID:%1").arg(deviceID)); }
    void SetSDPAnswer(const QString& answer) override { record(QStringLiteral("SetSDPAnswer:") + answer.trimmed()); }
    void StopScreenShare() override { record(QStringLiteral("StopScreenShare")); }
    void StopAudioStream() override { record(QStringLiteral("StopAudioStream")); }
    void RestartAudioStream() override { record(QStringLiteral("RestartAudioStream")); }

    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    void record(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    std::mutex m_mutex;
    QStringList m_calls;
};

// Holds the threads that reach it until it is opened, and tells whether one has reached it.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [&] { return m_open; });
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

class MediaPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = testsupport::PulseAudioServer::shared();
        if (!pulse) {
            ZP_SKIP_OR_FAIL("PulseAudio cannot run here");
        }
        pulse->reset();
        testsupport::resetLoggerAndDefaults();
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        AudioManager::setLaunchValues(false, false);
        platform::UserDefaults::standard().setValue("AVMode", true);

        ASSERT_TRUE(mouseReceiver.bind(QHostAddress::LocalHost, 0));
        session.open(mouseReceiver.localPort());
        if (HasFatalFailure()) {
            return;
        }
        allowStreaming(2, true);
        ScreenSharingService::setTimerIntervals(1h, 1h);
        ScreenSharingService::setCaptureProviderFactory([this](qint64 displayID) {
            auto provider = std::make_shared<CaptureDisplay>([this](qint64) {
                if (Gate* gate = captureGate.exchange(nullptr)) {
                    gate->pass();
                }
                QImage image(1920, 1080, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                return image;
            });
            provider->ID = displayID;
            provider->setBackingScaleFactor(1.0);
            return provider;
        });
        ScreenSharingService::setPeerClientFactory([this](std::weak_ptr<VQMPeerClientDelegate>) {
            peer = std::make_shared<ScriptedPeerClient>();
            return peer;
        });
        ScreenSharingService::destroy();
        service = ScreenSharingService::getInstance();
        service->displaySelectedForSharing = 7;
        session.hub.clearReceived();
        trace.take();
    }

    void TearDown() override
    {
        if (service) {
            service->invalidateTimers();
        }
        ScreenSharingService::serialQ()->sync([] {});
        ScreenSharingService::destroy();
        service.reset();
        ScreenSharingService::setPeerClientFactory({});
        ScreenSharingService::setCaptureProviderFactory({});
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        DisplayManager::destroy();
        session.close();
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
    }

    void allowStreaming(qint64 streamSupported, bool profile)
    {
        AuthResponse auth = *session.cds->getAuthResponse();
        auth.streamSupported = streamSupported;
        session.cds->setAuthResponse(auth);
        auto config = std::make_shared<ServerConfiguration>();
        config->audioVideoStreamingSupport = profile;
        session.cds->setServerConfig(config);
    }

    void start(quint8 display)
    {
        ScreenSharingService::serialQ()->sync([&] { service->startDisplaySharing(false, display, false); });
        QCoreApplication::processEvents();
    }

    // The hub's viewer-start reply with an answer and a mute request.
    void hubAnswers(bool muted)
    {
        session.hub.send(HubFrame{kViewerStart, ("<?xml version=\"1.0\"?><QNCViewerStart><SdpOfferAnswer><SdpOfferAnswer>"
                                                 + kAnswer.toUtf8() + "</SdpOfferAnswer><Muted>"
                                                 + (muted ? "true" : "false") + "</Muted></SdpOfferAnswer></QNCViewerStart>")});
    }

    // The media path's own standard-output lines since the last call.
    QStringList mediaLines()
    {
        QStringList lines = trace.take();
        lines.removeIf([](const QString& line) { return line.startsWith("AudioManager :: "); });
        return lines;
    }

    QString lastViewerStart() const
    {
        const auto frames = session.framesOf(kViewerStart);
        return frames.isEmpty() ? QString() : QString::fromUtf8(frames.last().payload);
    }

    testsupport::PulseAudioServer* pulse = nullptr;
    PresenterSession session;
    QUdpSocket mouseReceiver;
    std::shared_ptr<ScreenSharingService> service;
    std::shared_ptr<ScriptedPeerClient> peer;
    audiotest::TraceRecorder trace;
    // The next display capture waits at this gate.
    std::atomic<Gate*> captureGate{nullptr};
};

TEST_F(MediaPath, ChoiceOfThePath)
{
    struct Row {
        const char* what;
        qint64 streamSupported;
        bool avMode;
        bool profile;
        qint64 displayID;
        bool media;
    };
    const std::vector<Row> rows = {
        {"hub, user and profile allow", 2, true, true, 7, true},
        {"the hub's stream bit clear", 1, true, true, 7, false},
        {"AVMode off", 3, false, true, 7, false},
        {"the profile says no", 2, true, false, 7, false},
        {"a display identifier over 32 bits", 2, true, true, qint64(1) << 40, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        allowStreaming(row.streamSupported, row.profile);
        platform::UserDefaults::standard().setValue("AVMode", row.avMode);
        service->displaySelectedForSharing = row.displayID;
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        session.hub.clearReceived();
        peer->take();

        start(0);
        ASSERT_TRUE(session.flush());
        if (row.media) {
            EXPECT_EQ(peer->take(), (QStringList{"CreateSDPOffer:7",
                                                 QStringLiteral("SetAudioDeviceID:%1").arg(AudioManager::aceDeviceID())}));
            EXPECT_NE(AudioManager::aceDeviceID(), 0u);
            EXPECT_TRUE(session.framesOf(kViewerStart).isEmpty());
            EXPECT_FALSE(service->isFrameTimerActive());
        } else {
            EXPECT_TRUE(peer->take().isEmpty());
            EXPECT_EQ(session.framesOf(kViewerStart).size(), 1);
            EXPECT_FALSE(lastViewerStart().contains("SdpOfferAnswer"));
            EXPECT_TRUE(service->isFrameTimerActive());
        }
        EXPECT_TRUE(service->isActivelySharing);
        service->stopSharing(0, true);
        ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
        peer->take();
    }
    // Application windows never go as a stream.
    allowStreaming(2, true);
    platform::UserDefaults::standard().setValue("AVMode", true);
    ScreenSharingService::serialQ()->sync([&] { service->startApplicationSharing(false, 0, false); });
    EXPECT_TRUE(peer->take().isEmpty());
}

// A media stream started right after a tile presentation's stop, while the send path is full:
// its viewer start, offer and all, reaches the hub behind that stop ("A" the tile presentation's
// start, "|" its stop, "B" the stream's start; the stop drops the pictures still waiting).
TEST_F(MediaPath, AStreamStartedAfterAStopFollowsTheStop)
{
    allowStreaming(1, true);  // tiles first
    ASSERT_TRUE(session.fillSendPath());
    start(0);
    service->sendScreenData();
    ScreenSharingService::serialQ()->sync([] {});
    service->stopSharing(0, true);

    allowStreaming(2, true);
    start(0);
    ASSERT_EQ(peer->take().value(0), QStringLiteral("CreateSDPOffer:7"));
    service->onSDPOffer(kOffer);
    ScreenSharingService::serialQ()->sync([] {});
    session.hub.setReadingPaused(false);
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.transcript({{"SdpOfferAnswer", QLatin1Char('B')}, {"<Width>1920<", QLatin1Char('A')}},
                                 {{QColor(Qt::darkCyan), QLatin1Char('a')}}),
              QStringLiteral("A|B"));
}

// An offer whose presentation is stopped before its viewer start has gone out never reaches the
// hub: not with the stop's re-announcement of the other display, not with the next presentation
// (as tiles), and it is not kept for a take-over. The offer's own work on the sharing queue is
// held while the stop is made, either before it runs or in its capture of the display.
TEST_F(MediaPath, AnOfferOfAStoppedPresentationNeverGoesOut)
{
    struct Row {
        const char* what;
        bool inCapture;
        bool partial;
    };
    const std::vector<Row> rows = {
        {"held on the queue, full stop", false, false},
        {"held on the queue, one of two displays stopped", false, true},
        {"held in its capture, full stop", true, false},
        {"held in its capture, one of two displays stopped", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        allowStreaming(2, true);
        start(0);
        if (row.partial) {
            start(1);
        }
        ASSERT_EQ(peer->take().value(0), QStringLiteral("CreateSDPOffer:7"));
        Gate gate;
        if (row.inCapture) {
            captureGate = &gate;
        } else {
            ScreenSharingService::serialQ()->async([&gate] { gate.pass(); });
        }
        service->onSDPOffer(kOffer);
        ASSERT_TRUE(testsupport::waitUntil([&] { return gate.reached(); }));
        if (row.partial) {
            service->stopSharing(1, false);
        } else {
            service->stopSharing(0, true);
        }
        gate.open();
        ScreenSharingService::serialQ()->sync([] {});
        ASSERT_TRUE(session.flush());
        if (row.partial) {
            // Display 0 goes on as tiles.
            EXPECT_EQ(session.framesOf(kViewerStart).size(), 1);
            EXPECT_TRUE(lastViewerStart().contains("<MonitorBitmask>1</MonitorBitmask>"));
        } else {
            EXPECT_TRUE(session.framesOf(kViewerStart).isEmpty());
            allowStreaming(1, true);
            start(0);
            ASSERT_TRUE(session.flush());
            EXPECT_EQ(session.framesOf(kViewerStart).size(), 1);
        }
        EXPECT_FALSE(lastViewerStart().contains("SdpOfferAnswer")) << lastViewerStart().toStdString();
        EXPECT_FALSE(session.cds->getSDPOffer());
        EXPECT_FALSE(session.cds->getTakeOverSDPOffer());

        service->stopSharing(0, true);
        ASSERT_TRUE(session.waitForFramesOf(kViewerStop, row.partial ? 1 : 2));
        session.hub.clearReceived();
        peer->take();
    }
}

// A take-over goes the way of what is presented now, with the offer of the stream that runs:
// never an ended stream's offer while the next stream is still negotiated (the take-over waits for
// the new offer and goes out with it), and as tiles once a partial stop has left the rest of the
// presentation as tiles.
TEST_F(MediaPath, ATakeOverFollowsWhatIsPresentedNow)
{
    // A stream presented and stopped; the next one is negotiated when the take-over comes.
    start(0);
    service->onSDPOffer(kOffer);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    service->stopSharing(0, true);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    session.hub.clearReceived();
    start(0);
    ASSERT_EQ(peer->take().filter("CreateSDPOffer").size(), 2);
    service->takeover(0);
    ASSERT_TRUE(session.flush());
    EXPECT_TRUE(session.framesOf(kViewerStart).isEmpty()) << lastViewerStart().toStdString();
    service->onSDPOffer(kLaterOffer);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(lastViewerStart().contains(kLaterOffer.toHtmlEscaped())) << lastViewerStart().toStdString();
    EXPECT_TRUE(lastViewerStart().contains("<ExclusiveMask>1</ExclusiveMask>"));
    // Taken over once: the stream's next take-over sends its own offer again.
    session.hub.clearReceived();
    service->takeover(0);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(lastViewerStart().contains(kLaterOffer.toHtmlEscaped()));
    EXPECT_TRUE(lastViewerStart().contains("<ExclusiveMask>1</ExclusiveMask>"));
    service->stopSharing(0, true);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));

    // Two displays streamed; one stops, the other goes on as tiles, and so does its take-over.
    start(0);
    service->onSDPOffer(kOffer);
    start(1);
    service->onSDPOffer(kLaterOffer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lastViewerStart().contains("<MonitorBitmask>3</MonitorBitmask>"); }));
    service->stopSharing(1, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lastViewerStart().contains("<MonitorBitmask>1</MonitorBitmask>"); }));
    session.hub.clearReceived();
    service->takeover(0);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(lastViewerStart().contains("<MonitorBitmask>1</MonitorBitmask>"));
    EXPECT_TRUE(lastViewerStart().contains("<ExclusiveMask>1</ExclusiveMask>"));
    EXPECT_FALSE(lastViewerStart().contains("SdpOfferAnswer")) << lastViewerStart().toStdString();
    EXPECT_TRUE(service->isFrameTimerActive());
}

TEST_F(MediaPath, OfferAnswerMuteTakeOverRestartAndStops)
{
    start(0);
    const quint32 device = AudioManager::aceDeviceID();
    ASSERT_EQ(peer->take(), (QStringList{"CreateSDPOffer:7", QStringLiteral("SetAudioDeviceID:%1").arg(device)}));
    EXPECT_EQ(AudioManager::currentState(), State::windows);

    // Without an offer the hub hears nothing; with one, the viewer start carries it and the size.
    service->onSDPOffer(std::nullopt);
    service->onSDPOffer(kOffer);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    const QString announced = lastViewerStart();
    EXPECT_TRUE(announced.contains("<MonitorBitmask>1</MonitorBitmask><Width>1920</Width><Height>1080</Height>"))
        << announced.toStdString();
    EXPECT_TRUE(announced.contains("<CurrentAspectRatio>SixteenByNine</CurrentAspectRatio>"));
    EXPECT_TRUE(announced.contains("<SdpOfferAnswer><SdpOfferAnswer>" + kOffer.toHtmlEscaped()));
    EXPECT_TRUE(announced.contains("<Muted>false</Muted>"));
    EXPECT_FALSE(session.cds->getSDPOffer());
    EXPECT_EQ(session.cds->getTakeOverSDPOffer(), kOffer);
    const QStringList printed = mediaLines();
    ASSERT_EQ(printed.filter("SDPOffer: ").size(), 1);
    EXPECT_FALSE(printed.join('\n').contains("TopSecretIcePassword"));

    // The answer reaches the client; muted with the advanced controls hidden mutes the capture input.
    EXPECT_FALSE(pulse->sourceMute("zorvoplexa_ace.input"));
    hubAnswers(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pulse->sourceMute("zorvoplexa_ace.input"); }));
    // XML reading turns the line ends into LF.
    EXPECT_EQ(peer->take(), QStringList{"SetSDPAnswer:" + QString(kAnswer).remove('\r').trimmed()});
    // With them shown the request changes nothing.
    AudioManager::setLaunchValues(true, true);
    ASSERT_TRUE(AudioManager::showAdvancedAudio());
    hubAnswers(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !peer->take().isEmpty(); }));
    EXPECT_TRUE(pulse->sourceMute("zorvoplexa_ace.input"));
    AudioManager::setLaunchValues(false, false);

    service->streamingStarted();
    EXPECT_TRUE(service->isWebRTCStreaming);
    EXPECT_EQ(mediaLines(), QStringList{"Streaming started"});

    // A take-over sends the stored offer again with the new exclusive display, no new offer.
    session.hub.clearReceived();
    service->takeover(0);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(lastViewerStart().contains("<ExclusiveMask>1</ExclusiveMask>"));
    EXPECT_TRUE(lastViewerStart().contains(kOffer.toHtmlEscaped()));
    EXPECT_TRUE(peer->take().isEmpty());

    // The capture device is recreated while streaming: the sound pauses and resumes on the new one.
    AudioManager::setAudioState(State::macHUBDefault);
    EXPECT_EQ(peer->take(), (QStringList{"StopAudioStream",
                                         QStringLiteral("SetAudioDeviceID:%1").arg(AudioManager::aceDeviceID()),
                                         "RestartAudioStream"}));

    // A second display joins (a new offer), then one of the two stops: the stream ends and the
    // other display goes on as tiles.
    start(1);
    EXPECT_EQ(peer->take().first(), "CreateSDPOffer:7");
    service->onSDPOffer(kOffer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lastViewerStart().contains("<MonitorBitmask>3</MonitorBitmask>"); }));
    session.hub.clearReceived();
    service->stopSharing(1, false);
    EXPECT_EQ(peer->take(), QStringList{"StopScreenShare"});
    EXPECT_FALSE(service->isWebRTCStreaming);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(lastViewerStart().contains("<MonitorBitmask>1</MonitorBitmask>"));
    EXPECT_FALSE(lastViewerStart().contains("SdpOfferAnswer"));
    EXPECT_TRUE(service->isFrameTimerActive());

    // No stream: an audio restart leaves the peer client alone; a take-over without an offer sends nothing.
    mediaLines();
    service->streamingStopped();
    EXPECT_EQ(mediaLines(), QStringList{"Streaming stopped"});
    AudioManager::setAudioState(State::macSysDefault);
    EXPECT_TRUE(peer->take().isEmpty());
    service->stopSharing(0, true);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    session.cds->setTakeOverSDPOffer(std::nullopt);
    session.hub.clearReceived();
    ScreenSharingService::serialQ()->sync([&] { service->startDisplaySharing(true, 0, true); });
    ASSERT_TRUE(session.flush());
    EXPECT_TRUE(session.framesOf(kViewerStart).isEmpty());
}

// A stream stopped while the advanced audio controls show sets the slider after the sound's way:
// to the computer (0) when it plays on the system's output, to the room (1) when it goes to the
// hub. Without the controls nothing is asked of the slider.
TEST_F(MediaPath, AStoppedStreamSetsTheAudioSliderAfterTheSoundsWay)
{
    struct Row {
        const char* what;
        State state;
        bool controlsShown;
        QList<double> requested;
    };
    const std::vector<Row> rows = {
        {"system output", State::macSysDefault, true, {0.0}},
        {"to the room", State::macHUBDefault, true, {1.0}},
        {"controls hidden", State::macHUBDefault, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        session.hub.clearReceived();
        start(0);
        service->onSDPOffer(kOffer);
        ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
        service->streamingStarted();
        ASSERT_TRUE(service->isWebRTCStreaming);
        AudioManager::setLaunchValues(row.controlsShown, row.controlsShown);
        AudioManager::setAudioState(row.state);
        ASSERT_EQ(AudioManager::showAdvancedAudio(), row.controlsShown);

        QSignalSpy slider(service->notifier(), &ScreenSharingNotifier::audioSliderValueRequested);
        service->stopSharing(0, true);
        ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
        QList<double> requested;
        for (const QList<QVariant>& call : slider) {
            requested << call.at(0).toDouble();
        }
        EXPECT_EQ(requested, row.requested);
        EXPECT_EQ(AudioManager::currentState(), row.state);
        AudioManager::setLaunchValues(false, false);
        peer->take();
    }
}

}  // namespace
