#pragma once

#include "ui/ScreenHost.h"

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>

class PrimaryViewController;
class PrimaryWindowController;
class QMenuBar;
class QPropertyAnimation;
class StopPresentingWindowController;
class ViewPresentationWindowController;

// The main window. Closing it ends the meeting (its controller's teardown) and then the run.
class PrimaryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PrimaryWindow(PrimaryWindowController* controller);

    // The menu bar the window shows (the application's; it stays the application's). The window
    // is at least as wide as the bar's titles, which come and go with the meeting: a title that
    // did not fit would fold behind "››".
    void showMenuBar(QMenuBar* bar);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeRoomForMenuBar();

    PrimaryWindowController* m_controller;
};

// The main window's controller and the host of its screens: it gives every screen its back
// reference (the ScreenHost the screens see), registers the screens with the hub connection
// before each connection attempt, ends a meeting through one teardown that always returns to the
// PIN screen, and shakes the window when a PIN is refused. What the screens ask of the main view
// or of the application delegate it passes on.
//
// Screens: the main view (PrimaryViewController) holds a footer and, above it, one screen at a
// time. A screen is "added above the footer" by showing and raising it at the origin (0, 0) with
// the main view's height less the footer's; "removed from its superview" by hiding it. Every
// screen widget stays owned by the main view.
//
// One instance for the process (sharedPrimaryWindowController). Main thread only.
class PrimaryWindowController : public ScreenHost {
    Q_OBJECT
public:
    static PrimaryWindowController* sharedPrimaryWindowController();
    // The instance if it exists; never creates it.
    static PrimaryWindowController* existingInstance();
    // Drops the instance and its window (tests, and the end of the run).
    static void destroy();

    PrimaryWindow* getWindowInstance() const override { return m_window; }

    void windowDidLoad();
    // Closes the window (which ends the meeting) and ends the meeting again, harmlessly.
    void close();
    void windowWillClose();
    void registerDelegatesToCDS() override;
    // The teardown of a meeting; a call made while one runs returns at once.
    void disconnectAndCloseWindows() override;
    void closeConnectionAndUpdateInterfaceWithIsStream(bool isStream) override;

    // The shake of a refused PIN: four swings of width x 0.05 to each side, 0.75 s, back home.
    static QPropertyAnimation* shakeAnimation(const QRect& frame, QWidget* window);
    static void shakeWindow(QWidget* window);
    void shakeWindow() override { shakeWindow(m_window); }
    // The shake's length (tests shorten it).
    static void setShakeDuration(std::chrono::milliseconds duration);

    std::shared_ptr<ViewPresentationWindowController> newViewPresentationWindowController();
    std::shared_ptr<StopPresentingWindowController> setNewStopPresentingWindowController();

    // The services the teardown drives, in the teardown's order. Tests replace them with recorders.
    struct TeardownServices {
        std::function<void()> stopSharingAllDisplays;   // ScreenSharingService: stopSharing(0, true)
        std::function<void()> destroyScreenSharing;     // ScreenSharingService::destroy
        std::function<void()> destroyFileService;       // FileService::destroy (stops and joins senders)
        std::function<void()> sharingQueueBarrier;      // waits for the frame work queued before it
        std::function<void()> disconnect;               // ClientDataStream: disconnect
        std::function<void()> invalidateReconnect;      // ClientDataStream::invalidateReconnect
    };
    static TeardownServices realTeardownServices();
    void setTeardownServices(TeardownServices services) { m_services = std::move(services); }

    // ---- ScreenHost: the main view's share ----
    QWidget* mainView() const override;
    int footerHeight() const override;
    void placeAboveFooter(QWidget* screen) override;
    QDialog* connectedUsersSheet() const override;
    QWidget* connectedUsersPopover() const override;
    ImageButton* connectedUsersButton() const override;
    void connectedUsersCloseButtonAction() override;
    void processDisconnectUser(QAbstractButton* sender) override;
    void stopSharing(QAbstractButton* sender) override;

    // ---- ScreenHost: the application delegate's share ----
    bool isStandAloneMode() const override;
    bool isGuestAccessMode() const override;
    void openPreferences() override;
    EnterpriseServerDiscovery* discovery() const override;
    void findEnterpriseServer() override;
    void stopScheduledMeetingPoll() override;
    DisplayMenu displayMenu(int n) const override;
    void enableDisplays(qint64 count) override;
    void enableConnectedMenus(bool on) override;
    void enableShareFiles(bool on) override;
    void toggleAnnotationMenuVisibility(bool hidden) override;
    void registerFrontViewPresentationWindow(ViewPresentationWindow* window) override;
    void addWindowsItem(QWidget* window, const QString& title) override;
    QMenuBar* newMenuBar(QWidget* window) override;

    // The screens the base holds (pinViewController, connectedViewController ...) and:
    QPointer<PrimaryViewController> primaryViewController;
    QPointer<QLabel> incorrectPIN;
    QPointer<QLabel> nowConnectingText;
    QPointer<QProgressBar> connectingSpinner;
    QPointer<QLabel> connectedToLabelText;
    QPointer<QLabel> connectedToDataText;
    QPointer<QPushButton> disconnectButton;
    QPointer<QLabel> standAloneTitleText;
    QPointer<QLabel> standAloneBodyText;
    QPointer<QLabel> standAloneSharedKeyLabelText;

private:
    PrimaryWindowController();
    ~PrimaryWindowController() override;
    void loadWindow();

    QPointer<PrimaryWindow> m_window;
    TeardownServices m_services;
    bool m_tearingDown = false;
};
