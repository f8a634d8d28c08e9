/*
 * Stores the chosen window numbers and the first application's path behind one mutex, in a single
 * process-wide instance created on the first getInstance call. Getters return copies taken under
 * the lock, and setters move the new value in.
 */
#include "sharing/model/ApplicationSelection.h"

std::shared_ptr<ApplicationSelection> ApplicationSelection::getInstance()
{
    static const auto instance = std::make_shared<ApplicationSelection>();
    return instance;
}

QList<qint64> ApplicationSelection::myWindowIDsSelected() const
{
    std::lock_guard lock(m_mutex);
    return m_windowIDs;
}

void ApplicationSelection::setMyWindowIDsSelected(QList<qint64> ids)
{
    std::lock_guard lock(m_mutex);
    m_windowIDs = std::move(ids);
}

QString ApplicationSelection::firstAppSelected() const
{
    std::lock_guard lock(m_mutex);
    return m_firstApp;
}

void ApplicationSelection::setFirstAppSelected(QString path)
{
    std::lock_guard lock(m_mutex);
    m_firstApp = std::move(path);
}
