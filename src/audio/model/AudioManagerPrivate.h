#pragma once

#include "audio/model/AudioManager.h"
#include "platform/audio/AudioObjects.h"

#include <QString>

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

}  // namespace audiomanager
