/*
 * Serves the audio object interface from live sound-server sinks and sources. Each device ID is
 * handed out once from a process-wide table keyed by object kind and name, and is mapped back to
 * that key on every call. targetOf then picks the sink or source behind the requested scope, the
 * pulse queries read or change it, and failureStatus turns a failed lookup into a status. Each
 * listener keeps its last value. Server events from the connection's main loop queue at most one
 * check per queue, which re-reads each value on that queue and runs the block only on a change.
 */
#include "platform/audio/AudioObjects.h"

#include "platform/DispatchQueue.h"
#include "platform/audio/AceNames.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseQueries.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::audio {

namespace {

// ---- device IDs ----

// A device is named by the kind and name of the server object that carries it.
struct DeviceKey {
    // Together with name this is the identity of a device, so a sink and a source with the same
    // name get different IDs.
    bool isSink = true;
    QString name;
    // The map key: {true, "zorvoplexa_ace"} gives "sink:zorvoplexa_ace".
    QString text() const { return (isSink ? QStringLiteral("sink:") : QStringLiteral("source:")) + name; }
};

// Both maps are filled together and only under mutex. Entries are never removed, so an ID keeps
// its name even after the server object is gone.
struct Ids {
    std::mutex mutex;
    std::map<QString, AudioObjectID> byKey;
    std::map<AudioObjectID, DeviceKey> keys;
    // IDs start at 2 because 0 is kAudioObjectUnknown and 1 is the system object.
    AudioObjectID next = 2;
};
// Never destroyed, like the listeners below: queue threads may use them while the process exits.
Ids& ids()
{
    static auto* state = new Ids;
    return *state;
}

// Returns the existing ID for a key or assigns the next one. The first new key gets 2 and the next
// 3, and asking again for either returns the same number.
AudioObjectID idFor(const DeviceKey& key)
{
    std::lock_guard lock(ids().mutex);
    const QString text = key.text();
    const auto found = ids().byKey.find(text);
    if (found != ids().byKey.end()) {
        return found->second;
    }
    const AudioObjectID id = ids().next++;
    ids().byKey.emplace(text, id);
    ids().keys.emplace(id, key);
    return id;
}

// Reverse lookup. It returns nothing for IDs never handed out, which includes 0 and the system
// object 1.
std::optional<DeviceKey> keyFor(AudioObjectID id)
{
    std::lock_guard lock(ids().mutex);
    const auto found = ids().keys.find(id);
    if (found == ids().keys.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The device a source stands for: the capture input belongs to its sink's device.
AudioObjectID idForSource(const QString& source)
{
    // "zorvoplexa_ace.input" maps to the sink key of "zorvoplexa_ace", so the capture device has
    // one ID for both scopes. Every other source gets a source key of its own.
    const QString sink = names::sinkOfInput(source);
    return sink.isEmpty() ? idFor({false, source}) : idFor({true, sink});
}

// The server object that carries a device's scope; empty when the device has none there.
QString targetOf(const DeviceKey& key, quint32 scope)
{
    // Worked cases: the capture sink "zorvoplexa_ace" has itself as output and
    // "zorvoplexa_ace.input" as input. Any other sink has only an output, a source device has only
    // an input, and the global scope has no target.
    if (scope == kAudioObjectPropertyScopeOutput) {
        return key.isSink ? key.name : QString();
    }
    if (scope == kAudioObjectPropertyScopeInput) {
        return key.isSink ? names::inputOf(key.name) : key.name;
    }
    return QString();
}

// Tells a missing object from an unreachable server: if a (re)connection succeeds, the device is
// what failed. This call may itself wait up to the connection timeout.
OSStatus failureStatus()
{
    return PulseConnection::shared()->ensureConnected() ? kAudioHardwareBadDeviceError : kAudioHardwareNotRunningError;
}

// Only the global scope qualifies. deviceForUID is listed here but is answered only by the
// translation overload of getPropertyData.
bool isSystemProperty(const AudioObjectPropertyAddress& a)
{
    return a.mScope == kAudioObjectPropertyScopeGlobal
           && (a.mSelector == kAudioHardwarePropertyDeviceForUID || a.mSelector == kAudioHardwarePropertyDefaultOutputDevice
               || a.mSelector == kAudioHardwarePropertyDefaultInputDevice
               || a.mSelector == kAudioHardwarePropertyDefaultSinkDevice);
}

// Mute and volume exist on the output and input scopes only; the global scope is rejected.
bool isDeviceProperty(const AudioObjectPropertyAddress& a)
{
    return (a.mSelector == kAudioDevicePropertyMute || a.mSelector == kAudioDevicePropertyVirtualMainVolume)
           && (a.mScope == kAudioObjectPropertyScopeOutput || a.mScope == kAudioObjectPropertyScopeInput);
}

// The live server object behind a device property; nothing when it does not exist now.
std::optional<pulse::DeviceInfo> deviceTarget(AudioObjectID object, const AudioObjectPropertyAddress& a,
                                              OSStatus& status)
{
    // The status stays unknown-property when the selector is wrong or the device has no object for
    // this scope, such as the input of a plain sink.
    status = kAudioHardwareUnknownPropertyError;
    if (!isDeviceProperty(a)) {
        return std::nullopt;
    }
    const auto key = keyFor(object);
    if (!key) {
        status = kAudioHardwareBadObjectError;
        return std::nullopt;
    }
    const QString target = targetOf(*key, a.mScope);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    // Only the scope decides sink or source, matching how targetOf chose the name.
    const bool sink = a.mScope == kAudioObjectPropertyScopeOutput;
    auto info = sink ? pulse::sink(target) : pulse::source(target);
    if (!info) {
        // The status is set only here, so a caller sees bad-device for a vanished object and
        // not-running when the server cannot be reached.
        status = failureStatus();
    }
    return info;
}

// ---- listeners ----

struct Listener {
    // Issued from nextToken under the mutex, starting at 1.
    quint64 token = 0;
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    std::shared_ptr<SerialQueue> queue;
    AudioObjects::ListenerBlock block;
    // The last successfully read value, starting with the one read at registration. It stays
    // nullopt until a read succeeds.
    std::optional<double> lastValue;
};

struct Listeners {
    std::mutex mutex;
    std::vector<std::shared_ptr<Listener>> list;
    // Per queue, true while a check is queued and not yet started. Entries are created on demand
    // and kept.
    std::map<SerialQueue*, std::shared_ptr<std::atomic<bool>>> checkPending;
    quint64 nextToken = 1;
};
Listeners& listeners()
{
    static auto* state = new Listeners;
    return *state;
}

// Volume is read as float and every other selector as quint32. Both are widened to double so one
// comparison serves both, and a failed read gives nothing.
std::optional<double> currentValue(AudioObjectID object, const AudioObjectPropertyAddress& address)
{
    if (address.mSelector == kAudioDevicePropertyVirtualMainVolume) {
        float value = 0.0f;
        return AudioObjects::getPropertyData(object, address, value) == kAudioHardwareNoError
                   ? std::optional<double>(value)
                   : std::nullopt;
    }
    quint32 value = 0;
    return AudioObjects::getPropertyData(object, address, value) == kAudioHardwareNoError ? std::optional<double>(value)
                                                                                          : std::nullopt;
}

// On the queue: runs the block of every listener of this queue whose value changed.
void checkListeners(SerialQueue* queue)
{
    // The list is copied under the lock and the values are read without it, because each read is a
    // blocking server request and a block may add or remove listeners.
    std::vector<std::shared_ptr<Listener>> mine;
    {
        std::lock_guard lock(listeners().mutex);
        for (const auto& l : listeners().list) {
            if (l->queue.get() == queue) {
                mine.push_back(l);
            }
        }
    }
    for (const auto& l : mine) {
        const auto value = currentValue(l->object, l->address);
        bool changed = false;
        {
            std::lock_guard lock(listeners().mutex);
            // A failed read neither fires nor forgets the old value. The first successful read
            // after none fires, since any value differs from nullopt.
            changed = value && value != l->lastValue;
            if (value) {
                l->lastValue = value;
            }
            // A listener removed meanwhile stays quiet.
            changed = changed && std::find(listeners().list.begin(), listeners().list.end(), l) != listeners().list.end();
        }
        if (changed) {
            // Runs outside the lock. A removal after the membership check above does not stop this
            // one call.
            l->block();
        }
    }
}

// On the connection's main-loop thread: one check per queue, however many events arrive.
void onServerEvent()
{
    // Distinct queues with their pending flags, collected under the lock and scheduled after it is
    // released.
    std::vector<std::pair<std::shared_ptr<SerialQueue>, std::shared_ptr<std::atomic<bool>>>> queues;
    {
        std::lock_guard lock(listeners().mutex);
        for (const auto& l : listeners().list) {
            auto& pending = listeners().checkPending[l->queue.get()];
            if (!pending) {
                pending = std::make_shared<std::atomic<bool>>(false);
            }
            if (std::none_of(queues.begin(), queues.end(), [&](const auto& q) { return q.first == l->queue; })) {
                queues.emplace_back(l->queue, pending);
            }
        }
    }
    for (const auto& [queue, pending] : queues) {
        // exchange returns true when a check for this queue is already queued, so a burst of
        // events costs one check.
        if (pending->exchange(true)) {
            continue;
        }
        SerialQueue* raw = queue.get();
        queue->async([raw, pending = pending] {
            // Cleared before checking, so an event that arrives during the check queues another
            // one and no change is missed.
            pending->store(false);
            checkListeners(raw);
        });
    }
}

}  // namespace

// For the system object this checks the address only, without asking the server. For a device it
// is true only while its server object exists.
bool AudioObjects::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address)
{
    if (object == kAudioObjectSystemObject) {
        return isSystemProperty(address);
    }
    OSStatus status = kAudioHardwareNoError;
    return deviceTarget(object, address, status).has_value();
}

OSStatus AudioObjects::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable)
{
    settable = false;
    if (object == kAudioObjectSystemObject) {
        if (!isSystemProperty(address)) {
            return kAudioHardwareUnknownPropertyError;
        }
        // Of the system properties only the two defaults can be set; deviceForUID and the default
        // sink device are read-only.
        settable = address.mSelector == kAudioHardwarePropertyDefaultOutputDevice
                   || address.mSelector == kAudioHardwarePropertyDefaultInputDevice;
        return kAudioHardwareNoError;
    }
    OSStatus status = kAudioHardwareNoError;
    if (!deviceTarget(object, address, status)) {
        return status;
    }
    // Any existing device target accepts both mute and volume.
    settable = true;
    return kAudioHardwareNoError;
}

OSStatus AudioObjects::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& value)
{
    if (object == kAudioObjectSystemObject) {
        if (address.mSelector == kAudioHardwarePropertyDefaultOutputDevice) {
            QString error;
            // Uses the user's output sink rather than the server's default, so while the capture
            // sink is the default this reports the sink it replaced. The error text is not used.
            const auto sink = pulse::userOutputSink(&error);
            if (!sink) {
                return failureStatus();
            }
            value = idFor({true, *sink});
            return kAudioHardwareNoError;
        }
        const bool input = address.mSelector == kAudioHardwarePropertyDefaultInputDevice;
        if (input || address.mSelector == kAudioHardwarePropertyDefaultSinkDevice) {
            const auto server = pulse::serverInfo();
            if (!server) {
                return kAudioHardwareNotRunningError;
            }
            // An empty name comes from a server answer that did arrive, not from a failed request,
            // hence bad-device rather than not-running.
            const QString name = input ? server->defaultSource : server->defaultSink;
            if (name.isEmpty()) {
                return kAudioHardwareBadDeviceError;
            }
            // Through idForSource, a default source of "zorvoplexa_ace.input" reads as the capture
            // device's ID.
            value = input ? idForSource(name) : idFor({true, name});
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    // Only mute is a quint32 device property; volume goes through the float overload.
    if (address.mSelector != kAudioDevicePropertyMute) {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus status = kAudioHardwareNoError;
    const auto target = deviceTarget(object, address, status);
    if (!target) {
        return status;
    }
    value = target->mute ? 1 : 0;
    return kAudioHardwareNoError;
}

OSStatus AudioObjects::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32 value)
{
    if (object == kAudioObjectSystemObject) {
        const bool output = address.mSelector == kAudioHardwarePropertyDefaultOutputDevice;
        if (!output && address.mSelector != kAudioHardwarePropertyDefaultInputDevice) {
            return kAudioHardwareUnknownPropertyError;
        }
        // Here value is a device ID, and an ID never handed out gives bad-object.
        const auto key = keyFor(value);
        if (!key) {
            return kAudioHardwareBadObjectError;
        }
        // Setting the default input to the capture device selects "zorvoplexa_ace.input". Setting
        // it to a plain sink device, which has no input, gives bad-device.
        const QString target =
            targetOf(*key, output ? kAudioObjectPropertyScopeOutput : kAudioObjectPropertyScopeInput);
        if (target.isEmpty()) {
            return kAudioHardwareBadDeviceError;
        }
        const bool done = output ? pulse::setDefaultSink(target) : pulse::setDefaultSource(target);
        return done ? kAudioHardwareNoError : failureStatus();
    }
    if (address.mSelector != kAudioDevicePropertyMute) {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus status = kAudioHardwareNoError;
    const auto target = deviceTarget(object, address, status);
    if (!target) {
        return status;
    }
    const bool mute = value != 0;
    // Uses the name of the object deviceTarget just found, so a device whose object has
    // disappeared fails before this point.
    const bool done = address.mScope == kAudioObjectPropertyScopeOutput ? pulse::setSinkMute(target->name, mute)
                                                                          : pulse::setSourceMute(target->name, mute);
    return done ? kAudioHardwareNoError : failureStatus();
}

OSStatus AudioObjects::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float& value)
{
    if (address.mSelector != kAudioDevicePropertyVirtualMainVolume) {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus status = kAudioHardwareNoError;
    const auto target = deviceTarget(object, address, status);
    if (!target) {
        return status;
    }
    // Levels above 1.0 read as 1.0, keeping results within the 0.0 to 1.0 range the header states.
    value = std::min(target->volume, 1.0f);
    return kAudioHardwareNoError;
}

OSStatus AudioObjects::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float value)
{
    if (address.mSelector != kAudioDevicePropertyVirtualMainVolume) {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus status = kAudioHardwareNoError;
    const auto target = deviceTarget(object, address, status);
    if (!target) {
        return status;
    }
    // The value is passed on unclamped, together with the target's channel count.
    const bool done = address.mScope == kAudioObjectPropertyScopeOutput
                          ? pulse::setSinkVolume(target->name, target->channels, value)
                          : pulse::setSourceVolume(target->name, target->channels, value);
    return done ? kAudioHardwareNoError : failureStatus();
}

OSStatus AudioObjects::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       AudioValueTranslation& translation)
{
    if (object != kAudioObjectSystemObject || address.mSelector != kAudioHardwarePropertyDeviceForUID) {
        return kAudioHardwareUnknownPropertyError;
    }
    // Reset first so every failure path leaves the answer unknown.
    translation.output = kAudioObjectUnknown;
    // An empty UID fails without asking the server.
    if (translation.input.isEmpty()) {
        return kAudioHardwareBadDeviceError;
    }
    // Sinks are tried before sources. "zorvoplexa_ace.input" is not a sink, so it resolves through
    // idForSource to the capture device.
    if (pulse::sink(translation.input)) {
        translation.output = idFor({true, translation.input});
        return kAudioHardwareNoError;
    }
    if (pulse::source(translation.input)) {
        translation.output = idForSource(translation.input);
        return kAudioHardwareNoError;
    }
    // When neither is found, the result is bad-device if the server is reachable and not-running
    // otherwise.
    return failureStatus();
}

QString AudioObjects::inputSourceName(AudioObjectID device)
{
    // The capture device gives "zorvoplexa_ace.input", a source device gives its own name, and a
    // plain sink or unknown ID gives an empty string.
    const auto key = keyFor(device);
    return key ? targetOf(*key, kAudioObjectPropertyScopeInput) : QString();
}

quint64 AudioObjects::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          const std::shared_ptr<SerialQueue>& queue, ListenerBlock block)
{
    // The connection result is not checked. With no server the listener is still stored, with no
    // last value.
    auto connection = PulseConnection::shared();
    connection->ensureConnected();
    static std::once_flag hooked;
    // Installs the single event handler once per process; that one handler serves every listener.
    std::call_once(hooked, [&] { connection->setEventHandler(&onServerEvent); });

    auto listener = std::make_shared<Listener>();
    listener->object = object;
    listener->address = address;
    listener->queue = queue;
    listener->block = std::move(block);
    // Read before taking the lock, since it is a blocking request. The block is not run for this
    // initial value.
    listener->lastValue = currentValue(object, address);
    std::lock_guard lock(listeners().mutex);
    listener->token = listeners().nextToken++;
    listeners().list.push_back(listener);
    return listener->token;
}

void AudioObjects::removePropertyListener(quint64 token)
{
    std::lock_guard lock(listeners().mutex);
    // An unknown token does nothing, and the checkPending entry for its queue stays.
    std::erase_if(listeners().list, [token](const auto& l) { return l->token == token; });
}

}  // namespace platform::audio
