/*
 * The main window's controller, kept as one shared instance that is built on first request: it
 * creates the window, its main view and every screen and sheet controller, wires them to each
 * other, and tears a meeting down. Control runs from sharedPrimaryWindowController through
 * loadWindow, which builds the widgets hidden, to windowDidLoad, which loads the views and hands
 * out back-references. Teardown runs disconnectAndCloseWindows, which ends choosers, sharing,
 * sheets and windows, and then closeConnectionAndUpdateInterfaceWithIsStream, which closes the
 * connection through m_services and returns the interface to the PIN screen. Both teardown methods
 * share m_tearingDown through ReentryGuard, so a call made while a teardown is running returns at
 * once. Most other methods forward to the main view or the application delegate, answering null,
 * 0, false or empty when it is absent.
 */
#include "app/PrimaryWindowController.h"

#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "app/AppDelegate.h"
#include "app/PrimaryViewController.h"
#include "connected/ui/ConnectedViewController.h"
#include "files/FileService.h"
#include "files/ui/FileTransferViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "join/ui/ResetHubViewController.h"
#include "logging/Message.h"
#include "logging/ui/OSXUIMessageHandler.h"
#include "participants/ui/ConnectedUsersPopover.h"
#include "participants/ui/ConnectedUsersSheet.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "platform/DispatchQueue.h"
#include "platform/LogindLocks.h"
#include "platform/NamedImages.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "ui/ImageTool.h"
#include "ui/Sheets.h"
#include "ui/VoiceOver.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewPresentationWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Class name passed to the debug log and the stack trace.
const QString kClass = QStringLiteral("PrimaryWindowController");
// The one controller made by sharedPrimaryWindowController: null before the first call and again
// after destroy.
PrimaryWindowController* g_instance = nullptr;
// Length of every shake; setShakeDuration changes it for shakes started afterwards, not for one
// already running.
std::chrono::milliseconds g_shakeDuration{750};

// Sets a flag for the life of the scope; false when it was set already.
class ReentryGuard {
public:
    // m_entered is true only when the flag was clear, yet the flag is set in both cases. Example:
    // an outer teardown sets it, a nested call sees it set, gets entered() false and returns, and
    // the outer protection stays in place.
    explicit ReentryGuard(bool& flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
    ~ReentryGuard()
    {
        // Only the guard that set the flag clears it, so an inner guard that did not enter cannot
        // end the outer guard's protection early.
        if (m_entered) {
            m_flag = false;
        }
    }
    bool entered() const { return m_entered; }

private:
    // Held by reference: the guard must not outlive the flag it guards.
    bool& m_flag;
    bool m_entered;
};

void closeOpenViewers()
{
    auto& open = ViewPresentationWindowController::openViewerWindowControllers();
    // Each close removes its controller from the list: walk from the last, over a count taken once.
    const qsizetype count = open.size();
    for (qsizetype i = count - 1; i >= 0; --i) {
        // The size check covers a close that removed more than one entry; null controllers and
        // controllers without a window are skipped.
        if (i < open.size() && open[i] && open[i]->window()) {
            open[i]->window()->closeWindow();
        }
    }
}

// The annotation windows are closed only along with a visible Stop Presenting window; otherwise
// this does nothing.
void closeStopPresentingAndAnnotationWindows()
{
    const auto stopPresenting = StopPresentingWindowController::existing();
    if (stopPresenting && stopPresenting->getWindowInstance() && stopPresenting->getWindowInstance()->isVisible()) {
        stopPresenting->closeWindow();
        auto& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
        // Closing a floating annotation window lets the mouse through first.
        if (tools.annotationToolsWindow) {
            tools.annotationToolsWindow->close();
        }
        if (tools.annotationSettingsWindow) {
            tools.annotationSettingsWindow->close();
        }
    }
}

}  // namespace

// The controller is kept so that closeEvent can run its teardown.
PrimaryWindow::PrimaryWindow(PrimaryWindowController* controller) : m_controller(controller)
{
    setObjectName(QStringLiteral("PrimaryWindow"));
    setWindowTitle(QStringLiteral("Zorvo Plexa"));
    setWindowIcon(platform::NamedImages::icon(QStringLiteral("AppIcon")));
}

// The filter re-measures after later changes to the bar, and the call below sets the width for the
// bar as it is now.
void PrimaryWindow::showMenuBar(QMenuBar* bar)
{
    setMenuWidget(bar);
    bar->installEventFilter(this);
    makeRoomForMenuBar();
}

bool PrimaryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only events on the current menu widget are looked at, and every event still goes on to
    // QMainWindow's filter, so nothing is swallowed here.
    if (watched == menuWidget()) {
        switch (event->type()) {
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // Measured once the bar has laid its titles out again.
            QMetaObject::invokeMethod(this, &PrimaryWindow::makeRoomForMenuBar, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The minimum width is the wider of the bar's preferred width and the content's minimum. Example:
// a bar of 620 and content with no explicit minimum but a hint of 480 give 620.
void PrimaryWindow::makeRoomForMenuBar()
{
    const QWidget* bar = menuWidget();
    const QWidget* content = centralWidget();
    // Before both the central widget and the menu widget are set there is nothing to measure.
    if (!bar || !content) {
        return;
    }
    // A window's own minimum replaces the one its layout asks for, which leaves the menu bar out.
    const int contentWidth = content->minimumWidth() > 0 ? content->minimumWidth() : content->minimumSizeHint().width();
    setMinimumWidth(std::max(bar->sizeHint().width(), contentWidth));
}

// The teardown runs before the close is accepted, so the meeting ends whether or not the
// application then quits.
void PrimaryWindow::closeEvent(QCloseEvent* event)
{
    m_controller->windowWillClose();
    event->accept();
    // Closing the main window quits, even while the debug console is open.
    if (AppDelegate* app = AppDelegate::shared(); app && app->applicationShouldTerminateAfterLastWindowClosed()) {
        QCoreApplication::quit();
    }
}

// On the first call the instance is registered as the shared screen host before loadWindow builds
// the screens. windowDidLoad must follow loadWindow because it uses every controller that
// loadWindow creates.
PrimaryWindowController* PrimaryWindowController::sharedPrimaryWindowController()
{
    if (!g_instance) {
        g_instance = new PrimaryWindowController;
        ScreenHost::setShared(g_instance);
        g_instance->loadWindow();
        g_instance->windowDidLoad();
    }
    return g_instance;
}

// Never creates: null before the first shared call and after destroy.
PrimaryWindowController* PrimaryWindowController::existingInstance()
{
    return g_instance;
}

// Deleting the controller deletes its window, and the host is cleared, so a later shared call
// builds everything anew.
void PrimaryWindowController::destroy()
{
    delete g_instance;
    g_instance = nullptr;
    ScreenHost::setShared(nullptr);
}

// Teardown reaches the sharing service, file service and connection only through these stored
// callables.
PrimaryWindowController::PrimaryWindowController() : m_services(realTeardownServices()) {}

PrimaryWindowController::~PrimaryWindowController()
{
    // The menu bar belongs to the application delegate: take it out of the window first.
    if (AppDelegate* app = AppDelegate::shared(); app && m_window && app->menuBar() &&
                                                  app->menuBar()->parentWidget() == m_window) {
        app->menuBar()->setParent(nullptr);
    }
    // The window's deletion takes the main view and the screens parented to it, as Qt deletes
    // children with their parent.
    delete m_window;
}

// Each lambda looks its singleton up when it is called, so it acts on whichever instance exists at
// teardown time.
PrimaryWindowController::TeardownServices PrimaryWindowController::realTeardownServices()
{
    TeardownServices s;
    s.stopSharingAllDisplays = [] { ScreenSharingService::getInstance()->stopSharing(0, true); };
    s.destroyScreenSharing = [] { ScreenSharingService::destroy(); };
    s.destroyFileService = [] { FileService::destroy(); };
    s.sharingQueueBarrier = [] {
        // Frame work queued on the sharing queue before now has run, and the frames it handed
        // to the main queue have reached the connection's output, before the connection closes.
        ScreenSharingService::serialQ()->sync([] {});
        // Only meta-call events posted to the application object are delivered here, after the
        // sharing queue has drained.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    };
    s.disconnect = [] { ClientDataStream::getInstance()->disconnect(); };
    s.invalidateReconnect = [] { ClientDataStream::invalidateReconnect(); };
    return s;
}

// The screens are created as hidden children of the main view, so they lie within its area; the
// window only holds the main view as its central widget.
void PrimaryWindowController::loadWindow()
{
    m_window = new PrimaryWindow(this);
    auto* main = new PrimaryViewController;
    m_window->setCentralWidget(main);
    if (AppDelegate* app = AppDelegate::shared()) {
        // The window shows the application's menu bar; it stays the delegate's.
        m_window->showMenuBar(app->menuBar());
    }
    primaryViewController = main;
    pinViewController = new PinViewController(main);
    pinViewController->hide();
    connectedViewController = new ConnectedViewController(main);
    connectedViewController->hide();
    meetingLobbyViewController = new MeetingLobbyViewController(main);
    meetingLobbyViewController->hide();
    connectedUsersViewController = new ConnectedUsersViewController(main->connectedUsersPopover);
    // The participants panel lives in the popover when the popover is a ConnectedUsersPopover;
    // with any other widget there, the adoption is skipped.
    if (auto* popover = qobject_cast<ConnectedUsersPopover*>(main->connectedUsersPopover.data())) {
        popover->adoptPanel(connectedUsersViewController);
    }
    main->connectedUsersTableView = connectedUsersViewController->connectedUsersTableView;
    // The sheet is connected to the same panel, so the popover and the sheet show one participants
    // list.
    if (auto* sheet = qobject_cast<ConnectedUsersSheet*>(main->connectedUsersSheet.data())) {
        sheet->connectPanel(connectedUsersViewController);
    }
    // The connected screen holds the same sheet the main view owns.
    connectedViewController->connectedUsersSheet = main->connectedUsersSheet;
    resetHubViewController = new ResetHubViewController(m_window, this);
    pluginSheetViewController = new PluginSheetViewController(m_window, this);
    attachedDisplaysViewController = new AttachedDisplaysViewController(m_window);
    attachedDisplaysViewController->hide();
    selectApplicationViewController = new SelectApplicationsViewController(this);
    fileTransferViewController = new FileTransferViewController(m_window);
    fileTransferViewController->hide();
}

void PrimaryWindowController::windowDidLoad()
{
    Message::debug(0, kClass, QStringLiteral("windowDidLoad()"));
    primaryViewController->loadView(this);
    pinViewController->windowController = this;
    // The connected screen's loadView comes before listenToHub; swapping these two lines would
    // reverse the order in which the two views hear each hub event.
    connectedViewController->loadView(this);
    primaryViewController->listenToHub();
    connectedUsersViewController->windowController = this;
    attachedDisplaysViewController->windowController = m_window;
    selectApplicationViewController->windowController = m_window;
    pluginSheetViewController->windowController = this;
    resetHubViewController->windowController = this;
    meetingLobbyViewController->windowController = this;
    // The PIN screen is the first screen shown above the footer.
    primaryViewController->placeAboveFooter(pinViewController);
    // The Window menu lists the main window first, under the application's name.
    addWindowsItem(m_window, QStringLiteral("Zorvo Plexa"));
    // Announcements (a PIN accepted or refused) are spoken from the main window.
    VoiceOver::setAnnouncementWindow(m_window);
    OSXUIMessageHandler::setAlertWindow(m_window);
    // The machine's sleep ends the meeting first; the sleep may go on once the teardown has run.
    if (AppDelegate* app = AppDelegate::shared(); app && app->myActivity) {
        // The delegate is looked up again when the signal fires, so the release is skipped if the
        // delegate or its activity is gone by then.
        connect(app->myActivity, &platform::LogindLocks::willSleep, this, [this] {
            disconnectAndCloseWindows();
            if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->myActivity) {
                delegate->myActivity->releaseSleepDelay();
            }
        });
    }
}

// Closing the window runs closeEvent, which runs the teardown itself; the sleep hook is dropped so
// that a later sleep does not start another teardown.
void PrimaryWindowController::close()
{
    Message::stackTrace(kClass, QStringLiteral("close"));
    if (m_window) {
        m_window->close();
    }
    if (AppDelegate* app = AppDelegate::shared(); app && app->myActivity) {
        disconnect(app->myActivity, nullptr, this, nullptr);
    }
    disconnectAndCloseWindows();
}

void PrimaryWindowController::windowWillClose()
{
    disconnectAndCloseWindows();
}

void PrimaryWindowController::registerDelegatesToCDS()
{
    // The screens hear the hub through the connection's event bridge, each listening for the life
    // of its view (the main view since windowDidLoad), so nothing is registered per connection
    // but the file-transfer sheet with the file service, which a teardown drops.
    const auto fileService = FileService::getInstance();
    // Nothing is registered when the file-transfer controller is gone.
    if (fileTransferViewController) {
        fileService->registerConsumer(fileTransferViewController);
    }
}

void PrimaryWindowController::disconnectAndCloseWindows()
{
    // A call made while a teardown is already running, for example from a cancel action below,
    // returns here.
    ReentryGuard guard(m_tearingDown);
    if (!guard.entered()) {
        return;
    }
    // The choosers start presenting to this meeting: they end before the sharing service goes.
    if (attachedDisplaysViewController && attachedDisplaysViewController->selectDisplaySheet &&
        attachedDisplaysViewController->selectDisplaySheet->isVisible()) {
        attachedDisplaysViewController->selectDisplayCancelButtonAction();
    }
    if (selectApplicationViewController && selectApplicationViewController->selectApplicationSheet &&
        selectApplicationViewController->selectApplicationSheet->isVisible()) {
        selectApplicationViewController->selectApplicationsCancelButtonAction();
    }
    // Sharing is stopped before its service is destroyed.
    m_services.stopSharingAllDisplays();
    m_services.destroyScreenSharing();
    m_services.destroyFileService();
    if (AppDelegate* app = AppDelegate::shared()) {
        app->disableDisplays();
        app->enableConnectedMenus(false);
    }
    // With no window, no sheet is ended; a missing controller passes null for its sheet.
    if (m_window) {
        Sheets::endSheet(fileTransferViewController ? fileTransferViewController->fileTransferSheet() : nullptr);
        Sheets::endSheet(resetHubViewController ? resetHubViewController->resetHubSheet : nullptr);
        Sheets::endSheet(resetHubViewController ? resetHubViewController->roomInUseSheet : nullptr);
        Sheets::endSheet(primaryViewController ? primaryViewController->connectedUsersSheet : nullptr);
        Sheets::endSheet(pluginSheetViewController ? pluginSheetViewController->pluginSheet : nullptr);
    }
    // The lobby's hub-PIN sheet goes as its Cancel ends it: with its answer timer and lookup.
    if (meetingLobbyViewController) {
        meetingLobbyViewController->stopNoAnswerTimer();
        if (meetingLobbyViewController->meetingLobbyPINSheet && meetingLobbyViewController->meetingLobbyPINSheet->isVisible()) {
            meetingLobbyViewController->closeMeetingPINSheet();
        }
    }
    if (connectedUsersViewController) {
        connectedUsersViewController->closeLockHelp();
    }
    if (connectedUsersViewController && connectedUsersViewController->connectedUsersLockSwitch) {
        // Shown as unlocked for the next session; nothing is sent.
        const QSignalBlocker quiet(connectedUsersViewController->connectedUsersLockSwitch);
        connectedUsersViewController->connectedUsersLockSwitch->setChecked(false);
    }
    if (pinViewController) {
        pinViewController->updateInterface(false);
    }
    closeOpenViewers();
    closeStopPresentingAndAnnotationWindows();
    if (primaryViewController && primaryViewController->connectedUsersPopover &&
        primaryViewController->connectedUsersPopover->isVisible()) {
        primaryViewController->connectedUsersPopover->hide();
    }
    m_tearingDown = false;  // the return to the PIN screen takes its own guard
    // true: the connection itself is closed as well, not just the interface reset.
    closeConnectionAndUpdateInterfaceWithIsStream(true);
}

// With isStream false only the interface goes back to the PIN screen and the connection is left
// open. With true, the barrier runs first so queued frames are written, then the file service
// goes, then the connection closes, and then reconnection is invalidated.
void PrimaryWindowController::closeConnectionAndUpdateInterfaceWithIsStream(bool isStream)
{
    ReentryGuard guard(m_tearingDown);
    if (!guard.entered()) {
        return;
    }
    closeStopPresentingAndAnnotationWindows();
    closeOpenViewers();
    AppDelegate* app = AppDelegate::shared();
    if (app) {
        app->isGuestAccessMode = false;
    }
    PinViewController* pin = pinViewController;
    PrimaryViewController* main = primaryViewController;
    if (pin) {
        // The PIN screen's title text and its style are both reset for the next join.
        pin->EnterPINText->setText(tr("Enter PIN & Connect to a Screen", "Enter PIN & Connect to Screen Title"));
        Stylizer::sharedStylizer().stylizeTextField(pin->EnterPINText, QStringLiteral("ZorvoClear-Light"), 18,
                                                    calibratedBlack(), Qt::AlignCenter, 16, 20);
    }
    if (main && main->connectedUsersButton) {
        main->setConnectedUsersButtonImages(false);
    }
    if (isStream) {
        m_services.sharingQueueBarrier();
        m_services.destroyFileService();
        m_services.disconnect();
        m_services.invalidateReconnect();
    }
    if (pin) {
        // Every PIN cell is cleared and every key enabled again; the hex keys are enabled only in
        // stand-alone mode.
        for (QLineEdit* cell : pin->lcds()) {
            cell->clear();
        }
        for (QPushButton* key : pin->digitKeys()) {
            key->setEnabled(true);
        }
        pin->buttonBack->setEnabled(true);
        pin->buttonClear->setEnabled(true);
        // The screen's own buttons, disabled with the keypad while a join was under way, too.
        pin->preferencesButton->setEnabled(true);
        pin->zorvoPrivacyButton->setEnabled(true);
        if (app && app->isStandAloneMode) {
            for (QPushButton* key : pin->hexKeys()) {
                key->setEnabled(true);
            }
        }
    }
    if (meetingLobbyViewController) {
        // The PIN screen takes the lobby's place: the scheduled meeting is no longer waited for.
        meetingLobbyViewController->hide();
        stopScheduledMeetingPoll();
        for (QLineEdit* cell : meetingLobbyViewController->meetingLCDs()) {
            cell->clear();
        }
        for (QPushButton* key : meetingLobbyViewController->meetingKeys()) {
            key->setEnabled(true);
        }
    }
    // Cleared after the viewers were closed, so no entry survives into the next session.
    ViewPresentationWindowController::openViewerWindowControllers().clear();
    if (pin) {
        // The check mark is made visible again for the next correct PIN, although its box is
        // hidden a few lines below.
        pin->correctPINCheckmarkImage->setVisible(true);
    }
    if (connectedViewController) {
        connectedViewController->tokenModerator = false;
    }
    // The PIN screen is raised above the footer before the connected screen is hidden.
    if (main && pin) {
        main->placeAboveFooter(pin);
    }
    if (connectedViewController) {
        connectedViewController->hide();
    }
    if (pin) {
        pin->incorrectPINBox->hide();
        pin->correctPINBox->hide();
    }
    if (main) {
        main->connectedUsersButton->hide();
        main->connectedUsersCountText->hide();
        // The count is reset to 0 while hidden, so it cannot show a stale number when it appears
        // again.
        main->connectedUsersCountText->setText(QStringLiteral("0"));
    }
    // The keyboard reaches the keypad again, wherever the focus was (a sheet's button, a key
    // disabled while the join ran).
    if (pin && pin->isVisible()) {
        pin->setFocus(Qt::OtherFocusReason);
    }
    // The window is brought forward only if it is visible and the UI is not suppressed; a missing
    // delegate counts as not suppressed.
    if (m_window && (!app || !app->doNotLoadUI) && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
    }
}

// The swing is 5% of the frame's width, alternating left and right at ninths of the duration.
// Example: a width of 800 gives a swing of 40, with key points at 1/9 (x−40), 2/9 (x+40) through
// 8/9 (x+40), then home at the end. The animation is a child of the window, so it goes with it.
QPropertyAnimation* PrimaryWindowController::shakeAnimation(const QRect& frame, QWidget* window)
{
    auto* animation = new QPropertyAnimation(window, "pos", window);
    const QPoint home = frame.topLeft();
    const int a = qRound(frame.width() * 0.05);
    animation->setDuration(static_cast<int>(g_shakeDuration.count()));
    animation->setStartValue(home);
    // Four swings, evenly spaced in time, then home again.
    for (int i = 0; i < 4; ++i) {
        animation->setKeyValueAt((2 * i + 1) / 9.0, home - QPoint(a, 0));
        animation->setKeyValueAt((2 * i + 2) / 9.0, home + QPoint(a, 0));
    }
    animation->setEndValue(home);
    return animation;
}

void PrimaryWindowController::shakeWindow(QWidget* window)
{
    if (!window) {
        return;
    }
    // One shake at a time: a running one is stopped where it is and replaced.
    for (QPropertyAnimation* running : window->findChildren<QPropertyAnimation*>(QStringLiteral("shake"))) {
        running->stop();
        window->move(running->startValue().toPoint());
        running->deleteLater();
    }
    QPropertyAnimation* animation = shakeAnimation(window->frameGeometry(), window);
    animation->setObjectName(QStringLiteral("shake"));
    // The object name lets the next shakeWindow call find this animation while it runs.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* PrimaryWindowController::mainView() const
{
    return primaryViewController;
}

int PrimaryWindowController::footerHeight() const
{
    // 0 before the main view exists.
    return primaryViewController ? primaryViewController->footerHeight() : 0;
}

void PrimaryWindowController::placeAboveFooter(QWidget* screen)
{
    if (primaryViewController) {
        primaryViewController->placeAboveFooter(screen);
    }
}

QDialog* PrimaryWindowController::connectedUsersSheet() const
{
    // Null when there is no main view or its sheet was deleted.
    return primaryViewController ? primaryViewController->connectedUsersSheet.data() : nullptr;
}

QWidget* PrimaryWindowController::connectedUsersPopover() const
{
    return primaryViewController ? primaryViewController->connectedUsersPopover.data() : nullptr;
}

ImageButton* PrimaryWindowController::connectedUsersButton() const
{
    return primaryViewController ? primaryViewController->connectedUsersButton.data() : nullptr;
}

void PrimaryWindowController::connectedUsersCloseButtonAction()
{
    if (primaryViewController) {
        primaryViewController->connectedUsersCloseButtonAction();
    }
}

void PrimaryWindowController::processDisconnectUser(QAbstractButton* sender)
{
    if (primaryViewController) {
        primaryViewController->processDisconnectUser(sender);
    }
}

void PrimaryWindowController::stopSharing(QAbstractButton* sender)
{
    if (primaryViewController) {
        primaryViewController->stopSharing(sender);
    }
}

bool PrimaryWindowController::isStandAloneMode() const
{
    const AppDelegate* app = AppDelegate::shared();
    // false when no application delegate exists.
    return app && app->isStandAloneMode;
}

bool PrimaryWindowController::isGuestAccessMode() const
{
    const AppDelegate* app = AppDelegate::shared();
    return app && app->isGuestAccessMode;
}

void PrimaryWindowController::openPreferences()
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->openPreferences();
    }
}

EnterpriseServerDiscovery* PrimaryWindowController::discovery() const
{
    const AppDelegate* app = AppDelegate::shared();
    return app ? app->discovery() : nullptr;
}

void PrimaryWindowController::findEnterpriseServer()
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->findEnterpriseServer();
    }
}

void PrimaryWindowController::stopScheduledMeetingPoll()
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->stopScheduledMeetingPoll();
    }
}

ScreenHost::DisplayMenu PrimaryWindowController::displayMenu(int n) const
{
    const AppDelegate* app = AppDelegate::shared();
    // An empty DisplayMenu when no application delegate exists.
    return app ? app->displayMenu(n) : DisplayMenu{};
}

void PrimaryWindowController::enableDisplays(qint64 count)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->enableDisplays(count);
    }
}

void PrimaryWindowController::enableConnectedMenus(bool on)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->enableConnectedMenus(on);
    }
}

void PrimaryWindowController::addWindowsItem(QWidget* window, const QString& title)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->addWindowsItem(window, title);
    }
}

QMenuBar* PrimaryWindowController::newMenuBar(QWidget* window)
{
    AppDelegate* app = AppDelegate::shared();
    // Null when no application delegate exists; the caller must check.
    return app ? app->newMenuBar(window) : nullptr;
}

void PrimaryWindowController::enableShareFiles(bool on)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->enableShareFiles(on);
    }
}

void PrimaryWindowController::toggleAnnotationMenuVisibility(bool hidden)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->toggleAnnotationMenuVisibility(hidden);
    }
}

void PrimaryWindowController::registerFrontViewPresentationWindow(ViewPresentationWindow* window)
{
    if (AppDelegate* app = AppDelegate::shared()) {
        app->registerFrontViewPresentationWindow(window);
    }
}

void PrimaryWindowController::setShakeDuration(std::chrono::milliseconds duration)
{
    g_shakeDuration = duration;
}

std::shared_ptr<ViewPresentationWindowController> PrimaryWindowController::newViewPresentationWindowController()
{
    // A new controller on each call, not added to the list of open viewers here.
    return std::make_shared<ViewPresentationWindowController>();
}

std::shared_ptr<StopPresentingWindowController> PrimaryWindowController::setNewStopPresentingWindowController()
{
    // Only one controller is kept: the first slot is filled or replaced, and the returned list[0]
    // is always the new one.
    auto controller = StopPresentingWindowController::create();
    auto& list = StopPresentingWindowController::controllers();
    if (list.empty()) {
        list.push_back(controller);
    } else {
        list[0] = controller;  // the earlier one is released
    }
    return list[0];
}
