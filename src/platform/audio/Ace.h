#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform::audio {

// The audio-capture layer: virtual capture devices on the sound server.
//
// A system device captures what the computer plays: its output is a sink the computer's sound
// goes to, its input a source carrying that sound. An application device is a second, silent
// output. A device is named by its UID, which the audio object interface (AudioObjects.h) turns
// into a device ID.
//
// "Installing" the components means making sure the sound server can host the devices.
// Every call is synchronous and bounded in time; a failing call always sets its error.
class AceFramework {
public:
    virtual ~AceFramework() = default;

    virtual std::optional<QString> getInstalledVersion() = 0;
    // Present only when an installation is possible and due.
    virtual std::optional<QString> getInstallableVersion() = 0;
    virtual bool install(std::optional<QString>& error) = 0;
    virtual bool uninstall(std::optional<QString>& error) = 0;
    // Options: kAceDeviceOptionMute = true asks for the variant whose sound reaches only the
    // capture (the computer's own output no longer plays it).
    virtual std::optional<QString> createSystemDevice(const std::optional<QVariantMap>& options,
                                                      std::optional<QString>& error) = 0;
    virtual std::optional<QString> createApplicationDevice(const QString& bundleIdentifier,
                                                           const std::optional<QVariantMap>& options,
                                                           std::optional<QString>& error) = 0;
    virtual void deleteDevice(const QString& uid) = 0;
    // Removes every device this process made and restores the routing they changed.
    virtual void deleteAllDevices() = 0;

    // The layer in use: the sound-server one unless a test put another in its place.
    static std::shared_ptr<AceFramework> instance();
    // Replaces the layer in use; an empty pointer goes back to the sound-server one.
    static void setInstance(std::shared_ptr<AceFramework> framework);
};

inline const QString kAceDeviceOptionMute = QStringLiteral("ACEDeviceOptionMute");

// The call sites, in the shapes the audio manager and the application shell use.
std::optional<QString> ACEGetInstalledVersion();
std::optional<QString> ACEGetInstallableVersion();
bool ACEInstall(std::optional<QString>& error);
bool ACEUninstall(std::optional<QString>& error);
std::optional<QString> ACECreateSystemDevice(const std::optional<QVariantMap>& options, std::optional<QString>& error);
std::optional<QString> ACECreateApplicationDevice(const QString& bundleIdentifier,
                                                  const std::optional<QVariantMap>& options,
                                                  std::optional<QString>& error);
void ACEDeleteDevice(const QString& uid);

}  // namespace platform::audio
