#pragma once

#include <QPointer>
#include <QWidget>

class PrimaryWindowController;

// The connected screen: replaces the PIN screen above the footer once the room configuration has
// arrived. This class holds what the shell uses; the screen itself belongs to its own code.
class ConnectedViewController : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedViewController(QWidget* parent = nullptr);

    // Logs "loadView()" and keeps the main window controller as its back reference.
    void loadView(PrimaryWindowController* controller);

    QPointer<PrimaryWindowController> windowController;
    bool tokenModerator = false;
};
