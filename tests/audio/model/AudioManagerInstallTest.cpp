// Installation through the audio-capture layer (scripted) and the advanced audio rule.
#include "audio/model/AudioManager.h"
#include "audio/model/AudioTestSupport.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/UserDefaults.h"
#include "platform/audio/Ace.h"
#include "session/AuthResponse.h"
#include "session/ServerConfiguration.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using platform::audio::AceFramework;
using State = AudioManager::AudioState;

// A layer that answers as scripted and makes devices without a sound server.
class ScriptedAce : public AceFramework {
public:
    // The two version getters return these as they stand; an empty optional stands for no
    // installed or no installable version.
    std::optional<QString> installed;
    std::optional<QString> installable;
    // install and uninstall both return result and write error into their out-parameter, so a row
    // can pair a true result with an error.
    bool result = true;
    std::optional<QString> error;
    // Counts install calls only, not uninstall; each row sets it back to 0 before calling
    // installAce.
    int installCalls = 0;

    std::optional<QString> getInstalledVersion() override { return installed; }
    std::optional<QString> getInstallableVersion() override { return installable; }
    bool install(std::optional<QString>& e) override
    {
        ++installCalls;
        e = error;
        return result;
    }
    bool uninstall(std::optional<QString>& e) override
    {
        e = error;
        return result;
    }
    // Device creation always returns a fixed name and leaves the error out-parameter untouched, so
    // no sound server is needed.
    std::optional<QString> createSystemDevice(const std::optional<QVariantMap>&, std::optional<QString>&) override
    {
        return QStringLiteral("scripted");
    }
    std::optional<QString> createApplicationDevice(const QString&, const std::optional<QVariantMap>&,
                                                   std::optional<QString>&) override
    {
        return QStringLiteral("scripted-app");
    }
    void deleteDevice(const QString&) override {}
    void deleteAllDevices() override {}
};

class AudioInstall : public ::testing::Test {
protected:
    // The scripted layer becomes the AceFramework instance after the logger and defaults are
    // reset. trace.take() drops lines logged during setup, so each test compares only its own
    // lines.
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        AceFramework::setInstance(layer);
        AudioManager::resetCurrentState();
        trace.take();
    }
    // Clears the global state these tests set (the manager's state, the image-view probe, the
    // layer instance and the hub connection singleton), so the next test starts without them.
    void TearDown() override
    {
        AudioManager::shutdown();
        AudioManager::resetCurrentState();
        AudioManager::setFirstDisplayImageViewOriginProbe({});
        AceFramework::setInstance(nullptr);
        ClientDataStream::destroy();
    }
    std::shared_ptr<ScriptedAce> layer = std::make_shared<ScriptedAce>();
    audiotest::TraceRecorder trace;
};

TEST_F(AudioInstall, OutcomeFollowsTheLayersError)
{
    struct Row {
        const char* what;
        std::optional<QString> installed, installable;
        bool result;
        std::optional<QString> error;
        bool expected;
        QStringList lines;
    };
    const std::vector<Row> rows = {
        {"nothing installable", "pulseaudio 16.1", std::nullopt, true, std::nullopt, true,
         {"AudioManager :: ACE Installed version:pulseaudio 16.1"}},
        {"nothing installed nor installable", std::nullopt, std::nullopt, true, std::nullopt, true, {}},
        {"installed", std::nullopt, "2.0", true, std::nullopt, true,
         {"AudioManager :: ACE Installable version: 2.0", "AudioManager :: ACE Installed true"}},
        {"true with an error fails", std::nullopt, "2.0", true, "boom", false,
         {"AudioManager :: ACE Installable version: 2.0", "AudioManager :: ACE Failed to install  true - boom"}},
        {"false with an error fails", "1.0", "2.0", false, "boom", false,
         {"AudioManager :: ACE Installed version:1.0", "AudioManager :: ACE Installable version: 2.0",
          "AudioManager :: ACE Failed to install  false - boom"}},
    };
    // For each row, shouldInstallACE follows whether a version is installable and installAce
    // reports exactly one outcome. The layer's install runs only when something is installable. An
    // error makes the outcome false even when install returns true, as in the row "true with an
    // error fails".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        layer->installed = row.installed;
        layer->installable = row.installable;
        layer->result = row.result;
        layer->error = row.error;
        layer->installCalls = 0;
        EXPECT_EQ(AudioManager::shouldInstallACE(), row.installable.has_value());
        std::vector<bool> outcomes;
        AudioManager::installAce([&](bool ok) { outcomes.push_back(ok); });
        EXPECT_EQ(outcomes, std::vector<bool>{row.expected});
        EXPECT_EQ(layer->installCalls, row.installable ? 1 : 0);
        // The installed version is logged only when present; the row with nothing installed nor
        // installable expects no lines at all.
        EXPECT_EQ(trace.take(), row.lines);
    }

    // Uninstall follows the same rule: with result true, the error busy gives false, and clearing
    // the error gives true.
    layer->result = true;
    layer->error = "busy";
    std::vector<bool> outcomes;
    AudioManager::uninstallAce([&](bool ok) { outcomes.push_back(ok); });
    layer->error.reset();
    AudioManager::uninstallAce([&](bool ok) { outcomes.push_back(ok); });
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_EQ(trace.take(), (QStringList{"AudioManager :: ACE Failed to uninstall  true - busy",
                                         "AudioManager :: ACE Uninstalled true"}));
}

TEST_F(AudioInstall, AdvancedAudioRule)
{
    struct Row {
        const char* what;
        bool avModeNow, launchAVMode, launchEss;
        State state;
        std::optional<double> firstImageViewY;  // bottom-left coordinates; empty: no connected screen
        qint64 streamSupported;                 // -2: no hub connection
        bool profileAllows;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"first launch: AVMode absent when read", true, false, true, State::macHUBDefault, {}, 2, true, false},
        {"ess false", true, true, false, State::macHUBDefault, {}, 2, true, false},
        {"AVMode off now", false, true, true, State::macHUBDefault, {}, 2, true, false},
        {"HUB without a connected screen, hub not asked", true, true, true, State::macHUBDefault, {}, -2, false, true},
        {"Sys without a connected screen", true, true, true, State::macSysDefault, {}, -2, false, true},
        {"first image view at 166.5", true, true, true, State::macHUBDefault, 166.5, 2, true, false},
        {"first image view at 166.0", true, true, true, State::macHUBDefault, 166.0, 2, true, true},
        {"windows, hub without the stream bit", true, true, true, State::windows, {}, 1, true, false},
        {"windows, profile without streaming", true, true, true, State::windows, {}, 2, false, false},
        {"windows, hub and profile allow", true, true, true, State::windows, 166.0, 3, true, true},
        {"none, no hub connection", true, true, true, State::none, {}, -2, true, false},
        {"none, hub and profile allow", true, true, true, State::none, {}, 2, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // AVMode now and the launch values are set apart: the first row has AVMode true now but
        // false at launch, and still expects false.
        platform::UserDefaults::standard().setValue("AVMode", row.avModeNow);
        AudioManager::setLaunchValues(row.launchAVMode, row.launchEss);
        // Only rows whose state is not none call setAudioState, so none rows test the state left
        // by the reset.
        AudioManager::resetCurrentState();
        if (row.state != State::none) {
            AudioManager::setAudioState(row.state);
        }
        const auto y = row.firstImageViewY;
        // The probe copies the row's y, so it stays valid after the row goes out of scope; empty
        // stands for no connected screen.
        AudioManager::setFirstDisplayImageViewOriginProbe([y] { return y; });
        // Destroying the singleton first lets rows with -2 run without a hub connection; other
        // rows get a new connection carrying the row's stream value and profile flag.
        ClientDataStream::destroy();
        if (row.streamSupported != -2) {
            const auto connection = ClientDataStream::getInstance();
            AuthResponse auth;
            auth.streamSupported = row.streamSupported;
            connection->setAuthResponse(auth);
            auto profile = std::make_shared<ServerConfiguration>();
            profile->audioVideoStreamingSupport = row.profileAllows;
            connection->setServerConfig(profile);
        }
        // By the table, mac states with no connected screen give true even with the profile off,
        // and a y of 166.0 gives true while 166.5 gives false. windows and none need both the hub
        // value (1 fails, 2 and 3 pass) and the profile.
        EXPECT_EQ(AudioManager::showAdvancedAudio(), row.expected);
    }
}

}  // namespace
