#pragma once

#include <QtGlobal>

// Listener of the audio manager. Every method is optional: the defaults do nothing.
//
// systemMuteToggled and systemVolumeChanged arrive on the main thread, in registration order.
// willRestartAce and restartedAce arrive on the thread that restarts the capture device (the
// caller of AudioManager::setAudioState or restartACE).
class AudioManagerDelegate {
public:
    virtual ~AudioManagerDelegate() = default;

    // The user's output device is now muted (true) or unmuted.
    virtual void systemMuteToggled(bool /*muted*/) {}
    // The user's output device's volume, 0.0 to 1.0.
    virtual void systemVolumeChanged(float /*volume*/) {}
    // The capture device was recreated; its new device ID, 0 when there is none. Only delegates
    // that implement it (and say so below) hear it: the ID is looked up, and logged, for each.
    virtual void restartedAce(quint32 /*deviceID*/) {}
    virtual bool implementsRestartedAce() const { return false; }
    // The capture device is about to be deleted and recreated.
    virtual void willRestartAce() {}
};
