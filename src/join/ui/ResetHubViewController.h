#pragma once

#include "ui/ScreenHost.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

class RoomInUseViewController;

// The reset-session and room-in-use sheets, begun on the main window when the hub says the room
// cannot simply be entered (its session waits for a reset, or a scheduled meeting holds it). Both
// offer Cancel, which ends the meeting as Disconnect does and returns to the PIN screen (Escape and
// the window manager's close are Cancel), and Reset, which asks for confirmation and then sends
// the hub the reset command. Each action works on whichever of the two sheets is visible. Main
// thread only.
class ResetHubViewController : public QObject {
    Q_OBJECT
public:
    explicit ResetHubViewController(QWidget* window, QObject* parent = nullptr);
    ~ResetHubViewController() override;

    void loadView(ScreenHost* controller) { windowController = controller; }
    void setWindowController(ScreenHost* controller) { windowController = controller; }

    // Cancel of either sheet.
    void hubResetCancel();
    // Reset of either sheet.
    void hubResetAction();

    QPointer<ScreenHost> windowController;
    QPointer<QDialog> resetHubSheet;
    QPointer<QDialog> roomInUseSheet;
    QPointer<QLabel> resetHubTitle;
    QPointer<QLabel> resetHubDescription;
    QPointer<QPushButton> resetHubCancelButton;
    QPointer<QPushButton> resetHubResetButton;
    // The controller of the room-in-use sheet's content.
    RoomInUseViewController* roomInUseViewController = nullptr;

private:
    void endVisibleSheet();
};
