/*
 * Builds participant records: the constructor gives each one an empty display list and a fresh
 * role, and anonymousUser returns a fallback record with all or no permissions. The two setters
 * replace a null argument with a fresh empty object, so monitorMask() and role() never hand out
 * null.
 */
#include "session/ConnectedUser.h"

ConnectedUser::ConnectedUser(const QString& uniqueId, const QString& accessToken, const QString& username,
                             const QByteArray& avatarData, bool allowAnnotations)
    : m_uniqueId(uniqueId),
      m_accessToken(accessToken),
      m_username(username),
      m_avatarData(avatarData),
      m_allowAnnotations(allowAnnotations),
      m_monitorMask(std::make_shared<DisplayList>()),
      m_role(std::make_shared<Role>())
{
}

std::shared_ptr<const ConnectedUser> ConnectedUser::anonymousUser(bool allPermissions)
{
    // Made mutable so that role() can be changed here; the return turns it into a
    // pointer-to-const.
    auto user = std::make_shared<ConnectedUser>(QString(), QString(), QStringLiteral("Anonymous"), QByteArray(), false);
    if (allPermissions) {
        user->role()->setPre3_1Permissions();
    } else {
        user->role()->disableAllPermissions();
    }
    return user;
}

void ConnectedUser::setMonitorMask(std::shared_ptr<DisplayList> value)
{
    // A record always has a list to read.
    m_monitorMask = value ? std::move(value) : std::make_shared<DisplayList>();
}

void ConnectedUser::setRole(std::shared_ptr<Role> value)
{
    m_role = value ? std::move(value) : std::make_shared<Role>();
}
