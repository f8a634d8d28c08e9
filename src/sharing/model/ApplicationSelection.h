#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>

// The presenter's confirmed choice of application windows: the window numbers in the order they
// were marked, and the executable of the program owning the first one. The chooser writes it,
// the application start and every frame's refresh read it, a full stop empties the numbers.
// Safe from any thread: readers get copies.
class ApplicationSelection {
public:
    static std::shared_ptr<ApplicationSelection> getInstance();

    QList<qint64> myWindowIDsSelected() const;
    void setMyWindowIDsSelected(QList<qint64> ids);
    QString firstAppSelected() const;
    void setFirstAppSelected(QString path);

private:
    mutable std::mutex m_mutex;
    QList<qint64> m_windowIDs;
    QString m_firstApp;
};
