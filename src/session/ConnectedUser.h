#pragma once

#include "session/DisplayList.h"
#include "session/Role.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One participant of the meeting as the hub describes it: a snapshot. The connected-users reader
// builds a record (through the setters and the non-const role() and monitorMask()) and then
// publishes it as std::shared_ptr<const ConnectedUser>; from then on it is never changed, so any
// thread may read it without a lock. Each new list from the hub brings new records.
class ConnectedUser {
public:
    // A fresh role (no permissions, ID unassigned) and an empty display list.
    ConnectedUser(const QString& uniqueId, const QString& accessToken, const QString& username,
                  const QByteArray& avatarData, bool allowAnnotations);
    ConnectedUser(const ConnectedUser&) = delete;
    ConnectedUser& operator=(const ConnectedUser&) = delete;

    // A record named "Anonymous" with an unassigned role: every permission granted when
    // `allPermissions`, none otherwise. UserManager::myUser decides which.
    static std::shared_ptr<const ConnectedUser> anonymousUser(bool allPermissions = true);

    const QString& uniqueId() const { return m_uniqueId; }
    const QString& accessToken() const { return m_accessToken; }
    const QString& username() const { return m_username; }
    // The avatar as received: the bytes of its Base64 text. Decode before drawing.
    const QByteArray& avatarData() const { return m_avatarData; }
    bool allowAnnotations() const { return m_allowAnnotations; }
    std::shared_ptr<const DisplayList> monitorMask() const { return m_monitorMask; }
    std::shared_ptr<const Role> role() const { return m_role; }

    // Building a record, before it is published.
    void setUniqueId(const QString& value) { m_uniqueId = value; }
    void setAccessToken(const QString& value) { m_accessToken = value; }
    void setUsername(const QString& value) { m_username = value; }
    void setAvatarData(const QByteArray& value) { m_avatarData = value; }
    void setAllowAnnotations(bool value) { m_allowAnnotations = value; }
    std::shared_ptr<DisplayList> monitorMask() { return m_monitorMask; }
    void setMonitorMask(std::shared_ptr<DisplayList> value);
    std::shared_ptr<Role> role() { return m_role; }
    void setRole(std::shared_ptr<Role> value);

private:
    QString m_uniqueId;
    QString m_accessToken;
    QString m_username;
    QByteArray m_avatarData;
    bool m_allowAnnotations = false;
    std::shared_ptr<DisplayList> m_monitorMask;
    std::shared_ptr<Role> m_role;
};
