/*
 * Builds the reset-session and room-in-use sheets on the given window and fills both through
 * makeSheetContent; the room-in-use content is filled and styled by its own controller. Both
 * sheets' buttons, and their cancel actions, lead to the same two slots. Cancel disconnects
 * through the window controller, zeroes the lookup failure count and ends whichever sheet is
 * visible. Reset asks for confirmation, checks that the connection is still the current, validated
 * one, sends the reset and ends the sheet. Sheets are ended only once windowController has been
 * set through loadView or setWindowController.
 */
#include "join/ui/ResetHubViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "join/ui/RoomInUseViewController.h"
#include "join/ui/SheetContent.h"
#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "ui/ShellColors.h"
#include "ui/Sheets.h"
#include "ui/Stylizer.h"

namespace {
const QString kClass = QStringLiteral("ResetHubViewController");
}

ResetHubViewController::ResetHubViewController(QWidget* window, QObject* parent) : QObject(parent)
{
    resetHubSheet = Sheets::makeSheet(window, QStringLiteral("resetHubSheet"));
    roomInUseSheet = Sheets::makeSheet(window, QStringLiteral("roomInUseSheet"));
    // Named in the window manager's frame and in window lists.
    resetHubSheet->setWindowTitle(tr("Reset Session", "Reset Hub Sheet Window Title"));
    roomInUseSheet->setWindowTitle(tr("Room in Use", "Room In Use Sheet Window Title"));
    const SheetContent content = makeSheetContent(resetHubSheet, QStringLiteral("resetHub"),
                                                  tr("This room is waiting for a reset", "Reset Hub Title"),
                                                  tr("The room's session is locked. Reset it to start a new session.",
                                                     "Reset Hub Description"));
    resetHubTitle = content.title;
    resetHubDescription = content.description;
    resetHubCancelButton = content.cancel;
    resetHubResetButton = content.reset;
    // The room-in-use content belongs to its own controller, which is parented to this object so
    // it lives as long as this one. Its buttons are wired below.
    roomInUseViewController = new RoomInUseViewController(roomInUseSheet, this);
    Stylizer& stylizer = Stylizer::sharedStylizer();
    stylizer.stylizeTextField(resetHubTitle, QStringLiteral("ZorvoClear-Light"), 18, calibratedBlack());
    stylizer.stylizeTextField(resetHubDescription, QStringLiteral("ZorvoClear-Light"), 14, calibratedBlack(), Qt::AlignLeft,
                              10, 16);
    stylizer.stylizeButton(resetHubCancelButton, QStringLiteral("ZorvoClear-Regular"), 14, calibratedWhite());
    stylizer.stylizeButton(resetHubResetButton, QStringLiteral("ZorvoClear-Regular"), 14, calibratedWhite());

    // Both sheets share these two slots, and each slot acts on whichever sheet is visible, so
    // neither needs to know which button was clicked.
    for (QPushButton* cancel : {resetHubCancelButton.data(), roomInUseViewController->roomInUseCancelButton.data()}) {
        connect(cancel, &QAbstractButton::clicked, this, &ResetHubViewController::hubResetCancel);
    }
    for (QPushButton* reset : {resetHubResetButton.data(), roomInUseViewController->roomInUseResetButton.data()}) {
        connect(reset, &QAbstractButton::clicked, this, &ResetHubViewController::hubResetAction);
    }
    // Escape and the window manager's close are Cancel: the meeting behind the sheet ends and the
    // PIN screen comes back.
    for (QDialog* sheet : {resetHubSheet.data(), roomInUseSheet.data()}) {
        Sheets::setCancelAction(sheet, [this] { hubResetCancel(); });
    }
}

ResetHubViewController::~ResetHubViewController() = default;

void ResetHubViewController::endVisibleSheet()
{
    // The reset sheet is checked first, so if both sheets were visible only it would be ended.
    QDialog* sheet = nullptr;
    if (resetHubSheet && resetHubSheet->isVisible()) {
        sheet = resetHubSheet;
    } else if (roomInUseSheet && roomInUseSheet->isVisible()) {
        sheet = roomInUseSheet;
    }
    // Without a window controller that has a live window, nothing is ended and the sheet stays
    // open.
    if (!sheet || !windowController || !windowController->getWindowInstance()) {
        return;
    }
    Sheets::endSheet(sheet);
}

void ResetHubViewController::hubResetCancel()
{
    Message::debug(0, kClass, QStringLiteral("hubResetCancel()"));
    // A room that is not locked sends its configuration with the sheet, and the meeting's screen
    // and menus come up beneath it: leaving the sheet ends that meeting as Disconnect does, and
    // returns to the PIN screen.
    if (windowController) {
        windowController->disconnectAndCloseWindows();
    }
    // The failure count is zeroed on every cancel, even without a window controller, so the next
    // PIN entry starts from no failures.
    lookupPin::setFailureCount(0);
    endVisibleSheet();
}

void ResetHubViewController::hubResetAction()
{
    Message::debug(0, kClass, QStringLiteral("hubResetAction()"));
    if (!windowController) {
        return;
    }
    // The connection the sheet stands for; it may end while the confirmation is open.
    const auto connection = ClientDataStream::currentInstance();
    const int answer = windowController->myConfirmationAlert.present(
        tr("Reset Display Confirmation", "Reset Display Confirmation Title"),
        tr("Are you sure you want to reset the session?", "Reset Display Confirmation Description"),
        {tr("OK", "OK Button"), tr("Cancel", "Cancel Button")}, windowController->getWindowInstance());
    // Any answer other than the first button (OK) sends nothing and leaves the sheet open.
    if (answer != ConfirmationModal::kFirstButtonReturn) {
        return;
    }
    // The reset goes only to the connection the sheet stood for. If that connection has ended, is
    // no longer the current instance, or is not server-validated, nothing is sent and the sheet
    // stays.
    if (!connection || connection != ClientDataStream::currentInstance() || !connection->getServerValidated()) {
        Message::debug(2, kClass, QStringLiteral("hubResetAction(): the hub connection has ended; no reset is sent"));
        return;
    }
    connection->sendResetHub();
    // The sheet is ended only after the reset is sent; every earlier return leaves it visible.
    endVisibleSheet();
}
