// The routing state machine and the capture devices against a real PulseAudio server.
#include "audio/model/AudioManager.h"
#include "audio/model/AudioTestSupport.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using audiotest::linesMatch;
using State = AudioManager::AudioState;

namespace {

const QString kAce = QStringLiteral("zorvoplexa_ace");
const QString kAceInput = QStringLiteral("zorvoplexa_ace.input");

class AudioRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = testsupport::PulseAudioServer::shared();
        if (!pulse) {
            ZP_SKIP_OR_FAIL("PulseAudio cannot run here");
        }
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        AudioManager::setDelegates({});
        AudioManager::setLaunchValues(true, false);
        pulse->reset();
        trace.take();
    }
    void TearDown() override
    {
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        AudioManager::setDelegates({});
    }

    int aceSinkModules() const
    {
        return static_cast<int>(pulse->modules(QStringLiteral("module-null-sink")).filter(QStringLiteral("sink_name=") + kAce).size());
    }
    int loopbacks() const { return static_cast<int>(pulse->modules(QStringLiteral("module-loopback")).size()); }

    testsupport::PulseAudioServer* pulse = nullptr;
    audiotest::TraceRecorder trace;
};

struct Step {
    QString what;
    std::function<void()> action;
    QStringList lines;              // whole-line patterns, in order
    std::function<void()> check;    // facts of the server afterwards
};

TEST_F(AudioRouting, StatesCreateRouteAndMuteTheCaptureDevice)
{
    audiotest::Listeners heard;
    const QString id = QStringLiteral("AudioManager :: ACE device ID: \\d+");
    const std::vector<Step> steps = {
        {"none at start only says so", [] { AudioManager::setAudioState(State::none); },
         {"AudioManager :: Already in state none"}, [&] { EXPECT_EQ(aceSinkModules(), 0); }},
        {"no device before start", [] { EXPECT_EQ(AudioManager::aceDeviceID(), 0u); }, {}, {}},
        {"toggling the capture mute before start", [] { AudioManager::toggleACEMute(); }, {},
         [&] { EXPECT_EQ(aceSinkModules(), 0); }},
        {"startACE without ess chooses windows", [] { AudioManager::startACE(); },
         {"AudioManager :: Configure for Windows", "AudioManager :: ACE started zorvoplexa_ace"},
         [&] {
             EXPECT_EQ(AudioManager::currentState(), State::windows);
             EXPECT_EQ(pulse->defaultSink(), kAce);
             EXPECT_EQ(loopbacks(), 1);
             EXPECT_FALSE(pulse->sourceMute(kAceInput));
         }},
        {"windows again after a reset keeps the device",
         [] {
             AudioManager::resetCurrentState();
             AudioManager::setAudioState(State::windows);
         },
         {"AudioManager :: Configure for Windows", "AudioManager :: ACE Already started"},
         [&] { EXPECT_EQ(aceSinkModules(), 1); }},
        // The device ID is looked up (and logged) once for each delegate that takes it, and once
        // for the mute.
        {"HUB recreates the device with the mute option",
         [&] {
             AudioManager::registerDelegate(heard.make("first"));
             AudioManager::registerDelegate(heard.make("without restartedAce", false));
             AudioManager::registerDelegate(heard.make("second"));
             AudioManager::setAudioState(State::macHUBDefault);
         },
         {"AudioManager :: Configure for HUB", "AudioManager :: ACE started zorvoplexa_ace", id, id, id},
         [&] {
             EXPECT_EQ(aceSinkModules(), 1);
             EXPECT_EQ(loopbacks(), 0);
             EXPECT_EQ(pulse->defaultSink(), kAce);
             EXPECT_FALSE(pulse->sourceMute(kAceInput));
             EXPECT_TRUE(AudioManager::watchingHotkeys());
             const QString device = QString::number(AudioManager::aceDeviceID());
             EXPECT_EQ(heard.of("willRestart"), (QStringList{"first:0", "without restartedAce:0", "second:0"}));
             EXPECT_EQ(heard.of("restarted"), (QStringList{"first:" + device, "second:" + device}));
             // A muted output for the next step to unmute; a mute key mutes the capture too.
             pulse->pactl({"set-sink-mute", "test_out", "1"});
             pulse->pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"});
             ASSERT_TRUE(testsupport::waitUntil([&] { return pulse->sourceMute(kAceInput); }));
             trace.take();
             heard.clear();
         }},
        {"Sys recreates it without the option, unmutes the output and mutes the capture",
         [&] { AudioManager::setAudioState(State::macSysDefault); },
         {"AudioManager :: Configure for Sys", "AudioManager :: ACE started zorvoplexa_ace", id, id, id},
         [&] {
             EXPECT_EQ(heard.of("willRestart"), (QStringList{"first:0", "without restartedAce:0", "second:0"}));
             EXPECT_EQ(heard.of("restarted").size(), 2);
             EXPECT_EQ(aceSinkModules(), 1);
             EXPECT_EQ(loopbacks(), 1);
             EXPECT_FALSE(pulse->sinkMute("test_out"));
             EXPECT_TRUE(pulse->sourceMute(kAceInput));
         }},
        {"startACE re-applies the current state", [] { AudioManager::startACE(); },
         {"AudioManager :: Already in state macSysDefault"}, {}},
        {"startACE with ess after a reset chooses HUB",
         [] {
             AudioManager::setDelegates({});
             AudioManager::resetCurrentState();
             AudioManager::setLaunchValues(true, true);
             AudioManager::startACE();
         },
         {"AudioManager :: Configure for HUB", "AudioManager :: ACE started zorvoplexa_ace", id},
         [&] { EXPECT_EQ(AudioManager::currentState(), State::macHUBDefault); }},
        {"the application device is made once",
         [] {
             const quint32 first = AudioManager::aceDummyDeviceID();
             EXPECT_NE(first, 0u);
             EXPECT_EQ(AudioManager::aceDummyDeviceID(), first);
         },
         {"AudioManager :: ACE Dummy Started zorvoplexa_dummy", "AudioManager :: ACE Dummy device ID: \\d+",
          "AudioManager :: ACE Dummy Already started", "AudioManager :: ACE Dummy device ID: \\d+"},
         [&] { EXPECT_EQ(pulse->modules("module-null-sink").filter("sink_name=zorvoplexa_dummy").size(), 1); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what.toStdString());
        step.action();
        // The watchers report the changes of what they watch on their own queue: not part of the step.
        const QStringList lines = trace.takeExceptWatchers();
        EXPECT_TRUE(linesMatch(lines, step.lines)) << lines.join('\n').toStdString();
        if (step.check) {
            step.check();
        }
    }

    // A clean stop removes everything and gives the default back.
    AudioManager::shutdown();
    EXPECT_EQ(aceSinkModules(), 0);
    EXPECT_EQ(pulse->defaultSink(), QStringLiteral("test_out"));
    EXPECT_TRUE(pulse->modules("module-remap-source").isEmpty());
}

// The desktop's volume and mute keys act on the default sink, which the routing makes the capture
// sink: the watchers follow that sink, and a user who picks another output device.
TEST_F(AudioRouting, WatchersFollowTheSinkTheKeysActOn)
{
    audiotest::Listeners heard;
    AudioManager::registerDelegate(heard.make("first"));
    AudioManager::registerDelegate(heard.make("second"));
    AudioManager::setLaunchValues(true, true);
    AudioManager::startACE();
    ASSERT_EQ(AudioManager::currentState(), State::macHUBDefault);
    // The user's output, which the keys no longer reach, is quiet and muted while the routing
    // makes the capture device anew (leaving HUB and coming back): the watchers stay with the
    // capture sink and never report that output. Nothing is installed twice.
    pulse->pactl({"set-sink-volume", "test_out", "20%"});
    pulse->pactl({"set-sink-mute", "test_out", "1"});
    AudioManager::setAudioState(State::macSysDefault);
    pulse->pactl({"set-sink-mute", "test_out", "1"});  // Sys unmuted it
    AudioManager::setAudioState(State::macHUBDefault);
    ASSERT_TRUE(AudioManager::watchingHotkeys());
    pulse->pactl({"set-sink-mute", "test_out", "0"});
    trace.take();

    // The latest reports of a kind, as the watchers report on their own queue what they found
    // when the routing changed.
    const auto reported = [&](const QString& event, const QStringList& expected) {
        return testsupport::waitUntil([&] {
            const QStringList all = heard.of(event);
            return all.size() >= expected.size() && all.mid(all.size() - expected.size()) == expected;
        });
    };
    const auto key = [&](const QString& what, const QString& value) {
        pulse->pactl({what, "@DEFAULT_SINK@", value});
    };

    // HUB: the keys act on the capture sink, whose monitor the room hears: the delegates hear on
    // the main thread, the capture input keeps its full volume (the room hears the keys' volume
    // once), and a mute key mutes the capture input, whose mute the mute button shows.
    ASSERT_EQ(pulse->defaultSink(), kAce);
    key("set-sink-volume", "30%");
    ASSERT_TRUE(reported("volume", {"first:0.3", "second:0.3"}));
    for (const auto& e : heard.events()) {
        EXPECT_TRUE(e.onMainThread) << e.event.toStdString();
    }
    EXPECT_FALSE(heard.of("volume").contains("first:0.2")) << heard.of("volume").join(' ').toStdString();
    EXPECT_FALSE(heard.of("mute").contains("first:1")) << heard.of("mute").join(' ').toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return trace.contains("AudioManager :: Updated ACE vol: 1"); }));
    EXPECT_EQ(pulse->sourceVolume(kAceInput), 1.0);
    key("set-sink-mute", "1");
    ASSERT_TRUE(reported("mute", {"first:1", "second:1"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return pulse->sourceMute(kAceInput); }));
    EXPECT_EQ(AudioManager::getACEMute(), true);
    key("set-sink-mute", "0");
    ASSERT_TRUE(reported("mute", {"first:0", "second:0"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pulse->sourceMute(kAceInput); }));
    // HUB or Sys: the global mute is not theirs.
    AudioManager::updateGlobalMute(true);
    EXPECT_FALSE(pulse->sinkMute("test_out"));

    // Sys: the delegates are told, the capture device keeps its own volume.
    AudioManager::setAudioState(State::macSysDefault);
    trace.take();
    key("set-sink-volume", "50%");
    ASSERT_TRUE(reported("volume", {"first:0.5", "second:0.5"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return trace.contains("AudioManager :: Updated ACE vol: 1"); }));
    EXPECT_EQ(pulse->sourceVolume(kAceInput), 1.0);

    // Another output device: the watchers move to it and report it.
    pulse->pactl({"load-module", "module-null-sink", "sink_name=test_out2"});
    pulse->pactl({"set-sink-volume", "test_out2", "40%"});
    pulse->pactl({"set-default-sink", "test_out2"});
    ASSERT_TRUE(reported("volume", {"first:0.4", "second:0.4"}));
    pulse->pactl({"set-sink-volume", "test_out", "20%"});
    pulse->pactl({"set-sink-volume", "test_out2", "45%"});
    ASSERT_TRUE(reported("volume", {"first:0.45", "second:0.45"}));
    EXPECT_FALSE(heard.of("volume").contains("first:0.2"));

    // windows: the global mute mutes the user's output and the capture input.
    AudioManager::resetCurrentState();
    AudioManager::setAudioState(State::windows);
    AudioManager::updateGlobalMute(true);
    EXPECT_TRUE(pulse->sinkMute("test_out2"));
    EXPECT_TRUE(pulse->sourceMute(kAceInput));
    // The capture mute toggles.
    AudioManager::toggleACEMute();
    EXPECT_FALSE(pulse->sourceMute(kAceInput));
    AudioManager::toggleACEMute();
    EXPECT_TRUE(pulse->sourceMute(kAceInput));
}

}  // namespace
