#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

class PrimaryWindowController;

// The reset-session and room-in-use sheets, begun on the main window. This class holds the
// outlets the shell uses; their content and actions belong to the joining screen's own code.
class ResetHubViewController : public QObject {
    Q_OBJECT
public:
    explicit ResetHubViewController(QWidget* window, QObject* parent = nullptr);

    QPointer<PrimaryWindowController> windowController;
    QPointer<QDialog> resetHubSheet;
    QPointer<QDialog> roomInUseSheet;
};
