// The volume and mute of the output device the desktop's keys act on, watched on "hotkey_queue",
// and the mute operations.
#include "audio/model/AudioManager.h"

#include "audio/model/AudioManagerPrivate.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/TraceOutput.h"

#include <atomic>
#include <mutex>
#include <optional>

using namespace platform::audio;
using audiomanager::trace;
using P = AudioManager::PropHelper;

namespace {

const QString kQueueLabel = QStringLiteral("hotkey_queue");

std::mutex g_watchMutex;  // one installation or move of the listeners at a time
std::atomic<bool> g_watching{false};
std::atomic<quint32> g_watchedDevice{0};
quint64 g_volumeListener = 0;
quint64 g_muteListener = 0;
// Capture devices being made anew (WatchersHeld).
std::atomic<int> g_held{0};

// The output device the desktop's volume and mute keys act on: the default sink, which is the
// capture device while the routing has made it the default.
std::optional<quint32> keysOutputDevice()
{
    return audiomanager::systemDevice(P::defaultSink);
}

// A device's mute (mute: its output; muteInput: its input); nothing when it has none or it
// cannot be read.
std::optional<bool> muteOf(quint32 device, P property)
{
    const auto where = audiomanager::address(property);
    quint32 value = 0;
    if (!AudioObjects::hasProperty(device, where) || AudioObjects::getPropertyData(device, where, value) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    return value != 0;
}

// Delegates hear of changes on the main thread, in registration order.
template <typename Fn>
void tellDelegates(Fn fn)
{
    platform::MainQueue::async([delegates = AudioManager::delegates(), fn] {
        for (const auto& d : delegates) {
            fn(*d);
        }
    });
}

void volumeChanged()
{
    const quint32 device = g_watchedDevice.load();
    float volume = 0.5f;
    const OSStatus status = AudioObjects::getPropertyData(device, audiomanager::address(P::outputVolumeLevel), volume);
    if (status != kAudioHardwareNoError) {
        Message::debug(2, audiomanager::kClass,
                       QStringLiteral("Could not read the output volume of device %1: %2").arg(device).arg(status));
        return;
    }
    platform::TraceOutput::print(QString::number(volume));
    tellDelegates([volume](AudioManagerDelegate& d) { d.systemVolumeChanged(volume); });
    if (AudioManager::aceDeviceID() == 0) {
        return;
    }
    if (AudioManager::currentState() == AudioManager::AudioState::macHUBDefault) {
        // The room hears the capture sink's monitor, which carries the sink's own volume: while
        // the keys act on that sink, its input stays full, so that their volume counts once.
        const quint32 ace = AudioManager::aceDeviceID();
        AudioManager::setVolume(ace, P::inputVolumeLevel, device == ace ? 1.0f : volume);
    }
    float input = 0.0f;
    if (AudioObjects::getPropertyData(AudioManager::aceDeviceID(), audiomanager::address(P::inputVolumeLevel), input)
        == kAudioHardwareNoError) {
        trace(QStringLiteral("Updated ACE vol: ") + QString::number(input));
    }
}

void muteChanged()
{
    const auto muted = muteOf(g_watchedDevice.load(), P::mute);
    if (!muted) {
        return;
    }
    trace(QStringLiteral("muted: ") + audiomanager::boolText(*muted));
    tellDelegates([value = *muted](AudioManagerDelegate& d) { d.systemMuteToggled(value); });
    if (AudioManager::currentState() == AudioManager::AudioState::macHUBDefault) {
        AudioManager::applyMute(*muted, AudioManager::aceDeviceID(), P::muteInput);
    }
}

// Puts the volume and mute listeners on this device (the caller holds g_watchMutex).
void watchDevice(quint32 device)
{
    const auto queue = platform::SerialQueue::named(kQueueLabel);
    AudioObjects::removePropertyListener(g_volumeListener);
    AudioObjects::removePropertyListener(g_muteListener);
    g_watchedDevice.store(device);
    g_volumeListener = AudioObjects::addPropertyListener(device, audiomanager::address(P::outputVolumeLevel), queue,
                                                         &volumeChanged);
    g_muteListener = AudioObjects::addPropertyListener(device, audiomanager::address(P::mute), queue, &muteChanged);
}

// On "hotkey_queue": the keys act on another output device (the routing made the capture device
// the default, or the user picked another); the watchers follow it and report its volume and mute.
void outputDeviceChanged()
{
    if (g_held.load() > 0) {
        return;
    }
    const auto device = keysOutputDevice();
    if (!device || *device == g_watchedDevice.load()) {
        return;
    }
    {
        std::lock_guard lock(g_watchMutex);
        watchDevice(*device);
    }
    volumeChanged();
    muteChanged();
}

}  // namespace

audiomanager::WatchersHeld::WatchersHeld()
{
    ++g_held;
}

audiomanager::WatchersHeld::~WatchersHeld()
{
    if (--g_held == 0 && g_watching.load()) {
        platform::SerialQueue::named(kQueueLabel)->async(&outputDeviceChanged);
    }
}

bool AudioManager::watchingHotkeys()
{
    return g_watching.load();
}

void AudioManager::watchHotkeys()
{
    std::lock_guard lock(g_watchMutex);
    if (g_watching.load()) {
        return;
    }
    const auto device = keysOutputDevice();
    if (!device) {
        return;
    }
    watchDevice(*device);
    AudioObjects::addPropertyListener(kAudioObjectSystemObject, audiomanager::address(P::defaultSink),
                                      platform::SerialQueue::named(kQueueLabel), &outputDeviceChanged);
    g_watching.store(true);
}

std::optional<bool> AudioManager::getSystemMute()
{
    const auto device = getDefaultOutputDevice();
    if (!device) {
        trace(QStringLiteral("Could not get Default Device"));
        return std::nullopt;
    }
    return muteOf(*device, P::mute);
}

std::optional<bool> AudioManager::getACEMute()
{
    return muteOf(aceDeviceID(), P::muteInput);
}

void AudioManager::toggleSystemMute()
{
    if (!getDefaultOutputDevice()) {
        return;
    }
    const auto muted = getSystemMute();
    if (!muted) {
        return;
    }
    const auto device = getDefaultOutputDevice();
    if (!device) {
        trace(QStringLiteral("Could not get System Device to apply mute"));
        return;
    }
    applyMute(!*muted, *device, P::mute);
}

void AudioManager::toggleACEMute()
{
    const auto muted = getACEMute();
    if (!muted) {
        return;
    }
    applyMute(!*muted, aceDeviceID(), P::muteInput);
}

void AudioManager::updateGlobalMute(bool mute)
{
    if (currentState() != AudioState::windows) {
        return;
    }
    updateSystemMute(mute);
    updateACEMute(mute);
}

void AudioManager::updateSystemMute(bool mute)
{
    const auto device = getDefaultOutputDevice();
    if (!device) {
        trace(QStringLiteral("Could not get System Device to apply mute"));
        return;
    }
    applyMute(mute, *device, P::mute);
}

void AudioManager::updateACEMute(bool mute)
{
    applyMute(mute, aceDeviceID(), P::muteInput);
}
