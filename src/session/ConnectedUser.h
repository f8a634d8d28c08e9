#pragma once

#include "session/DisplayList.h"
#include "session/Role.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

// One participant of the meeting as the hub describes it. Shared between threads (interface,
// screen-sharing queue); every access locks. The monitor mask and the role are owned objects that
// live as long as the record unless replaced.
class ConnectedUser {
public:
    // A fresh role (no permissions, ID unassigned) and an empty display list.
    ConnectedUser(const QString& uniqueId, const QString& accessToken, const QString& username,
                  const QByteArray& avatarData, bool allowAnnotations);
    ConnectedUser(const ConnectedUser&) = delete;
    ConnectedUser& operator=(const ConnectedUser&) = delete;

    // The stand-in own user when the list holds none: named "Anonymous", every permission granted.
    static std::shared_ptr<ConnectedUser> anonymousUser();

    QString uniqueId() const;
    void setUniqueId(const QString& value);
    QString accessToken() const;
    void setAccessToken(const QString& value);
    QString username() const;
    void setUsername(const QString& value);
    // The avatar as received: the bytes of its Base64 text. Decode before drawing.
    QByteArray avatarData() const;
    void setAvatarData(const QByteArray& value);
    bool allowAnnotations() const;
    void setAllowAnnotations(bool value);
    std::shared_ptr<DisplayList> monitorMask() const;
    void setMonitorMask(std::shared_ptr<DisplayList> value);
    std::shared_ptr<Role> role() const;
    void setRole(std::shared_ptr<Role> value);

private:
    mutable std::mutex m_mutex;
    QString m_uniqueId;
    QString m_accessToken;
    QString m_username;
    QByteArray m_avatarData;
    bool m_allowAnnotations = false;
    std::shared_ptr<DisplayList> m_monitorMask;
    std::shared_ptr<Role> m_role;
};
