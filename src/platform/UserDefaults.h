#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

namespace platform {

// The user defaults: a QSettings store under the user's configuration folder, in an INI text
// read by platform/SettingsFile.
// Keys are the client's own default names ("EnableDebugging", "DebugLevel", ...).
// Safe to use from any thread.
class UserDefaults {
public:
    static UserDefaults& standard();

    // Points the store at another file (an INI file); tests use it to keep away from the
    // user's real settings. An empty path goes back to the normal location.
    void setStorageLocation(const QString& iniPath);
    QString storageLocation() const;

    bool contains(const QString& key) const;
    // Every key that has a value, sorted.
    QStringList allKeys() const;
    QVariant objectForKey(const QString& key) const;
    // Absent keys read as false / 0 / empty, as the user defaults do.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void removeObjectForKey(const QString& key);
    void synchronize();

private:
    UserDefaults();
    ~UserDefaults();
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace platform
