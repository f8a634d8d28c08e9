/*
 * Keeps one role's permissions, name, ID and interface flags under a per-object mutex, and a
 * class-wide list of ability texts under a separate static mutex. Permissions are written in full
 * by parseRole, by setAll's two callers or by setPermissions, and are read through permissions()
 * or isGranted.
 */
#include "session/Role.h"

#include "logging/Message.h"

namespace {

const QString kClass = QStringLiteral("Role");

std::mutex& abilitiesMutex()
{
    static std::mutex m;
    return m;
}

QStringList& abilitiesStore()
{
    // Starts as the raw text of each permission in allPermissions order, until setAbilities
    // replaces it.
    static QStringList list = [] {
        QStringList l;
        for (const SessionPermissions p : allPermissions()) {
            l.append(rawValue(p));
        }
        return l;
    }();
    return list;
}

}  // namespace

Role::Role() = default;

QHash<SessionPermissions, bool> Role::permissions() const
{
    std::lock_guard lock(m_mutex);
    return m_permissions;
}

void Role::setPermissions(const QHash<SessionPermissions, bool>& permissions)
{
    std::lock_guard lock(m_mutex);
    m_permissions = permissions;
}

bool Role::isGranted(SessionPermissions permission) const
{
    std::lock_guard lock(m_mutex);
    return m_permissions.value(permission, false);
}

QString Role::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Role::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

qint64 Role::Id() const
{
    // Reads through roleId(), which takes the lock, so this method must not lock as well.
    return rawValue(roleId());
}

Roles Role::roleId() const
{
    std::lock_guard lock(m_mutex);
    return m_id;
}

void Role::setId(Roles id)
{
    std::lock_guard lock(m_mutex);
    m_id = id;
}

void Role::parseRole(const QString& features)
{
    Message::stackTrace(kClass, QStringLiteral("parseRole"));
    ZP_LOG(-1, kClass, QStringLiteral("Role String: ") + features);
    std::lock_guard lock(m_mutex);
    // Writes an entry for every permission, so a permission the new text no longer names becomes
    // false instead of keeping an earlier grant.
    for (const SessionPermissions p : allPermissions()) {
        // A substring test: a raw text found anywhere in features, even inside a longer word,
        // counts as granted.
        m_permissions.insert(p, features.contains(rawValue(p), Qt::CaseSensitive));
    }
}

void Role::setPre3_1Permissions()
{
    Message::stackTrace(kClass, QStringLiteral("setPre3_1Permissions"));
    setAll(true);
}

void Role::disableAllPermissions()
{
    Message::stackTrace(kClass, QStringLiteral("disableAllPermissions"));
    setAll(false);
}

void Role::setAll(bool granted)
{
    std::lock_guard lock(m_mutex);
    for (const SessionPermissions p : allPermissions()) {
        m_permissions.insert(p, granted);
    }
}

bool Role::flag(SessionPermissions p) const
{
    std::lock_guard lock(m_mutex);
    return m_flags[position(p)];
}

void Role::setFlag(SessionPermissions p, bool value)
{
    std::lock_guard lock(m_mutex);
    m_flags[position(p)] = value;
}

QStringList Role::abilities()
{
    std::lock_guard lock(abilitiesMutex());
    // Returns a copy taken under the static mutex, so callers never hold a reference into the
    // shared list.
    return abilitiesStore();
}

void Role::setAbilities(const QStringList& abilities)
{
    std::lock_guard lock(abilitiesMutex());
    abilitiesStore() = abilities;
}
