#include "audio/model/AudioManager.h"

#include "logging/Message.h"
#include "platform/TraceOutput.h"
#include "platform/audio/Ace.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

const QString kClass = QStringLiteral("AudioManager");

std::atomic<AudioManager::AudioState> g_state{AudioManager::AudioState::none};
std::atomic<bool> g_launchAVMode{false};
std::atomic<bool> g_launchEss{false};

std::mutex g_mutex;  // guards the members below
std::shared_ptr<const AudioManager::DelegateList> g_delegates = std::make_shared<AudioManager::DelegateList>();
std::optional<QString> g_systemUID;
std::optional<QString> g_appUID;
AudioManager::LayoutProbe g_layoutProbe;

void trace(const QString& text)
{
    platform::TraceOutput::print(QStringLiteral("AudioManager :: ") + text);
}

}  // namespace

AudioManager::AudioState AudioManager::currentState()
{
    return g_state.load();
}

QString AudioManager::stateName(AudioState state)
{
    switch (state) {
    case AudioState::none: return QStringLiteral("none");
    case AudioState::windows: return QStringLiteral("windows");
    case AudioState::macHUBDefault: return QStringLiteral("macHUBDefault");
    case AudioState::macSysDefault: return QStringLiteral("macSysDefault");
    }
    return QString();
}

void AudioManager::setAudioState(AudioState state)
{
    if (state == g_state.load()) {
        trace(QStringLiteral("Already in state ") + stateName(state));
        return;
    }
    g_state.store(state);
}

void AudioManager::resetCurrentState()
{
    g_state.store(AudioState::none);
}

void AudioManager::startACE() {}
void AudioManager::startACE(bool) {}
void AudioManager::restartACE(bool) {}
void AudioManager::startACEDummy() {}
quint32 AudioManager::aceDeviceID() { return 0; }
quint32 AudioManager::aceDummyDeviceID() { return 0; }

std::optional<QString> AudioManager::systemUID()
{
    std::lock_guard lock(g_mutex);
    return g_systemUID;
}

void AudioManager::setSystemUID(const std::optional<QString>& uid)
{
    std::lock_guard lock(g_mutex);
    g_systemUID = uid;
}

std::optional<QString> AudioManager::appUID()
{
    std::lock_guard lock(g_mutex);
    return g_appUID;
}

void AudioManager::setAppUID(const std::optional<QString>& uid)
{
    std::lock_guard lock(g_mutex);
    g_appUID = uid;
}

quint32 AudioManager::getDefaultInput() { return 0; }
quint32 AudioManager::getDefaultOutput() { return 0; }
std::optional<quint32> AudioManager::getDefaultOutputDevice() { return std::nullopt; }
void AudioManager::specifyDefaultInput() {}
void AudioManager::specifyDefaultOutput() {}
void AudioManager::specifyDummyDefaultOutput() {}
void AudioManager::applyMute(bool, quint32, PropHelper) {}
void AudioManager::setVolume(quint32, PropHelper, float) {}

void AudioManager::registerDelegate(const DelegatePtr& delegate)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    if (!delegate) {
        return;
    }
    if (checkForDelegate(delegate.get())) {
        Message::debug(2, kClass, QStringLiteral("Attempting to add a second instance of the same delegate"));
        return;
    }
    std::lock_guard lock(g_mutex);
    auto next = std::make_shared<DelegateList>(*g_delegates);
    next->push_back(delegate);
    g_delegates = std::move(next);
}

void AudioManager::registerDelegate(const DelegatePtr& delegate, const QString& name)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    Message::debug(0, kClass, QStringLiteral("RegisterDelegate(): Registering ") + name);
    registerDelegate(delegate);
}

void AudioManager::unregisterDelegate(const AudioManagerDelegate* delegate)
{
    Message::stackTrace(kClass, QStringLiteral("unregisterDelegate"));
    DelegatePtr released;
    std::lock_guard lock(g_mutex);
    auto next = std::make_shared<DelegateList>(*g_delegates);
    const auto it = std::find_if(next->begin(), next->end(), [delegate](const DelegatePtr& d) { return d.get() == delegate; });
    if (it != next->end()) {
        released = *it;
        next->erase(it);
        g_delegates = std::move(next);
    }
}

bool AudioManager::checkForDelegate(const AudioManagerDelegate* delegate)
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    const auto list = delegates();
    return std::any_of(list.begin(), list.end(), [delegate](const DelegatePtr& d) { return d.get() == delegate; });
}

AudioManager::DelegateList AudioManager::delegates()
{
    std::lock_guard lock(g_mutex);
    return *g_delegates;
}

void AudioManager::setDelegates(const DelegateList& delegates)
{
    auto next = std::make_shared<DelegateList>(delegates);
    std::lock_guard lock(g_mutex);
    g_delegates = std::move(next);
}

bool AudioManager::watchingHotkeys() { return false; }
void AudioManager::watchHotkeys() {}
void AudioManager::toggleSystemMute() {}
void AudioManager::toggleACEMute() {}
void AudioManager::updateGlobalMute(bool) {}
void AudioManager::updateSystemMute(bool) {}
void AudioManager::updateACEMute(bool) {}
std::optional<bool> AudioManager::getSystemMute() { return std::nullopt; }
std::optional<bool> AudioManager::getACEMute() { return std::nullopt; }

bool AudioManager::shouldInstallACE()
{
    return platform::audio::ACEGetInstallableVersion().has_value();
}

void AudioManager::installAce(const Completion& completion)
{
    if (completion) {
        completion(true);
    }
}

void AudioManager::installAceThenQuit(const Completion& completion)
{
    installAce(completion);
}

void AudioManager::uninstallAce(const Completion& completion)
{
    if (completion) {
        completion(true);
    }
}

bool AudioManager::showAdvancedAudio()
{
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
    std::lock_guard lock(g_mutex);
    g_layoutProbe = std::move(probe);
}

void AudioManager::shutdown() {}
