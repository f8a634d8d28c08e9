/*
 * Keeps the user's settings as six texts in one Fields struct guarded by one mutex. Each getter
 * and setter takes the lock for a single field; copying, assignment, comparison and conversion to
 * a dictionary take a snapshot under the lock and then work on that copy, so they see all six
 * fields from one moment. The same six keys serve for writing and reading the dictionary.
 */
#include "lookup/UserAppSettings.h"

namespace {
// These key texts are used both when writing a dictionary and when reading one back, so a round
// trip restores every field; changing one changes both directions.
const QString kAppVersionKey = QStringLiteral("AppVersion");
const QString kFirstRunKey = QStringLiteral("FirstRun");
const QString kScreenNameKey = QStringLiteral("ScreenName");
const QString kUseAutoDiscoveryKey = QStringLiteral("UseAutoDiscovery");
const QString kUserSuppliedKey = QStringLiteral("UserSuppliedEnterpriseServerAddress");
const QString kLastDetectedKey = QStringLiteral("LastDetectedAutoDiscoveryEnterpriseServerAddress");
}  // namespace

UserAppSettings::UserAppSettings()
{
    // The two server addresses keep their empty defaults, so with automatic discovery on,
    // enterpriseServerAddress returns "" until a detected address has been set.
    m_fields.appVersion = QStringLiteral("1.0");
    m_fields.firstRun = QStringLiteral("yes");
    m_fields.screenName = QStringLiteral("Anonymous");
    m_fields.useAutoDiscovery = QStringLiteral("yes");
}

// The copy gets its own new mutex and only the field values, which are read under the other
// object's lock.
UserAppSettings::UserAppSettings(const UserAppSettings& other) : m_fields(other.snapshot()) {}

UserAppSettings& UserAppSettings::operator=(const UserAppSettings& other)
{
    if (this != &other) {
        // The source is copied before this object's lock is taken, so the two locks are never held
        // at once, and two threads assigning a and b into each other cannot each wait on the
        // other's lock.
        Fields copy = other.snapshot();
        std::lock_guard lock(m_mutex);
        m_fields = std::move(copy);
    }
    return *this;
}

std::shared_ptr<UserAppSettings> UserAppSettings::sharedUserAppSettings()
{
    // A function-local static is created once, even when the first calls race.
    static const std::shared_ptr<UserAppSettings> shared = std::make_shared<UserAppSettings>();
    return shared;
}

UserAppSettings::Fields UserAppSettings::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_fields;
}

// The getter name doubles as the Fields member name, so each getter passed in must match a member
// exactly.
#define ZP_SETTINGS_FIELD(getter, setter)                   \
    QString UserAppSettings::getter() const                 \
    {                                                       \
        std::lock_guard lock(m_mutex);                      \
        return m_fields.getter;                             \
    }                                                       \
    void UserAppSettings::setter(const QString& value)      \
    {                                                       \
        std::lock_guard lock(m_mutex);                      \
        m_fields.getter = value;                            \
    }

ZP_SETTINGS_FIELD(appVersion, setAppVersion)
ZP_SETTINGS_FIELD(firstRun, setFirstRun)
ZP_SETTINGS_FIELD(screenName, setScreenName)
ZP_SETTINGS_FIELD(useAutoDiscovery, setUseAutoDiscovery)
ZP_SETTINGS_FIELD(userSuppliedEnterpriseServeAddress, setUserSuppliedEnterpriseServeAddress)
ZP_SETTINGS_FIELD(lastDetectedAutoDiscoveryEnterpriseServerAddress, setLastDetectedAutoDiscoveryEnterpriseServerAddress)

#undef ZP_SETTINGS_FIELD

QString UserAppSettings::enterpriseServerAddress() const
{
    std::lock_guard lock(m_mutex);
    // Only the exact text "yes" picks the detected address; "Yes" or "" picks the user-supplied
    // one.
    return m_fields.useAutoDiscovery == QLatin1String("yes") ? m_fields.lastDetectedAutoDiscoveryEnterpriseServerAddress
                                                             : m_fields.userSuppliedEnterpriseServeAddress;
}

QVariantMap UserAppSettings::convertToDictionary() const
{
    const Fields f = snapshot();
    QVariantMap dictionary;
    dictionary.insert(kAppVersionKey, f.appVersion);
    dictionary.insert(kFirstRunKey, f.firstRun);
    dictionary.insert(kScreenNameKey, f.screenName);
    dictionary.insert(kUseAutoDiscoveryKey, f.useAutoDiscovery);
    dictionary.insert(kUserSuppliedKey, f.userSuppliedEnterpriseServeAddress);
    dictionary.insert(kLastDetectedKey, f.lastDetectedAutoDiscoveryEnterpriseServerAddress);
    return dictionary;
}

std::shared_ptr<UserAppSettings> UserAppSettings::makeUserAppSettingsFromDictionary(const QVariantMap& dictionary)
{
    auto settings = std::make_shared<UserAppSettings>();
    const auto take = [&dictionary](const QString& key, QString& field) {
        const auto it = dictionary.constFind(key);
        // Only values whose type is QString count; a number or a byte array under a key leaves the
        // default in place, while an empty text does replace it.
        if (it != dictionary.constEnd() && it->typeId() == QMetaType::QString) {
            field = it->toString();
        }
    };
    Fields f = settings->snapshot();
    take(kAppVersionKey, f.appVersion);
    take(kFirstRunKey, f.firstRun);
    take(kScreenNameKey, f.screenName);
    take(kUseAutoDiscoveryKey, f.useAutoDiscovery);
    take(kUserSuppliedKey, f.userSuppliedEnterpriseServeAddress);
    take(kLastDetectedKey, f.lastDetectedAutoDiscoveryEnterpriseServerAddress);
    std::lock_guard lock(settings->m_mutex);
    settings->m_fields = std::move(f);
    return settings;
}

bool UserAppSettings::operator==(const UserAppSettings& other) const
{
    // Comparing an object with itself returns true before either snapshot is taken.
    if (this == &other) {
        return true;
    }
    return snapshot() == other.snapshot();
}
