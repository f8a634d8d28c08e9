#include "platform/audio/Ace.h"

#include <mutex>

namespace platform::audio {

namespace {

// Until the sound-server layer is in: nothing installable, no devices.
class NullAce : public AceFramework {
public:
    std::optional<QString> getInstalledVersion() override { return std::nullopt; }
    std::optional<QString> getInstallableVersion() override { return std::nullopt; }
    bool install(std::optional<QString>& error) override
    {
        error = QStringLiteral("no audio layer");
        return false;
    }
    bool uninstall(std::optional<QString>& error) override
    {
        error = QStringLiteral("no audio layer");
        return false;
    }
    std::optional<QString> createSystemDevice(const std::optional<QVariantMap>&, std::optional<QString>& error) override
    {
        error = QStringLiteral("no audio layer");
        return std::nullopt;
    }
    std::optional<QString> createApplicationDevice(const QString&, const std::optional<QVariantMap>&,
                                                   std::optional<QString>& error) override
    {
        error = QStringLiteral("no audio layer");
        return std::nullopt;
    }
    void deleteDevice(const QString&) override {}
    void deleteAllDevices() override {}
};

std::mutex g_mutex;
std::shared_ptr<AceFramework> g_instance;

}  // namespace

std::shared_ptr<AceFramework> AceFramework::instance()
{
    std::lock_guard lock(g_mutex);
    if (!g_instance) {
        g_instance = std::make_shared<NullAce>();
    }
    return g_instance;
}

void AceFramework::setInstance(std::shared_ptr<AceFramework> framework)
{
    std::lock_guard lock(g_mutex);
    g_instance = std::move(framework);
}

std::optional<QString> ACEGetInstalledVersion()
{
    return AceFramework::instance()->getInstalledVersion();
}

std::optional<QString> ACEGetInstallableVersion()
{
    return AceFramework::instance()->getInstallableVersion();
}

bool ACEInstall(std::optional<QString>& error)
{
    return AceFramework::instance()->install(error);
}

bool ACEUninstall(std::optional<QString>& error)
{
    return AceFramework::instance()->uninstall(error);
}

std::optional<QString> ACECreateSystemDevice(const std::optional<QVariantMap>& options, std::optional<QString>& error)
{
    return AceFramework::instance()->createSystemDevice(options, error);
}

std::optional<QString> ACECreateApplicationDevice(const QString& bundleIdentifier,
                                                  const std::optional<QVariantMap>& options,
                                                  std::optional<QString>& error)
{
    return AceFramework::instance()->createApplicationDevice(bundleIdentifier, options, error);
}

void ACEDeleteDevice(const QString& uid)
{
    AceFramework::instance()->deleteDevice(uid);
}

}  // namespace platform::audio
