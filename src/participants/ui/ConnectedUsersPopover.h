#pragma once

#include <QFrame>
#include <QPointer>

class ConnectedUsersSheet;
class ConnectedUsersViewController;

// The participants popover: the participants panel in a small frameless window above the
// participants button. It closes when another window of the application takes over from it or
// on Escape, and it is a window of its own (not a grabbing popup) so that a screen reader finds it
// in the application's tree and Tab reaches its controls. Tab and Shift-Tab go round the panel's
// controls in the sheet's order. Dragging its background asks for the panel to go to the sheet.
// Main thread only.
class ConnectedUsersPopover : public QFrame {
    Q_OBJECT
public:
    explicit ConnectedUsersPopover(QWidget* parent = nullptr);

    // The sheet whose focus loop the popover follows while it holds the panel.
    void setFocusLoop(ConnectedUsersSheet* sheet) { m_loop = sheet; }
    // Shows the panel inside the popover (it may have been in the sheet).
    void adoptPanel(ConnectedUsersViewController* panel);

signals:
    // The user dragged the popover off its place: the panel belongs in the sheet now.
    void detachRequested();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void activeWindowChanged();

    QPointer<ConnectedUsersSheet> m_loop;
    bool m_hasBeenActive = false;  // since shown
};
