/*
 * Keeps the audio routing state in an atomic and the capture devices' UIDs and the delegate list
 * in a never-destroyed, mutex-guarded Members block, so other threads can read them. setAudioState
 * is the driver: the two mac states delete and recreate the system capture device through
 * restartACE, then set mutes, and macHUBDefault also starts the volume and mute watchers. windows
 * only creates the device if it is missing. Devices are reached through AudioObjects, with
 * address() mapping each PropHelper to its property address. The first device created hooks
 * shutdown to application quit, so both devices are deleted on a normal exit.
 */
#include "audio/model/AudioManager.h"

#include "audio/model/AudioManagerPrivate.h"
#include "logging/Message.h"
#include "platform/TraceOutput.h"
#include "platform/audio/Ace.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace platform::audio;
using audiomanager::kClass;
using audiomanager::trace;

namespace {

// A fixed identifier of the application, for the application device.
const QString kBundleIdentifier = QStringLiteral("com.zorvo.plexa");

// Starts at none. Written only by setAudioState and resetCurrentState.
std::atomic<AudioManager::AudioState> g_state{AudioManager::AudioState::none};

struct Members {
    std::mutex mutex;  // guards the members below
    // Copy-on-write: a change publishes a new list, so readers on other threads walk a snapshot.
    std::shared_ptr<const AudioManager::DelegateList> delegates = std::make_shared<AudioManager::DelegateList>();
    // Set only after ACECreateSystemDevice succeeds and cleared by restartACE and shutdown. While
    // it holds a UID, startACE(bool) creates nothing.
    std::optional<QString> systemUID;
    std::optional<QString> appUID;
};
// Never destroyed: the watchers' queue may read them while the process exits.
Members& members()
{
    static auto* state = new Members;
    return *state;
}

// Gives the text for trace lines, where an empty optional shows as "nil".
QString optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}

// Devices made by this run are removed when the application quits normally.
void removeDevicesAtQuit()
{
    // The lambda runs once per process, even if no QCoreApplication exists yet. In that case the
    // hook is never installed on a later call, and devices are left for the caller to remove.
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // A direct connection runs shutdown synchronously while aboutToQuit is being emitted,
            // before the event loop ends.
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { AudioManager::shutdown(); },
                             Qt::DirectConnection);
        }
    });
}

// The Core Audio-style ID of a device UID; 0 with the status line when it cannot be found.
quint32 deviceIDForUID(const std::optional<QString>& uid, const QString& what)
{
    // An empty UID gives 0 without a trace line, so a device that was never created logs nothing.
    if (!uid) {
        return 0;
    }
    // The translation carries the UID in and the device ID out through the same property read.
    AudioValueTranslation translation;
    translation.input = *uid;
    const OSStatus status = AudioObjects::getPropertyData(
        kAudioObjectSystemObject, audiomanager::address(AudioManager::PropHelper::deviceForUID), translation);
    if (status != kAudioHardwareNoError) {
        trace(QStringLiteral("Failed to determine ") + what + QStringLiteral(" device ID error: ") + QString::number(status));
        return 0;
    }
    trace(what + QStringLiteral(" device ID: ") + QString::number(translation.output));
    return translation.output;
}

quint32 readDefaultDevice(AudioManager::PropHelper property, const QString& kind)
{
    quint32 device = 0;
    const OSStatus status =
        AudioObjects::getPropertyData(kAudioObjectSystemObject, audiomanager::address(property), device);
    if (status == kAudioHardwareNoError) {
        trace(QStringLiteral("The default ") + kind + QStringLiteral(" device is ") + QString::number(device));
    } else {
        trace(QStringLiteral("Failed to get default ") + kind + QStringLiteral(" device : ") + QString::number(status));
        // Reset so a failed read never returns whatever the call may have left in device.
        device = 0;
    }
    return device;
}

// Makes a capture device the default output, with the lines of the two specify operations.
void specifyOutput(quint32 device)
{
    const OSStatus status = AudioObjects::setPropertyData(
        kAudioObjectSystemObject, audiomanager::address(AudioManager::PropHelper::defaultOutput), device);
    if (status != kAudioHardwareNoError) {
        trace(QStringLiteral("Failed to set default output device : ") + QString::number(status));
    } else {
        trace(QStringLiteral("Set the default output device ") + QString::number(device));
        // Reads the default back only to print what the system now reports, which may differ from
        // the requested device.
        const auto now = AudioManager::getDefaultOutputDevice();
        platform::TraceOutput::print(now ? QString::number(*now) : QStringLiteral("nil"));
    }
    // Runs whether or not the set succeeded, purely to log the current default input.
    AudioManager::getDefaultInput();
}

}  // namespace

namespace audiomanager {

void trace(const QString& text)
{
    platform::TraceOutput::print(QStringLiteral("AudioManager :: ") + text);
}

// Device-level properties (mute, volume) use output or input scope on a device. The hardware
// properties use global scope on the system object. Every address uses element 0.
AudioObjectPropertyAddress address(AudioManager::PropHelper property)
{
    using P = AudioManager::PropHelper;
    switch (property) {
    case P::deviceForUID: return {kAudioHardwarePropertyDeviceForUID, kAudioObjectPropertyScopeGlobal, 0};
    case P::defaultOutput: return {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0};
    case P::mute: return {kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0};
    case P::muteInput: return {kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 0};
    case P::defaultInput: return {kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal, 0};
    case P::outputVolumeLevel: return {kAudioDevicePropertyVirtualMainVolume, kAudioObjectPropertyScopeOutput, 0};
    case P::inputVolumeLevel: return {kAudioDevicePropertyVirtualMainVolume, kAudioObjectPropertyScopeInput, 0};
    case P::defaultSink: return {kAudioHardwarePropertyDefaultSinkDevice, kAudioObjectPropertyScopeGlobal, 0};
    }
    // Reached only for a value outside the enum; the default-constructed address then fails any
    // lookup.
    return {};
}

// Unlike readDefaultDevice, which returns 0 on failure, this reports failure as an empty optional.
// Callers can therefore tell "no device" from device 0.
std::optional<quint32> systemDevice(AudioManager::PropHelper property)
{
    quint32 device = 0;
    const OSStatus status = AudioObjects::getPropertyData(kAudioObjectSystemObject, address(property), device);
    if (status != kAudioHardwareNoError) {
        trace(QStringLiteral("Failed to get device ID : ") + QString::number(status));
        return std::nullopt;
    }
    return device;
}

}  // namespace audiomanager

// ---- routing state ----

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
    // Repeating the current state does no device work. For example, a second
    // setAudioState(macHUBDefault) only logs "Already in state macHUBDefault" and does not
    // recreate the capture device.
    if (state == g_state.load()) {
        trace(QStringLiteral("Already in state ") + stateName(state));
        return;
    }
    // Stored first: delegates called during the work below already see the new state.
    g_state.store(state);
    switch (state) {
    // Only the stored state changes; the devices are left as they are.
    case AudioState::none:
        break;
    case AudioState::macHUBDefault:
        trace(QStringLiteral("Configure for HUB"));
        // The device is recreated muted, then its input is unmuted. watchHotkeys returns at once
        // if the watchers already run.
        restartACE(true);
        applyMute(false, aceDeviceID(), PropHelper::muteInput);
        watchHotkeys();
        break;
    case AudioState::macSysDefault: {
        trace(QStringLiteral("Configure for Sys"));
        // The device is recreated unmuted. The user's output is unmuted and the capture device's
        // input is muted instead.
        restartACE(false);
        const auto output = getDefaultOutputDevice();
        if (!output) {
            trace(QStringLiteral("Could not get System Device to apply mute"));
        } else {
            applyMute(false, *output, PropHelper::mute);
        }
        applyMute(true, aceDeviceID(), PropHelper::muteInput);
        break;
    }
    case AudioState::windows:
        trace(QStringLiteral("Configure for Windows"));
        // No restart: if a system device already exists it is kept, whatever its mute.
        startACE(false);
        break;
    }
}

void AudioManager::resetCurrentState()
{
    g_state.store(AudioState::none);
}

// ---- capture devices ----

void AudioManager::startACE()
{
    // With a state already set, setAudioState hits its same-state guard and only logs. From none,
    // launchEss picks the state: true gives macHUBDefault, false gives windows.
    const AudioState state = g_state.load();
    if (state != AudioState::none) {
        setAudioState(state);
    } else {
        setAudioState(launchEss() ? AudioState::macHUBDefault : AudioState::windows);
    }
}

void AudioManager::startACE(bool mute)
{
    // An existing device is kept even when mute differs; restartACE clears the UID first so a new
    // mute takes effect.
    if (systemUID()) {
        trace(QStringLiteral("ACE Already started"));
        return;
    }
    std::optional<QVariantMap> options;
    if (mute) {
        // The option map is only passed when muting; unmuted creation passes no options.
        options = QVariantMap{{kAceDeviceOptionMute, true}};
    }
    std::optional<QString> error;
    const auto uid = ACECreateSystemDevice(options, error);
    // Failure is judged by the error alone. No UID is stored, so the next call tries again.
    if (error) {
        trace(QStringLiteral("ACE Failed to start ") + *error);
        return;
    }
    setSystemUID(uid);
    trace(QStringLiteral("ACE started ") + optionalText(uid));
    removeDevicesAtQuit();
}

void AudioManager::restartACE(bool mute)
{
    // One snapshot serves both notifications. A delegate registered during the restart hears
    // neither; one unregistered meanwhile still hears both.
    const DelegateList listeners = delegates();
    for (const auto& d : listeners) {
        d->willRestartAce();
    }
    {
        // The guard spans the delete and the create, and ends before restartedAce is sent.
        const audiomanager::WatchersHeld held;
        if (const auto uid = systemUID()) {
            ACEDeleteDevice(*uid);
            // Cleared before startACE so its already-started check does not skip creating the new
            // device.
            setSystemUID(std::nullopt);
        }
        startACE(mute);
    }
    for (const auto& d : listeners) {
        if (d->implementsRestartedAce()) {
            // Gets 0 when startACE failed above.
            d->restartedAce(aceDeviceID());
        }
    }
}

void AudioManager::startACEDummy()
{
    if (appUID()) {
        trace(QStringLiteral("ACE Dummy Already started"));
        return;
    }
    std::optional<QString> error;
    // Passes no options; an existing app UID stops this before the call.
    const auto uid = ACECreateApplicationDevice(kBundleIdentifier, std::nullopt, error);
    if (error) {
        trace(QStringLiteral("ACE Dummy Failed to start ") + *error);
        return;
    }
    setAppUID(uid);
    trace(QStringLiteral("ACE Dummy Started ") + optionalText(uid));
    removeDevicesAtQuit();
}

quint32 AudioManager::aceDeviceID()
{
    // Does not create anything: gives 0 when no system device exists or the lookup fails.
    return deviceIDForUID(systemUID(), QStringLiteral("ACE"));
}

quint32 AudioManager::aceDummyDeviceID()
{
    // Creates the application device if needed, so reading this ID has a side effect.
    startACEDummy();
    return deviceIDForUID(appUID(), QStringLiteral("ACE Dummy"));
}

std::optional<QString> AudioManager::systemUID()
{
    std::lock_guard lock(members().mutex);
    // Returns a copy taken under the lock, so a later setSystemUID does not change what the caller
    // holds.
    return members().systemUID;
}

void AudioManager::setSystemUID(const std::optional<QString>& uid)
{
    std::lock_guard lock(members().mutex);
    members().systemUID = uid;
}

std::optional<QString> AudioManager::appUID()
{
    std::lock_guard lock(members().mutex);
    return members().appUID;
}

void AudioManager::setAppUID(const std::optional<QString>& uid)
{
    std::lock_guard lock(members().mutex);
    members().appUID = uid;
}

void AudioManager::shutdown()
{
    // Deletes each device that exists, then clears both UIDs so later start calls create fresh
    // devices.
    for (const auto& uid : {systemUID(), appUID()}) {
        if (uid) {
            ACEDeleteDevice(*uid);
        }
    }
    setSystemUID(std::nullopt);
    setAppUID(std::nullopt);
}

// ---- default devices, mute and volume ----

quint32 AudioManager::getDefaultInput()
{
    return readDefaultDevice(PropHelper::defaultInput, QStringLiteral("input"));
}

quint32 AudioManager::getDefaultOutput()
{
    return readDefaultDevice(PropHelper::defaultOutput, QStringLiteral("output"));
}

std::optional<quint32> AudioManager::getDefaultOutputDevice()
{
    return audiomanager::systemDevice(PropHelper::defaultOutput);
}

void AudioManager::specifyDefaultInput()
{
    // The reads before and after only log the default input. startACE may choose the routing state
    // and create the capture device.
    getDefaultInput();
    startACE();
    const OSStatus status = AudioObjects::setPropertyData(kAudioObjectSystemObject,
                                                          audiomanager::address(PropHelper::defaultInput), aceDeviceID());
    if (status == kAudioHardwareNoError) {
        trace(QStringLiteral("Set the default input device"));
    } else {
        trace(QStringLiteral("Failed to set default input device : ") + QString::number(status));
    }
    getDefaultInput();
}

void AudioManager::specifyDefaultOutput()
{
    // Follows the same pattern as specifyDefaultInput, sharing specifyOutput with the dummy path.
    getDefaultOutput();
    startACE();
    specifyOutput(aceDeviceID());
}

void AudioManager::specifyDummyDefaultOutput()
{
    getDefaultOutput();
    startACEDummy();
    // aceDummyDeviceID calls startACEDummy again, which returns at its "ACE Dummy Already started"
    // guard.
    specifyOutput(aceDummyDeviceID());
}

void AudioManager::applyMute(bool mute, quint32 device, PropHelper property)
{
    const auto where = audiomanager::address(property);
    // A device without this property is skipped silently. An unsettable or unreadable property
    // gets a trace line instead.
    if (!AudioObjects::hasProperty(device, where)) {
        return;
    }
    bool settable = false;
    if (AudioObjects::isPropertySettable(device, where, settable) != kAudioHardwareNoError || !settable) {
        trace(QStringLiteral("Cannot apply mute status ") + audiomanager::boolText(mute));
        return;
    }
    // Mute is written as a 32-bit 1 or 0.
    if (AudioObjects::setPropertyData(device, where, static_cast<quint32>(mute ? 1 : 0)) != kAudioHardwareNoError) {
        trace(QStringLiteral("Failed to apply mute status ") + audiomanager::boolText(mute));
    }
}

// Unlike applyMute there is no hasProperty check. The value is written as given, with no clamping
// to 0.0–1.0.
void AudioManager::setVolume(quint32 device, PropHelper property, float value)
{
    const auto where = audiomanager::address(property);
    bool settable = false;
    if (AudioObjects::isPropertySettable(device, where, settable) != kAudioHardwareNoError || !settable) {
        trace(QStringLiteral("Cannot set volume ") + QString::number(value));
        return;
    }
    if (AudioObjects::setPropertyData(device, where, value) != kAudioHardwareNoError) {
        trace(QStringLiteral("Failed to set volume ") + QString::number(value));
    }
}

// ---- delegates ----

void AudioManager::registerDelegate(const DelegatePtr& delegate)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    if (!delegate) {
        return;
    }
    // Checked before taking the lock because checkForDelegate locks the same non-recursive mutex
    // through delegates().
    if (checkForDelegate(delegate.get())) {
        Message::debug(2, kClass, QStringLiteral("Attempting to add a second instance of the same delegate"));
        return;
    }
    std::lock_guard lock(members().mutex);
    // Copy, append, publish: readers holding the old snapshot keep walking it unchanged.
    auto next = std::make_shared<DelegateList>(*members().delegates);
    next->push_back(delegate);
    members().delegates = std::move(next);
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
    std::shared_ptr<const DelegateList> previous;  // released after the lock
    std::lock_guard lock(members().mutex);
    auto next = std::make_shared<DelegateList>(*members().delegates);
    // Matches by pointer identity; only the first match is removed.
    const auto it =
        std::find_if(next->begin(), next->end(), [delegate](const DelegatePtr& d) { return d.get() == delegate; });
    if (it != next->end()) {
        next->erase(it);
        // A pointer that is not registered leaves the published list untouched.
        previous = std::exchange(members().delegates, std::move(next));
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
    std::lock_guard lock(members().mutex);
    // The vector of shared pointers is copied under the lock, so callers iterate without holding
    // it.
    return *members().delegates;
}

void AudioManager::setDelegates(const DelegateList& delegates)
{
    // Unlike registerDelegate, this replaces the whole list as given, without filtering nulls or
    // duplicates.
    auto next = std::make_shared<DelegateList>(delegates);
    std::shared_ptr<const DelegateList> previous;
    std::lock_guard lock(members().mutex);
    previous = std::exchange(members().delegates, std::move(next));
}
