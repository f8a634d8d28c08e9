#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "session/AuthResponse.h"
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
    // The authentication reply the connection holds: the own user ID (uniqueID) and the hub's
    // major version. Null or a default record before any reply.
    using AuthResponseSource = std::function<std::shared_ptr<const AuthResponse>()>;
    // Raises streamRoleChanged on the connection's delegates.
    using RoleChangedRaiser = std::function<void(qint64 roleId)>;

    static std::shared_ptr<UserManager> getInstance();
    static std::shared_ptr<UserManager> sharedInstance() { return getInstance(); }
    static void destroy();

    // The hub connection wires these once; they outlast the single instances. Until then there is
    // no reply (no own user ID, hub version unknown) and role changes reach nobody.
    static void setAuthResponseSource(AuthResponseSource source);
    static void setRoleChangedRaiser(RoleChangedRaiser raiser);

    UserManager() = default;

    ConnectedUserList connectedUsers() const;
    Roles myRole() const;
    // Set by the authentication and reconnection readers; raises nothing.
    void setMyRole(Roles role);

    // The record whose uniqueId is the own user ID. When the list holds none: a fresh anonymous
    // record (role unassigned, not added to the list) that holds no permission on hubs of major
    // version 3 and later, and every permission on older hubs (which send no roles) or while the
    // version is unknown. Every screen takes the own user's permissions from here.
    std::shared_ptr<const ConnectedUser> myUser() const;
    // Whether the own user (as myUser gives it) holds the permission.
    bool myUserHas(SessionPermissions permission) const;
    // Takes the own user's role ID; raises streamRoleChanged when it differs from myRole.
    void updateMyRole();

    bool handlesFileBlocks() const override { return false; }
    void privateConnectedUsersEvent(const ConnectedUserList& users) override;

private:
    mutable std::mutex m_mutex;
    ConnectedUserList m_connectedUsers;
    Roles m_myRole = Roles::guest;
};
