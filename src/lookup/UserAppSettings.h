#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The user's in-memory settings: above all which lookup server the enterprise lookups talk to.
// Never persisted; the process-wide instance starts from the defaults at every launch.
class UserAppSettings {
public:
    UserAppSettings();
    UserAppSettings(const UserAppSettings& other);
    UserAppSettings& operator=(const UserAppSettings& other);

    // The process-wide instance, created on first use and never replaced.
    static std::shared_ptr<UserAppSettings> sharedUserAppSettings();

    QString appVersion() const;
    void setAppVersion(const QString& value);
    QString firstRun() const;
    void setFirstRun(const QString& value);
    QString screenName() const;
    void setScreenName(const QString& value);
    // Exactly "yes" means automatic discovery; anything else means the user's own address.
    QString useAutoDiscovery() const;
    void setUseAutoDiscovery(const QString& value);
    QString userSuppliedEnterpriseServeAddress() const;
    void setUserSuppliedEnterpriseServeAddress(const QString& value);
    QString lastDetectedAutoDiscoveryEnterpriseServerAddress() const;
    void setLastDetectedAutoDiscoveryEnterpriseServerAddress(const QString& value);

    // The lookup server to talk to: the discovered address when useAutoDiscovery is exactly
    // "yes", the user's address otherwise. Not checked for emptiness.
    QString enterpriseServerAddress() const;

    QVariantMap convertToDictionary() const;
    // Starts from the defaults; a key that is missing or whose value is not text keeps its default.
    static std::shared_ptr<UserAppSettings> makeUserAppSettingsFromDictionary(const QVariantMap& dictionary);

    bool operator==(const UserAppSettings& other) const;

private:
    struct Fields {
        QString appVersion;
        QString firstRun;
        QString screenName;
        QString useAutoDiscovery;
        QString userSuppliedEnterpriseServeAddress;
        QString lastDetectedAutoDiscoveryEnterpriseServerAddress;
        bool operator==(const Fields&) const = default;
    };
    Fields snapshot() const;

    // The shared instance is written by the launch and preferences code and read by every lookup;
    // the lock keeps a read from ever seeing a half-written text.
    mutable std::mutex m_mutex;
    Fields m_fields;
};
