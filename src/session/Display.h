#pragma once

#include "session/ConnectedUser.h"

#include <QList>

#include <memory>
#include <mutex>

// One hub display and the participants presenting on it. Read from several threads; every
// access locks, and the list is handed out as a copy.
class Display {
public:
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // 0-7; -1 until the display manager numbers it.
    qint64 displayNumber() const;
    void setDisplayNumber(qint64 number);
    QList<std::shared_ptr<const ConnectedUser>> userList() const;
    void setUserList(const QList<std::shared_ptr<const ConnectedUser>>& users);
    void appendUser(const std::shared_ptr<const ConnectedUser>& user);
    void clearUsers();

private:
    mutable std::mutex m_mutex;
    qint64 m_displayNumber = -1;
    QList<std::shared_ptr<const ConnectedUser>> m_userList;
};
