/*
 * Wraps one QSettings object behind a mutex that every accessor takes; setStorageLocation swaps
 * the whole object. The typed getters all read through objectForKey, which treats values of the
 * settingsfile::UnreadValue type as absent, and then parse the stored text, falling back to false,
 * 0 or empty.
 */
#include "platform/UserDefaults.h"

#include "platform/SettingsFile.h"

#include <QSettings>

namespace platform {

namespace {
std::unique_ptr<QSettings> makeDefaultSettings()
{
    return std::make_unique<QSettings>(settingsfile::format(), QSettings::UserScope,
                                       QStringLiteral("Zorvo"), QStringLiteral("Plexa"));
}
}  // namespace

UserDefaults::UserDefaults() : m_settings(makeDefaultSettings()) {}
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // Function-local static: built on first use, and that initialisation is thread-safe.
    static UserDefaults instance;
    return instance;
}

void UserDefaults::setStorageLocation(const QString& iniPath)
{
    std::lock_guard lock(m_mutex);
    // Pending writes reach the old file before the old object is destroyed by the assignment
    // below.
    m_settings->sync();
    if (iniPath.isEmpty()) {
        m_settings = makeDefaultSettings();
    } else {
        m_settings = std::make_unique<QSettings>(iniPath, settingsfile::format());
    }
}

QString UserDefaults::storageLocation() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

QStringList UserDefaults::allKeys() const
{
    std::lock_guard lock(m_mutex);
    QStringList keys = m_settings->allKeys();
    // Sorted so callers get a stable order whatever order QSettings lists its keys in.
    keys.sort();
    return keys;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    QVariant v = m_settings->value(key);
    if (v.metaType() == QMetaType::fromType<settingsfile::UnreadValue>()) {
        return {};
    }
    return v;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid()) {
        return false;
    }
    // INI files hold text: "true"/"false", "YES", "1" ...
    const QString text = v.toString().trimmed().toLower();
    // Text that is neither a yes word nor an integer falls back to QVariant::toBool; as integers,
    // " 2 " gives true and "0" gives false.
    if (text == QLatin1String("true") || text == QLatin1String("yes")) {
        return true;
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok ? n != 0 : v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid()) {
        return 0;
    }
    const QString text = v.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return 1;
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok) {
        return n;
    }
    // An integer parse failed, so decimals are truncated: "3.9" gives 3, "-3.9" gives -3, and
    // "1e30" is out of range and gives 0. The bounds sit just inside the qint64 range, so the cast
    // never overflows.
    const double d = text.toDouble(&ok);
    if (!ok || !(d > -9.2e18 && d < 9.2e18)) {  // NaN and out-of-range values read as 0
        return 0;
    }
    return static_cast<qint64>(d);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : QString();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.isValid() ? v.toByteArray() : QByteArray();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

}  // namespace platform
