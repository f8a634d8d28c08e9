/*
 * Guards one display's number and user list with a single mutex, and readers get copies, so a
 * caller can walk the list while the manager rebuilds it.
 */
#include "session/Display.h"

qint64 Display::displayNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_displayNumber;
}

void Display::setDisplayNumber(qint64 number)
{
    std::lock_guard lock(m_mutex);
    m_displayNumber = number;
}

QList<std::shared_ptr<const ConnectedUser>> Display::userList() const
{
    std::lock_guard lock(m_mutex);
    // A copy of the list of shared records, taken under the lock.
    return m_userList;
}

void Display::setUserList(const QList<std::shared_ptr<const ConnectedUser>>& users)
{
    std::lock_guard lock(m_mutex);
    m_userList = users;
}

void Display::appendUser(const std::shared_ptr<const ConnectedUser>& user)
{
    std::lock_guard lock(m_mutex);
    m_userList.append(user);
}

void Display::clearUsers()
{
    std::lock_guard lock(m_mutex);
    m_userList.clear();
}
