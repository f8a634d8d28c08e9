#pragma once

#include "session/SessionPermissions.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

// A participant's role: its name and ID as the hub sent them, and the permissions it grants.
// Shared between threads (the interface and the screen-sharing queue read it); every access locks.
class Role {
public:
    Role();
    Role(const Role&) = delete;
    Role& operator=(const Role&) = delete;

    // The permission state that the rest of the client reads. A missing entry is not granted.
    QHash<SessionPermissions, bool> permissions() const;
    void setPermissions(const QHash<SessionPermissions, bool>& permissions);
    bool isGranted(SessionPermissions permission) const;

    QString name() const;
    void setName(const QString& name);

    // The role ID as its protocol integer.
    qint64 Id() const;
    Roles roleId() const;
    void setId(Roles id);

    // Grants each permission whose raw text occurs anywhere in the features text (case-sensitive).
    void parseRole(const QString& features);
    // Hubs before protocol 3.1 send no roles: everything is allowed.
    void setPre3_1Permissions();
    void disableAllPermissions();

    // Plain flags kept for the interface; no operation here sets them and nothing reads them for
    // permission decisions (use permissions()).
    bool canRemoteView() const { return flag(SessionPermissions::CAN_REMOTE_VIEW); }
    void setCanRemoteView(bool v) { setFlag(SessionPermissions::CAN_REMOTE_VIEW, v); }
    bool canPresent() const { return flag(SessionPermissions::CAN_PRESENT); }
    void setCanPresent(bool v) { setFlag(SessionPermissions::CAN_PRESENT, v); }
    bool canRemotelyAnnotate() const { return flag(SessionPermissions::CAN_REMOTELY_ANNOTATE); }
    void setCanRemotelyAnnotate(bool v) { setFlag(SessionPermissions::CAN_REMOTELY_ANNOTATE, v); }
    bool canLocallyAnnotate() const { return flag(SessionPermissions::CAN_LOCALLY_ANNOTATE); }
    void setCanLocallyAnnotate(bool v) { setFlag(SessionPermissions::CAN_LOCALLY_ANNOTATE, v); }
    bool canSendFiles() const { return flag(SessionPermissions::CAN_SEND_FILES); }
    void setCanSendFiles(bool v) { setFlag(SessionPermissions::CAN_SEND_FILES, v); }
    bool canReceiveFiles() const { return flag(SessionPermissions::CAN_RECEIVE_FILES); }
    void setCanReceiveFiles(bool v) { setFlag(SessionPermissions::CAN_RECEIVE_FILES, v); }
    bool canDisconnectOtherUsers() const { return flag(SessionPermissions::CAN_DISCONNECT_OTHER_USERS); }
    void setCanDisconnectOtherUsers(bool v) { setFlag(SessionPermissions::CAN_DISCONNECT_OTHER_USERS, v); }
    bool canUpdateAvatar() const { return flag(SessionPermissions::CAN_UPDATE_AVATAR); }
    void setCanUpdateAvatar(bool v) { setFlag(SessionPermissions::CAN_UPDATE_AVATAR, v); }
    bool canUpdateUsername() const { return flag(SessionPermissions::CAN_UPDATE_USERNAME); }
    void setCanUpdateUsername(bool v) { setFlag(SessionPermissions::CAN_UPDATE_USERNAME, v); }
    bool canTakeOver() const { return flag(SessionPermissions::CAN_TAKEOVER); }
    void setCanTakeOver(bool v) { setFlag(SessionPermissions::CAN_TAKEOVER, v); }
    bool canLockSession() const { return flag(SessionPermissions::CAN_LOCK_SESSION); }
    void setCanLockSession(bool v) { setFlag(SessionPermissions::CAN_LOCK_SESSION, v); }

    // The eleven raw texts, replaceable; kept for callers that list the abilities.
    static QStringList abilities();
    static void setAbilities(const QStringList& abilities);

private:
    bool flag(SessionPermissions p) const;
    void setFlag(SessionPermissions p, bool value);
    void setAll(bool granted);

    mutable std::mutex m_mutex;
    QHash<SessionPermissions, bool> m_permissions;
    QString m_name;
    Roles m_id = Roles::unassigned;
    std::array<bool, kSessionPermissionCount> m_flags{};
};
