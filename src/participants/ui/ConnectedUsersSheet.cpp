/*
 * Hosts the participants panel and runs its Tab loop. connectPanel() records the panel's six
 * controls as QPointers, so a destroyed control turns null and is skipped. stepFocus() moves the
 * focus to the next control of that list that can take it, and it serves both this sheet and the
 * popover while that holds the panel. adoptPanel() moves the panel back into the sheet's layout.
 */
#include "participants/ui/ConnectedUsersSheet.h"

#include "participants/ui/ConnectedUsersTableView.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "ui/Sheets.h"

#include <QApplication>
#include <QVBoxLayout>

ConnectedUsersSheet::ConnectedUsersSheet(QWidget* parent) : Sheets::Sheet(parent)
{
    setObjectName(QStringLiteral("connectedUsersSheet"));
    setAccessibleName(QStringLiteral("Participants"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ConnectedUsersSheet::connectPanel(ConnectedUsersViewController* panel)
{
    // A null panel keeps the controls already recorded.
    if (!panel) {
        return;
    }
    myConnectedUsersSearchParticipantsTextField = panel->connectedUsersSearchField.data();
    myConnectedUsersTableView = panel->connectedUsersTableView.data();
    myConnectedUsersHelpButton = panel->connectedUsersLockHelpButton.data();
    myConnectedUsersLockSwitch = panel->connectedUsersLockSwitch.data();
    myConnectedUsersDisconnectAllAndEndSessionButton = panel->connectedUsersDisconnectAllAndEndSessionButton.data();
    myConnectedUsersCloseButton = panel->connectedUsersCloseButton.data();
}

void ConnectedUsersSheet::adoptPanel(ConnectedUsersViewController* panel)
{
    if (panel && panel->parentWidget() != this) {
        // Adding the panel to this layout reparents it away from the popover.
        layout()->addWidget(panel);
        panel->show();
    }
}

void ConnectedUsersSheet::selectNextKeyView()
{
    stepFocus(true, this);
}

void ConnectedUsersSheet::selectPreviousKeyView()
{
    stepFocus(false, this);
}

bool ConnectedUsersSheet::focusNextPrevChild(bool next)
{
    // When no loop control can take the focus, the base class handling decides.
    return stepFocus(next, this) || Sheets::Sheet::focusNextPrevChild(next);
}

bool ConnectedUsersSheet::stepFocus(bool next, const QWidget* shownIn)
{
    const QList<QWidget*> loop = {myConnectedUsersSearchParticipantsTextField, myConnectedUsersTableView,
                                  myConnectedUsersHelpButton,                 myConnectedUsersLockSwitch,
                                  myConnectedUsersDisconnectAllAndEndSessionButton, myConnectedUsersCloseButton};
    constexpr int kList = 1;
    constexpr int kHelp = 2;
    constexpr int kSearch = 0;
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < loop.size(); ++i) {
        if (loop[i] && focus == loop[i]) {
            at = i;
            break;
        }
    }
    // A focused control inside the list counts as the list.
    if (at < 0 && focus && loop[kList] && loop[kList]->isAncestorOf(focus)) {
        at = kList;
    }
    // Anything else: forward to the help button, backward to the search field.
    int candidate = at >= 0 ? (at + (next ? 1 : loop.size() - 1)) % loop.size() : (next ? kHelp : kSearch);
    // Each of the six stops is tried at most once, so a loop with no usable control ends with
    // false.
    for (int tries = 0; tries < loop.size(); ++tries) {
        QWidget* w = loop[candidate];
        // The control must sit inside the host passed in and be visible there, enabled and
        // focusable.
        if (w && shownIn && shownIn->isAncestorOf(w) && w->isVisibleTo(shownIn) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        candidate = (candidate + (next ? 1 : loop.size() - 1)) % loop.size();
    }
    return false;
}
