#pragma once

#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

class PrimaryWindowController;

// The participants panel, shown in the main view's popover and sheet. This class holds the
// outlets the shell uses; the rows and the moderation actions belong to the participants' code.
class ConnectedUsersViewController : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedUsersViewController(QWidget* parent = nullptr);

    // Redraws the participant rows from the user manager (the participants' code fills this in).
    virtual void reloadData();

    QPointer<PrimaryWindowController> windowController;
    // The session-lock toggle switch.
    QPointer<QCheckBox> connectedUsersLockSwitch;
    QPointer<QListWidget> connectedUsersTableView;
    int reloadCount = 0;
};
