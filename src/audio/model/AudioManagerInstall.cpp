// Installation of the audio components and the rule that shows the advanced audio controls.
#include "audio/model/AudioManager.h"

#include "audio/model/AudioManagerPrivate.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/SettingsInForce.h"
#include "platform/audio/Ace.h"

#include <atomic>
#include <mutex>

using audiomanager::boolText;
using audiomanager::trace;

namespace {

// Both stay false until setLaunchValues runs, so showAdvancedAudio is false before launch writes
// them.
std::atomic<bool> g_launchAVMode{false};
std::atomic<bool> g_launchEss{false};
std::mutex g_probeMutex;
// Guarded by g_probeMutex; empty until the connected screen sets it.
AudioManager::LayoutProbe g_layoutProbe;

// The layer's call with the manager's lines; the completion gets the outcome.
void runLayerCall(bool (*call)(std::optional<QString>&), const QString& failed, const QString& done,
                  const AudioManager::Completion& completion)
{
    std::optional<QString> error;
    // The error, not the boolean, decides the outcome; the boolean is only logged.
    const bool result = call(error);
    // A failing call carries an error, whatever it returned.
    if (error) {
        trace(failed + boolText(result) + QStringLiteral(" - ") + *error);
    } else {
        trace(done + boolText(result));
    }
    // Runs synchronously on the calling thread with true exactly when no error came back.
    if (completion) {
        completion(!error);
    }
}

}  // namespace

bool AudioManager::shouldInstallACE()
{
    return platform::audio::ACEGetInstallableVersion().has_value();
}

void AudioManager::installAce(const Completion& completion)
{
    // The installed version is only logged; it does not affect whether installation runs.
    if (const auto installed = platform::audio::ACEGetInstalledVersion()) {
        trace(QStringLiteral("ACE Installed version:") + *installed);
    }
    const auto installable = platform::audio::ACEGetInstallableVersion();
    // With nothing installable the layer is not called, and the completion reports success.
    if (!installable) {
        if (completion) {
            completion(true);
        }
        return;
    }
    trace(QStringLiteral("ACE Installable version: ") + *installable);
    runLayerCall(&platform::audio::ACEInstall, QStringLiteral("ACE Failed to install  "),
                 QStringLiteral("ACE Installed "), completion);
}

void AudioManager::uninstallAce(const Completion& completion)
{
    runLayerCall(&platform::audio::ACEUninstall, QStringLiteral("ACE Failed to uninstall  "),
                 QStringLiteral("ACE Uninstalled "), completion);
}

std::optional<double> AudioManager::firstDisplayImageViewOrigin()
{
    LayoutProbe probe;
    {
        std::lock_guard lock(g_probeMutex);
        // Copied under the lock and run outside it, so the probe runs without holding
        // g_probeMutex.
        probe = g_layoutProbe;
    }
    return probe ? probe() : std::nullopt;
}

bool AudioManager::showAdvancedAudio()
{
    const std::optional<double> origin = firstDisplayImageViewOrigin();
    // Unset when there is no connected screen or no display image view.
    const bool layoutAllows = !origin || *origin == 166.0;
    const bool ok = platform::settingsInForce::avMode() && launchAVMode() && launchEss();

    switch (currentState()) {
    case AudioState::macHUBDefault:
    case AudioState::macSysDefault:
        // The mac states skip the connection check.
        return ok && layoutAllows;
    case AudioState::none:
    case AudioState::windows: {
        const auto connection = ClientDataStream::currentInstance();
        // Needs a current connection with HUB WebRTC enabled; without a connection the result is
        // false.
        return ok && connection && connection->isHUBWebRTCEnabled() && layoutAllows;
    }
    }
    return false;
}

void AudioManager::setLaunchValues(bool launchAVMode, bool launchEss)
{
    g_launchAVMode.store(launchAVMode);
    g_launchEss.store(launchEss);
}

bool AudioManager::launchAVMode()
{
    return g_launchAVMode.load();
}

bool AudioManager::launchEss()
{
    return g_launchEss.load();
}

void AudioManager::setFirstDisplayImageViewOriginProbe(LayoutProbe probe)
{
    std::lock_guard lock(g_probeMutex);
    g_layoutProbe = std::move(probe);
}
