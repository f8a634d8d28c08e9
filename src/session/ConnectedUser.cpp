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

std::shared_ptr<ConnectedUser> ConnectedUser::anonymousUser()
{
    auto user = std::make_shared<ConnectedUser>(QString(), QString(), QStringLiteral("Anonymous"), QByteArray(), false);
    user->role()->setPre3_1Permissions();
    return user;
}

QString ConnectedUser::uniqueId() const
{
    std::lock_guard lock(m_mutex);
    return m_uniqueId;
}

void ConnectedUser::setUniqueId(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_uniqueId = value;
}

QString ConnectedUser::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void ConnectedUser::setAccessToken(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = value;
}

QString ConnectedUser::username() const
{
    std::lock_guard lock(m_mutex);
    return m_username;
}

void ConnectedUser::setUsername(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_username = value;
}

QByteArray ConnectedUser::avatarData() const
{
    std::lock_guard lock(m_mutex);
    return m_avatarData;
}

void ConnectedUser::setAvatarData(const QByteArray& value)
{
    std::lock_guard lock(m_mutex);
    m_avatarData = value;
}

bool ConnectedUser::allowAnnotations() const
{
    std::lock_guard lock(m_mutex);
    return m_allowAnnotations;
}

void ConnectedUser::setAllowAnnotations(bool value)
{
    std::lock_guard lock(m_mutex);
    m_allowAnnotations = value;
}

std::shared_ptr<DisplayList> ConnectedUser::monitorMask() const
{
    std::lock_guard lock(m_mutex);
    return m_monitorMask;
}

void ConnectedUser::setMonitorMask(std::shared_ptr<DisplayList> value)
{
    // A record always has a list to read.
    if (!value) {
        value = std::make_shared<DisplayList>();
    }
    std::lock_guard lock(m_mutex);
    m_monitorMask = std::move(value);
}

std::shared_ptr<Role> ConnectedUser::role() const
{
    std::lock_guard lock(m_mutex);
    return m_role;
}

void ConnectedUser::setRole(std::shared_ptr<Role> value)
{
    if (!value) {
        value = std::make_shared<Role>();
    }
    std::lock_guard lock(m_mutex);
    m_role = std::move(value);
}
