#pragma once

#include "ui/Sheets.h"

#include <QPointer>

class ConnectedUsersViewController;

// The participants sheet of the main window. Tab and Shift-Tab go round the panel's six controls
// in a fixed order (search field, list, help button, lock switch, end-session button, close
// button), passing over any that cannot take the focus now (hidden, or disabled). A focus inside
// the list (a row's button) counts as the list.
class ConnectedUsersSheet : public Sheets::Sheet {
    Q_OBJECT
public:
    explicit ConnectedUsersSheet(QWidget* parent = nullptr);

    // Takes the panel's controls as the six stops of the loop.
    void connectPanel(ConnectedUsersViewController* panel);
    // Shows the panel inside the sheet (it may have been in the popover).
    void adoptPanel(ConnectedUsersViewController* panel);

    void selectNextKeyView();
    void selectPreviousKeyView();
    // One step of the loop among the controls shown in `shownIn` (this sheet, or the popover
    // while it holds the panel). False when no control of the loop can take the focus.
    bool stepFocus(bool next, const QWidget* shownIn);

    QPointer<QWidget> myConnectedUsersSearchParticipantsTextField;
    QPointer<QWidget> myConnectedUsersTableView;
    QPointer<QWidget> myConnectedUsersHelpButton;
    QPointer<QWidget> myConnectedUsersLockSwitch;
    QPointer<QWidget> myConnectedUsersDisconnectAllAndEndSessionButton;
    QPointer<QWidget> myConnectedUsersCloseButton;

protected:
    bool focusNextPrevChild(bool next) override;
};
