#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "session/ConnectedUser.h"
#include "session/SessionPermissions.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The session's participants: the latest list from the hub (own record first when it is in it)
// and the own user's role. One instance per connection (getInstance/destroy); a delegate of the
// connection, fed by privateConnectedUsersEvent. Read from any thread; every access locks.
class UserManager : public ClientDataStreamDelegate {
public:
    // The client's own user ID (the authentication reply's uniqueID) as the connection holds it.
    using OwnUserIDSource = std::function<QString()>;
    // Raises streamRoleChanged on the connection's delegates.
    using RoleChangedRaiser = std::function<void(qint64 roleId)>;

    static std::shared_ptr<UserManager> getInstance();
    static std::shared_ptr<UserManager> sharedInstance() { return getInstance(); }
    static void destroy();

    // The hub connection wires these once; they outlast the single instances. Until then the own
    // user ID is empty and role changes reach nobody.
    static void setOwnUserIDSource(OwnUserIDSource source);
    static void setRoleChangedRaiser(RoleChangedRaiser raiser);

    UserManager() = default;

    ConnectedUserList connectedUsers() const;
    Roles myRole() const;
    // Set by the authentication and reconnection readers; raises nothing.
    void setMyRole(Roles role);

    // The record whose uniqueId is the own user ID; a fresh anonymous record (every permission,
    // role unassigned, not added to the list) when there is none.
    std::shared_ptr<const ConnectedUser> myUser() const;
    // Takes the own user's role ID; raises streamRoleChanged when it differs from myRole.
    void updateMyRole();

    void privateConnectedUsersEvent(const ConnectedUserList& users) override;

private:
    mutable std::mutex m_mutex;
    ConnectedUserList m_connectedUsers;
    Roles m_myRole = Roles::guest;
};
