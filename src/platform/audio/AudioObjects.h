#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class SerialQueue;
}

namespace platform::audio {

// The audio object interface on the sound server: the system object and audio devices with
// properties addressed by selector, scope and element, as four-character codes.
//
// Devices get 32-bit IDs of this layer's own (0 = none, 1 = the system object); an ID stays with
// its device name for the whole run. A device is a sink (its output scope) or a source (its input
// scope); a capture device made by the audio-capture layer has both: its sink as output, the
// source over that sink's monitor as input. The default output device is the user's output
// device: the default sink, or, while the capture sink is the default, the sink it replaced. The
// default sink device is the default sink itself, the one the desktop's volume and mute keys act
// on (the capture device while its sink is the default); it can only be read.
//
// Every call is synchronous and bounded (see PulseConnection); safe from any thread.
using AudioObjectID = quint32;
using OSStatus = qint32;

constexpr quint32 fourCC(const char (&code)[5])
{
    return (static_cast<quint32>(static_cast<unsigned char>(code[0])) << 24)
           | (static_cast<quint32>(static_cast<unsigned char>(code[1])) << 16)
           | (static_cast<quint32>(static_cast<unsigned char>(code[2])) << 8)
           | static_cast<quint32>(static_cast<unsigned char>(code[3]));
}

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr quint32 kAudioHardwarePropertyDeviceForUID = fourCC("duid");
inline constexpr quint32 kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
inline constexpr quint32 kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
inline constexpr quint32 kAudioHardwarePropertyDefaultSinkDevice = fourCC("dSnk");
inline constexpr quint32 kAudioDevicePropertyMute = fourCC("mute");
inline constexpr quint32 kAudioDevicePropertyVirtualMainVolume = fourCC("vmvc");

inline constexpr quint32 kAudioObjectPropertyScopeGlobal = fourCC("glob");
inline constexpr quint32 kAudioObjectPropertyScopeOutput = fourCC("outp");
inline constexpr quint32 kAudioObjectPropertyScopeInput = fourCC("inpt");
inline constexpr quint32 kAudioObjectPropertyElementMain = 0;

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCC("stop"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCC("who?"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCC("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(fourCC("!dev"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(fourCC("what"));

struct AudioObjectPropertyAddress {
    quint32 mSelector = 0;
    quint32 mScope = kAudioObjectPropertyScopeGlobal;
    quint32 mElement = kAudioObjectPropertyElementMain;
};

// The question and answer of a UID translation (deviceForUID).
struct AudioValueTranslation {
    QString input;
    AudioObjectID output = kAudioObjectUnknown;
};

class AudioObjects {
public:
    static bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address);
    static OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable);

    // Device IDs and mute flags (0 or 1).
    static OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& value);
    static OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32 value);
    // Volumes, 0.0 to 1.0.
    static OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float& value);
    static OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float value);
    // deviceForUID of the system object.
    static OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    AudioValueTranslation& translation);

    // The sound server's name of the source behind a device's input scope (for recording it);
    // empty when the device is unknown or has no input.
    static QString inputSourceName(AudioObjectID device);

    // Runs block on queue each time the property's value changes. Returns a token for removal.
    using ListenerBlock = std::function<void()>;
    static quint64 addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       const std::shared_ptr<SerialQueue>& queue, ListenerBlock block);
    static void removePropertyListener(quint64 token);
};

}  // namespace platform::audio
