#pragma once

#include "audio/model/AudioManager.h"
#include "platform/audio/AudioObjects.h"

#include <QString>

#include <optional>

// What the audio manager's source files share.
namespace audiomanager {

inline const QString kClass = QStringLiteral("AudioManager");

// "AudioManager :: " + text, to standard output only.
void trace(const QString& text);
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

platform::audio::AudioObjectPropertyAddress address(AudioManager::PropHelper property);
// The device a property of the system object names (defaultOutput, defaultSink), with the failure
// line when it cannot be read.
std::optional<quint32> systemDevice(AudioManager::PropHelper property);

// While the routing makes the capture device anew, the default sink passes to the user's output
// for a moment: the volume and mute watchers stay where they are meanwhile, and look again at the
// default sink once the device is back.
class WatchersHeld {
public:
    WatchersHeld();
    ~WatchersHeld();
    WatchersHeld(const WatchersHeld&) = delete;
    WatchersHeld& operator=(const WatchersHeld&) = delete;
};

}  // namespace audiomanager
