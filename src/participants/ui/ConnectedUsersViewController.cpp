#include "participants/ui/ConnectedUsersViewController.h"

#include <QVBoxLayout>

ConnectedUsersViewController::ConnectedUsersViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedUsersViewController"));
    auto* layout = new QVBoxLayout(this);
    connectedUsersLockSwitch = new QCheckBox(QStringLiteral("Lock meeting"), this);
    connectedUsersLockSwitch->setObjectName(QStringLiteral("connectedUsersLockSwitch"));
    connectedUsersTableView = new QListWidget(this);
    connectedUsersTableView->setObjectName(QStringLiteral("connectedUsersTableView"));
    connectedUsersTableView->setAccessibleName(QStringLiteral("Participants"));
    layout->addWidget(connectedUsersLockSwitch);
    layout->addWidget(connectedUsersTableView, 1);
}

void ConnectedUsersViewController::reloadData()
{
    ++reloadCount;
}
