/*
 * Builds the main window's content: a dark footer with the logo, the version, the participant
 * count and button and a preferences gear, plus screens laid over the rest of the area. Those
 * screens are tagged "aboveFooter" so that every resize fits them to the space above the footer.
 * Hub events come in through the ConnectionEventBridge (hooked up by listenToHub) and open sheets,
 * show alerts or close the connection. The participants panel moves between a popover and a sheet.
 * The audio-components sheet is offered once, after the view first appears. loadView must be given
 * the window controller before the handlers that use it can act.
 */
#include "app/PrimaryViewController.h"

#include "app/AppDelegate.h"
#include "app/PreferencesWindowController.h"
#include "app/PrimaryWindowController.h"
#include "audio/model/AudioManager.h"
#include "audio/ui/InstallACESheet.h"
#include "connected/ui/ButtonManager.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "join/ui/ResetHubViewController.h"
#include "logging/Message.h"
#include "participants/ui/ConnectedUsersPopover.h"
#include "participants/ui/ConnectedUsersSheet.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "platform/NamedImages.h"
#include "platform/UserDefaults.h"
#include "platform/audio/Ace.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "ui/ImageTool.h"
#include "ui/Sheets.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QResizeEvent>
#include <QVBoxLayout>

QString lobbyScheduledMeetingID;

namespace {

const QString kClass = QStringLiteral("PrimaryViewController");
constexpr int kFooterHeight = 56;
constexpr QSize kMainViewSize(420, 640);

// Returns the primary window, or nullptr when no window controller exists yet; alerts given
// nullptr have no parent window.
QWidget* mainWindow()
{
    PrimaryWindowController* controller = PrimaryWindowController::existingInstance();
    return controller ? controller->getWindowInstance() : nullptr;
}

}  // namespace

// Builds every control up front; the window controller is only attached later, in loadView.
PrimaryViewController::PrimaryViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("primaryViewController"));
    setMinimumSize(kMainViewSize);
    resize(kMainViewSize);
    primaryView = this;

    footerView = new QFrame(this);
    footerView->setObjectName(QStringLiteral("footerView"));
    footerView->setAutoFillBackground(true);
    QPalette ground = footerView->palette();
    ground.setColor(QPalette::Window, uiDarkBlueColor());
    footerView->setPalette(ground);
    auto* footer = new QHBoxLayout(footerView);
    footer->setContentsMargins(12, 6, 12, 6);

    logoImageView = new QLabel(footerView);
    logoImageView->setObjectName(QStringLiteral("logoImageView"));
    logoImageView->setAccessibleName(QStringLiteral("Zorvo Plexa"));
    footerText = new QLabel(footerView);
    footerText->setObjectName(QStringLiteral("footerText"));
    footerText->setTextFormat(Qt::PlainText);
    footerText->setText(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()));
    settingsGearBtn = new QPushButton(footerView);
    settingsGearBtn->setObjectName(QStringLiteral("settingsGearBtn"));
    settingsGearBtn->setFlat(true);
    settingsGearBtn->setIcon(platform::NamedImages::icon(QStringLiteral("SettingsGear")));
    settingsGearBtn->setAccessibleName(QStringLiteral("Preferences"));
    // The lambdas capture this; connecting with this as context breaks the connection when the
    // view is destroyed.
    connect(settingsGearBtn, &QPushButton::clicked, this, [this] { openPreferences(); });
    connectedUsersButton = new ImageButton(footerView);
    connectedUsersButton->setObjectName(QStringLiteral("connectedUsersButton"));
    connectedUsersButton->setAccessibleName(QStringLiteral("Participants"));
    connectedUsersButton->setFixedSize(32, 32);
    // Starts with the unlocked images; streamUsersUpdatedEvent shows the button and its count for
    // the first time.
    setConnectedUsersButtonImages(false);
    connect(connectedUsersButton, &QAbstractButton::clicked, this, [this] { showConnectedUsersPopover(); });
    connectedUsersCountText = new QLabel(QStringLiteral("0"), footerView);
    connectedUsersCountText->setObjectName(QStringLiteral("connectedUsersCountText"));
    connectedUsersCountText->setTextFormat(Qt::PlainText);
    connectedUsersButton->hide();
    connectedUsersCountText->hide();
    footer->addWidget(logoImageView);
    footer->addWidget(footerText, 1);
    footer->addWidget(connectedUsersCountText);
    footer->addWidget(connectedUsersButton);
    footer->addWidget(settingsGearBtn);

    connectingSpinner = new QProgressBar(this);
    connectingSpinner->setObjectName(QStringLiteral("connectingSpinner"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    connectingSpinner->setRange(0, 0);
    connectingSpinner->hide();

    // The participants sheet shows the participants panel (with its close button).
    auto* sheet = new ConnectedUsersSheet(this);
    connectedUsersSheet = sheet;
    sheet->setCancelAction([this] { connectedUsersCloseButtonAction(); });
    connectedUsersSheet->resize(380, 560);

    // The participants popover holds the participants panel (added by the window controller);
    // dragged off, it hands the panel to the sheet.
    auto* popover = new ConnectedUsersPopover(this);
    popover->setFocusLoop(sheet);
    popover->resize(connectedUsersSheet->size());
    connectedUsersPopover = popover;
    connect(popover, &ConnectedUsersPopover::detachRequested, this, [this] { showConnectedUsersSheet(); });

    installAceSheet = new InstallACESheet(this);
    installAceSheet->setObjectName(QStringLiteral("installAceSheet"));
    connect(installAceSheet->installACEButton, &QPushButton::clicked, this, [this] { installACE(); });
    // Skip, and the sheet's own cancel action, both pass the skip button, so
    // dismissInstallACESheet shows the "skipped" alert for either.
    connect(installAceSheet->skipButton, &QPushButton::clicked, this,
            [this] { dismissInstallACESheet(installAceSheet->skipButton); });
    installAceSheet->setCancelAction([this] { dismissInstallACESheet(installAceSheet->skipButton); });

    // Places the footer once here; after that, resizeEvent keeps it in place.
    layoutFooter();
}

// Gives 0 before the footer exists; after layoutFooter it equals kFooterHeight.
int PrimaryViewController::footerHeight() const
{
    return footerView ? footerView->height() : 0;
}

// Pins the footer to the bottom and fits each direct child tagged "aboveFooter" into the space
// above it. For example, at 420x640 the footer sits at y=584 with height 56, and each tagged
// screen becomes 420x584 at the origin.
void PrimaryViewController::layoutFooter()
{
    footerView->setGeometry(0, height() - kFooterHeight, width(), kFooterHeight);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Children without the tag, such as the sheets and the popover, keep their own geometry.
        if (child != footerView && child->property("aboveFooter").toBool()) {
            child->setGeometry(0, 0, width(), height() - footerHeight());
        }
    }
}

void PrimaryViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutFooter();
}

// Re-parents the screen if needed and tags it so later resizes refit it. Raising it puts it above
// screens placed earlier. A null screen is ignored.
void PrimaryViewController::placeAboveFooter(QWidget* screen)
{
    if (!screen) {
        return;
    }
    if (screen->parentWidget() != this) {
        screen->setParent(this);
    }
    screen->setProperty("aboveFooter", true);
    screen->setGeometry(0, 0, width(), height() - footerHeight());
    screen->show();
    screen->raise();
}

// Shows the PIN box with its correct-PIN checkmark hidden; the checkmark is left alone when no PIN
// controller is attached.
void PrimaryViewController::showCorrectPINBox(QWidget* box)
{
    placeAboveFooter(box);
    if (windowController && windowController->pinViewController) {
        windowController->pinViewController->correctPINCheckmarkImage->hide();
    }
}

// Has to run before any handler that uses windowController; until then those handlers skip their
// controller work.
void PrimaryViewController::loadView(PrimaryWindowController* controller)
{
    Message::debug(0, kClass, QStringLiteral("loadView()"));
    windowController = controller;
    const AppDelegate* app = AppDelegate::shared();
    const bool standAlone = app && app->isStandAloneMode;
    // The logo depends on stand-alone mode and is drawn at 150x32 points for the screen's pixel
    // ratio, so it stays sharp on high-density displays.
    logoImageView->setPixmap(platform::NamedImages::pixmap(standAlone ? QStringLiteral("LogoLM") : QStringLiteral("Logo"),
                                                           QSizeF(150, 32), devicePixelRatioF()));
}

void PrimaryViewController::showEvent(QShowEvent* event)
{
    // Runs viewWillAppear before Qt's own show handling and viewDidAppear after it, so each show
    // triggers both in that order.
    viewWillAppear();
    QWidget::showEvent(event);
    viewDidAppear();
}

void PrimaryViewController::viewWillAppear()
{
    Message::debug(0, kClass, QStringLiteral("viewWillAppear"));
    // Styling and placing the PIN screen happen only on the first show; later shows just log.
    if (viewAlreadyLoadedOnce) {
        return;
    }
    Stylizer& stylizer = Stylizer::sharedStylizer();
    stylizer.stylizeTextField(footerText, QStringLiteral("ZorvoClear-Light"), 12, calibratedWhite());
    stylizer.stylizeTextField(connectedUsersCountText, QStringLiteral("ZorvoClear-Bold"), 14, calibratedWhite());
    if (windowController && windowController->pinViewController) {
        placeAboveFooter(windowController->pinViewController);
    }
    viewAlreadyLoadedOnce = true;
}

void PrimaryViewController::viewDidAppear()
{
    // Offers the install sheet only when an installable version exists, the user was never
    // prompted, and the sheet isn't already open. Showing the window again therefore doesn't stack
    // a second sheet.
    if (platform::audio::ACEGetInstallableVersion() &&
        !platform::UserDefaults::standard().boolForKey(QStringLiteral("AudioComponentsPromptedOnce")) &&
        !installAceSheet->isVisible()) {
        Sheets::beginSheet(installAceSheet);
    }
}

void PrimaryViewController::showInstallACE()
{
    Sheets::beginSheet(installAceSheet);
}

void PrimaryViewController::installACE()
{
    // The callback stores the result as "AVMode". On success it passes the install button, which
    // closes the sheet with no alert. On failure it passes nullptr, which leads to the error
    // alert.
    AudioManager::installAce([this](bool success) {
        platform::UserDefaults::standard().setValue(QStringLiteral("AVMode"), success);
        dismissInstallACESheet(success ? installAceSheet->installACEButton.data() : nullptr);
    });
}

// Picks the alert by sender. The install button shows none, the skip button shows "skipped", and
// anything else (including nullptr after a failed install) shows the error. Without a window
// controller no alert appears, but the sheet still closes.
void PrimaryViewController::dismissInstallACESheet(QPushButton* sender)
{
    const bool fromInstall = sender && sender == installAceSheet->installACEButton;
    if (!fromInstall && windowController) {
        const bool skipped = sender && sender == installAceSheet->skipButton;
        const QString ok = tr("OK", "OK Button");
        if (skipped) {
            windowController->myConfirmationAlert.present(
                tr("Install Audio Components Skipped", "Install Audio Components Alert Title"),
                tr("Installation of enhanced audio components was skipped and A/V Mode will not be available. See "
                   "Advanced Preferences to install in the future.",
                   "Skipped Install Audio Components Alert Description"),
                {ok}, mainWindow());
        } else {
            windowController->myConfirmationAlert.present(
                tr("Install Audio Components Error", "Install Audio Components Alert Title"),
                tr("Enhanced audio components failed to install. Please contact your IT department."), {ok},
                mainWindow());
        }
    }
    // Marks the prompt as done only while an installable version exists. viewDidAppear checks the
    // same condition, so after this the sheet no longer opens by itself; showInstallACE can still
    // open it.
    if (platform::audio::ACEGetInstallableVersion()) {
        platform::UserDefaults::standard().setValue(QStringLiteral("AudioComponentsPromptedOnce"), true);
    }
    Sheets::endSheet(installAceSheet);
}

void PrimaryViewController::showConnectedUsersPopover()
{
    const auto connection = ClientDataStream::getInstance();
    const auto auth = connection->getAuthResponse();
    const auto users = UserManager::getInstance();
    // On hubs of version 3 and later only a listed user's own role may lock the session; a user
    // missing from the list has no rights there (the hub decides anyway).
    bool mayLock = false;
    // Hubs with a major version of 2 or lower never enable the lock switch. The loop stops at the
    // first user whose id matches the auth response.
    if (auth && auth->hubVersionMajor > 2) {
        for (const auto& user : users->connectedUsers()) {
            if (user && user->uniqueId() == auth->uniqueID) {
                const auto role = user->role();
                mayLock = role && role->isGranted(SessionPermissions::CAN_LOCK_SESSION);
                break;
            }
        }
    }
    if (windowController && windowController->connectedUsersViewController) {
        windowController->connectedUsersViewController->connectedUsersLockSwitch->setEnabled(mayLock);
    }
    // The panel lives in one place at a time: the popover takes it from an open sheet.
    if (connectedUsersSheet->isVisible()) {
        Sheets::endSheet(connectedUsersSheet);
    }
    auto* popover = qobject_cast<ConnectedUsersPopover*>(connectedUsersPopover.data());
    if (popover && windowController) {
        popover->adoptPanel(windowController->connectedUsersViewController);
    }
    // Takes the sheet's size, so the panel keeps the same dimensions in either container.
    connectedUsersPopover->resize(connectedUsersSheet->size());
    // Above the button, as far as the screen allows.
    const QPoint anchor = connectedUsersButton->mapToGlobal(QPoint(connectedUsersButton->width() / 2, 0));
    const QRect place(
        QPoint(anchor.x() - connectedUsersPopover->width() / 2, anchor.y() - connectedUsersPopover->height()),
        connectedUsersPopover->size());
    connectedUsersPopover->move(Sheets::keptOnScreen(place, connectedUsersButton));
    connectedUsersPopover->show();
    connectedUsersPopover->raise();
    connectedUsersPopover->activateWindow();
    if (windowController && windowController->connectedUsersViewController) {
        windowController->connectedUsersViewController->connectedUsersSearchField->setFocus(Qt::PopupFocusReason);
    }
}

// The pressed image uses the same name plus "Depressed". The "imageName" property records which
// set is current.
void PrimaryViewController::setConnectedUsersButtonImages(bool locked)
{
    const QString image = locked ? QStringLiteral("ConnectedUsersLocked") : QStringLiteral("ConnectedUsers");
    const QSizeF size(32, 32);
    connectedUsersButton->setImage(platform::NamedImages::image(image, size, devicePixelRatioF()));
    connectedUsersButton->setAlternateImage(
        platform::NamedImages::image(image + QStringLiteral("Depressed"), size, devicePixelRatioF()));
    connectedUsersButton->setProperty("imageName", image);
}

// Does nothing if the sheet is already open. Otherwise it hides the popover first, then moves the
// panel into the sheet.
void PrimaryViewController::showConnectedUsersSheet()
{
    if (connectedUsersSheet->isVisible()) {
        return;
    }
    connectedUsersPopover->hide();
    if (auto* sheet = qobject_cast<ConnectedUsersSheet*>(connectedUsersSheet.data());
        sheet && windowController && windowController->connectedUsersViewController) {
        sheet->adoptPanel(windowController->connectedUsersViewController);
    }
    Sheets::beginSheet(connectedUsersSheet);
}

// Reloads the panel's data and then closes both containers, because either one may be holding the
// panel.
void PrimaryViewController::connectedUsersCloseButtonAction()
{
    if (windowController && windowController->connectedUsersViewController) {
        windowController->connectedUsersViewController->reloadData();
    }
    // Whichever holds the panel closes.
    connectedUsersPopover->hide();
    Sheets::endSheet(connectedUsersSheet);
}

void PrimaryViewController::openPreferences()
{
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
}

void PrimaryViewController::loadFirstSubview()
{
    if (windowController && windowController->pinViewController) {
        placeAboveFooter(windowController->pinViewController->pinView);
    }
}

// A title of "Stop Presenting" wrapped in newlines, with or without extra spaces, means every
// display is stopped; any other title stops only the tagged one.
void PrimaryViewController::stopSharing(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    const QString stop = tr("Stop Presenting", "Stop Presenting Button");
    const QString title = sender->text();
    const bool allDisplays = title == QLatin1Char('\n') + stop + QLatin1Char('\n') ||
                             title == QStringLiteral(" \n") + stop + QStringLiteral("\n ");
    bool ok = false;
    const int tag = sender->property("tag").toInt(&ok);
    // A missing or non-numeric tag, or one outside 0 to 7, returns before anything is stopped;
    // this keeps the cast to quint8 in range.
    if (!ok || tag < 0 || tag > 7) {
        return;
    }
    const auto service = ScreenSharingService::getInstance();
    service->stopSharing(static_cast<quint8>(tag), allDisplays);
    const auto buttons = ButtonManager::getInstance();
    QWidget* window = mainWindow();
    // Once nothing is shared any more, focus goes back to the button at originalDisplayNum. It
    // comes from the app-share list when app sharing was active, otherwise from the display list.
    // An index outside that list is skipped.
    if (!buttons->shareButtons.isEmpty() && !service->isActivelySharing && window) {
        const auto& list = service->isAppSharing ? buttons->presentAppButtons : buttons->shareButtons;
        const int index = buttons->originalDisplayNum;
        if (index >= 0 && index < list.size() && list[index]) {
            list[index]->setFocus();
        }
    }
}

void PrimaryViewController::processDisconnectUser(QAbstractButton* sender)
{
    // The popover is hidden before the modal confirmation opens.
    if (connectedUsersPopover->isVisible()) {
        connectedUsersPopover->hide();
    }
    if (!windowController || !sender) {
        return;
    }
    const int answer = windowController->myConfirmationAlert.present(
        tr("Disconnect User Confirmation", "Disconnect User Confirmation Title"),
        tr("", "Open question mark") +
            tr("Are you sure you want to disconnect the selected user?", "Disconnect User Confirmation Description"),
        {tr("OK", "OK Button"), tr("Cancel", "Cancel Button")}, mainWindow());
    // Only the first button (OK) sends the disconnect, using the sender's "identifier" property.
    // Cancel or closing the alert sends nothing.
    if (answer == ConfirmationModal::kFirstButtonReturn) {
        ClientDataStream::getInstance()->sendDisconnectUser(sender->property("identifier").toString());
    }
}

// Each call adds its own connections, so a second call would run every handler twice per event.
void PrimaryViewController::listenToHub()
{
    ConnectionEventBridge* bridge = ConnectionEventBridge::getInstance().get();
    connect(bridge, &ConnectionEventBridge::streamUsersUpdatedEvent, this, [this] { streamUsersUpdatedEvent(); });
    connect(bridge, &ConnectionEventBridge::streamMeetingLockedBeforeJoin, this,
            &PrimaryViewController::streamMeetingLockedBeforeJoin);
    connect(bridge, &ConnectionEventBridge::streamScheduledMeetingLocked, this,
            &PrimaryViewController::streamScheduledMeetingLocked);
    connect(bridge, &ConnectionEventBridge::streamDropMessageEvent, this, &PrimaryViewController::streamDropMessageEvent);
    connect(bridge, &ConnectionEventBridge::streamHubResetEvent, this, &PrimaryViewController::streamHubResetEvent);
}

void PrimaryViewController::streamUsersUpdatedEvent()
{
    Message::debug(0, kClass, QStringLiteral("streamUsersUpdatedEvent()"));
    connectedUsersButton->show();
    connectedUsersCountText->show();
    // The count is simply the size of the user manager's current list.
    connectedUsersCountText->setText(QString::number(UserManager::getInstance()->connectedUsers().size()));
    if (windowController && windowController->connectedUsersViewController) {
        windowController->connectedUsersViewController->reloadData();
    }
}

void PrimaryViewController::streamMeetingLockedBeforeJoin()
{
    Message::debug(1, kClass, QStringLiteral("meetingLockedBeforeJoin()"));
    if (windowController && windowController->resetHubViewController) {
        Sheets::beginSheet(windowController->resetHubViewController->resetHubSheet);
    }
}

void PrimaryViewController::streamScheduledMeetingLocked()
{
    Message::debug(0, kClass, QStringLiteral("streamScheduledMeetingLocked()"));
    if (windowController && windowController->resetHubViewController) {
        Sheets::beginSheet(windowController->resetHubViewController->roomInUseSheet);
    }
}

void PrimaryViewController::streamDropMessageEvent(qint64 reason)
{
    // Reasons other than 1, 2 and 3 show the locked-meeting alert and hide the lobby. Every
    // reason, including these three, ends in disconnecting and closing the windows.
    if (reason != 1 && reason != 2 && reason != 3) {
        Message::showUIAlert(tr("Access to this meeting is not currently available. You cannot connect until the "
                                "meeting is unlocked. Ask a meeting participant to unlock it if you must join.",
                                "Locked Scheduled Meeting Description"),
                             QString());
        if (windowController && windowController->meetingLobbyViewController) {
            windowController->meetingLobbyViewController->hide();
        }
    }
    if (windowController) {
        windowController->disconnectAndCloseWindows();
    }
}

void PrimaryViewController::streamHubResetEvent()
{
    // Disconnects first and then shows the alert, so it appears after the windows have closed.
    if (windowController) {
        windowController->disconnectAndCloseWindows();
    }
    Message::showUIAlert(tr("You were disconnected by another user due to a solution reset.") + QStringLiteral("\n\n") +
                             tr("The session was reset and unlocked by another user, all participants have been "
                                "disconnected.",
                                "Solution Reset Description"),
                         QString());
}
