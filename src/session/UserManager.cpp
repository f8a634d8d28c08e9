/*
 * Keeps one shared UserManager that holds the hub's latest participant list and the own role, plus
 * two process-wide hooks the connection sets: one returns the authentication reply, the other
 * announces role changes. A participant-list event replaces the list under the instance mutex. It
 * then calls updateMyRole, which resolves the own user through myUser and calls the role-changed
 * hook only when the role ID differs from the stored one.
 */
#include "session/UserManager.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"

namespace {

const QString kClass = QStringLiteral("UserManager");

// Built lazily by getInstance and cleared by destroy. The hooks live outside it, so they outlast
// destroy.
platform::SharedInstance<UserManager> g_instance;

// This mutex is separate from each instance's m_mutex. Hooks are copied out under it and called
// after it is released, so a hook that calls back into UserManager cannot block on it.
std::mutex g_hooksMutex;
UserManager::AuthResponseSource g_authResponse;
UserManager::RoleChangedRaiser g_roleChanged;

}  // namespace

std::shared_ptr<UserManager> UserManager::getInstance()
{
    return g_instance.get([] {
        Message::debug(0, kClass, QStringLiteral("Instantiating UserManager"));
        return std::make_shared<UserManager>();
    });
}

void UserManager::destroy()
{
    Message::stackTrace(kClass, QStringLiteral("destroy"));
    g_instance.reset();
}

void UserManager::setAuthResponseSource(AuthResponseSource source)
{
    std::lock_guard lock(g_hooksMutex);
    g_authResponse = std::move(source);
}

void UserManager::setRoleChangedRaiser(RoleChangedRaiser raiser)
{
    std::lock_guard lock(g_hooksMutex);
    g_roleChanged = std::move(raiser);
}

ConnectedUserList UserManager::connectedUsers() const
{
    std::lock_guard lock(m_mutex);
    return m_connectedUsers;
}

Roles UserManager::myRole() const
{
    std::lock_guard lock(m_mutex);
    return m_myRole;
}

void UserManager::setMyRole(Roles role)
{
    std::lock_guard lock(m_mutex);
    m_myRole = role;
}

std::shared_ptr<const ConnectedUser> UserManager::myUser() const
{
    AuthResponseSource source;
    {
        std::lock_guard lock(g_hooksMutex);
        source = g_authResponse;
    }
    // Ask the connection without holding any lock of ours.
    const std::shared_ptr<const AuthResponse> auth = source ? source() : nullptr;
    // With no source, or a null reply, the own ID is empty; then only a listed user whose uniqueId
    // is empty can match.
    const QString ownID = auth ? auth->uniqueID : QString();
    // connectedUsers() returns a copy taken under the lock, so this scan runs unlocked. Null
    // entries are skipped.
    for (const auto& user : connectedUsers()) {
        if (user && user->uniqueId() == ownID) {
            return user;
        }
    }
    // Hubs from major version 3 send roles: an own user they do not list may do nothing.
    const bool rolesSent = auth && auth->hubVersionMajor >= 3;
    // Example: a reply with hubVersionMajor 3 gives rolesSent true, so anonymousUser(false) is
    // called. Version 2, or no reply at all, gives anonymousUser(true).
    return ConnectedUser::anonymousUser(!rolesSent);
}

bool UserManager::myUserHas(SessionPermissions permission) const
{
    // Re-resolves the own user on every call, so the answer follows the latest list and reply.
    return myUser()->role()->isGranted(permission);
}

void UserManager::updateMyRole()
{
    const auto me = myUser();
    const Roles role = me->role()->roleId();
    {
        std::lock_guard lock(m_mutex);
        // Repeated list events that leave the role unchanged return here and raise nothing.
        if (role == m_myRole) {
            return;
        }
        // The new role is stored before the hook runs, and the lock is released first, so the hook
        // can read myRole.
        m_myRole = role;
    }
    RoleChangedRaiser raiser;
    {
        std::lock_guard lock(g_hooksMutex);
        raiser = g_roleChanged;
    }
    if (raiser) {
        // The hook receives the numeric ID (-1 to 2), not the enum.
        raiser(rawValue(role));
    }
}

void UserManager::privateConnectedUsersEvent(const ConnectedUserList& users)
{
    Message::stackTrace(kClass, QStringLiteral("privateConnectedUsersEvent"));
    ZP_LOG(-1, kClass, QStringLiteral("User array count: %1").arg(users.size()));
    {
        std::lock_guard lock(m_mutex);
        // The list is replaced wholesale. updateMyRole runs only after this lock drops, because it
        // takes m_mutex again and std::mutex is not recursive.
        m_connectedUsers = users;
    }
    updateMyRole();
}
