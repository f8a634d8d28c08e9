#pragma once

#include "audio/model/AudioManagerDelegate.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one place where the client touches the computer's audio: the capture devices of the audio
// layer (platform/audio), the audio routing state, the user's output device's volume and mute,
// and the installation of the audio components.
//
// Class members only. "AudioManager :: " lines go to standard output only (platform::TraceOutput).
//
// Threads: the operations are meant for the main thread; the volume and mute watchers run on the
// serial queue "hotkey_queue" and reach the delegates on the main thread. The watchers follow the
// output device the desktop's volume and mute keys act on. currentState, the device UIDs and the
// delegate list are safe to read from any thread.
class AudioManager {
public:
    enum class AudioState { none, windows, macHUBDefault, macSysDefault };

    // The device properties the manager reads and writes. defaultSink: the output device the
    // desktop's volume and mute keys act on (the capture device while the routing makes it the
    // default), where defaultOutput is the user's output device.
    enum class PropHelper {
        deviceForUID,
        defaultOutput,
        mute,
        muteInput,
        defaultInput,
        outputVolumeLevel,
        inputVolumeLevel,
        defaultSink
    };

    using DelegatePtr = std::shared_ptr<AudioManagerDelegate>;
    using DelegateList = std::vector<DelegatePtr>;
    using Completion = std::function<void(bool)>;

    // ---- routing state and capture devices ----
    static AudioState currentState();
    static void setAudioState(AudioState state);
    // The connected screen's disconnect: back to none without touching any device, so that the
    // next startACE chooses the state afresh.
    static void resetCurrentState();
    static QString stateName(AudioState state);

    static void startACE();
    static void startACE(bool mute);
    static void restartACE(bool mute);
    static void startACEDummy();
    static quint32 aceDeviceID();
    static quint32 aceDummyDeviceID();
    static std::optional<QString> systemUID();
    static void setSystemUID(const std::optional<QString>& uid);
    static std::optional<QString> appUID();
    static void setAppUID(const std::optional<QString>& uid);

    static quint32 getDefaultInput();
    static quint32 getDefaultOutput();
    static std::optional<quint32> getDefaultOutputDevice();
    static void specifyDefaultInput();
    static void specifyDefaultOutput();
    static void specifyDummyDefaultOutput();
    static void applyMute(bool mute, quint32 device, PropHelper property);
    static void setVolume(quint32 device, PropHelper property, float value);

    // ---- delegates (registration order, no duplicates by identity) ----
    static void registerDelegate(const DelegatePtr& delegate);
    static void registerDelegate(const DelegatePtr& delegate, const QString& name);
    static void unregisterDelegate(const AudioManagerDelegate* delegate);
    static bool checkForDelegate(const AudioManagerDelegate* delegate);
    static DelegateList delegates();
    static void setDelegates(const DelegateList& delegates);

    // ---- volume and mute watchers ----
    static bool watchingHotkeys();
    static void watchHotkeys();
    static void toggleSystemMute();
    static void toggleACEMute();
    static void updateGlobalMute(bool mute);
    static void updateSystemMute(bool mute);
    static void updateACEMute(bool mute);
    static std::optional<bool> getSystemMute();
    static std::optional<bool> getACEMute();

    // ---- installation and the advanced audio rule ----
    static bool shouldInstallACE();
    // Runs the completion once, on the caller's thread, after the layer's call has returned.
    static void installAce(const Completion& completion);
    static void uninstallAce(const Completion& completion);
    static bool showAdvancedAudio();

    // "AVMode" and "ess" as the launch read them, before "AVMode" got its first-launch value.
    // The application shell writes them once during launch.
    static void setLaunchValues(bool launchAVMode, bool launchEss);
    static bool launchAVMode();
    static bool launchEss();

    // The layout test of showAdvancedAudio, filled by the connected screen: the frame origin y of
    // its first display image view, in bottom-left coordinates (y growing upward from the bottom
    // of its superview); empty when there is no connected screen or no image view.
    using LayoutProbe = std::function<std::optional<double>()>;
    static void setFirstDisplayImageViewOriginProbe(LayoutProbe probe);
    // What the probe reads now; empty without a probe.
    static std::optional<double> firstDisplayImageViewOrigin();

    // Removes the capture devices this run made (a clean exit).
    static void shutdown();
};
