#pragma once

#include "ui/ConfirmationModal.h"

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>

class AttachedDisplaysViewController;
class ConnectedUsersViewController;
class ConnectedViewController;
class FileTransferViewController;
class MeetingLobbyViewController;
class PinViewController;
class PluginSheetViewController;
class PrimaryViewController;
class PrimaryWindowController;
class QPropertyAnimation;
class ResetHubViewController;
class SelectApplicationsViewController;
class StopPresentingWindowController;
class ViewPresentationWindowController;

// The main window. Closing it ends the meeting (its controller's teardown) and then the run.
class PrimaryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PrimaryWindow(PrimaryWindowController* controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PrimaryWindowController* m_controller;
};

// The main window's controller and the hub of its screens: it gives every screen its back
// reference, registers the screens with the hub connection before each connection attempt, ends
// a meeting through one teardown that always returns to the PIN screen, and shakes the window
// when a PIN is refused.
//
// Screens: the main view (PrimaryViewController) holds a footer and, above it, one screen at a
// time. A screen is "added above the footer" by showing and raising it at the origin (0, 0) with
// the main view's height less the footer's; "removed from its superview" by hiding it. Every
// screen widget stays owned by the main view.
//
// One instance for the process (sharedPrimaryWindowController). Main thread only.
class PrimaryWindowController : public QObject {
    Q_OBJECT
public:
    static PrimaryWindowController* sharedPrimaryWindowController();
    // The instance if it exists; never creates it.
    static PrimaryWindowController* existingInstance();
    // Drops the instance and its window (tests, and the end of the run).
    static void destroy();

    PrimaryWindow* getWindowInstance() const { return m_window; }

    void windowDidLoad();
    // Closes the window (which ends the meeting) and ends the meeting again, harmlessly.
    void close();
    void windowWillClose();
    void registerDelegatesToCDS();
    // The teardown of a meeting; a call made while one runs returns at once.
    void disconnectAndCloseWindows();
    void closeConnectionAndUpdateInterfaceWithIsStream(bool isStream);

    // The shake of a refused PIN: four swings of width x 0.05 to each side, 0.75 s, back home.
    static QPropertyAnimation* shakeAnimation(const QRect& frame, QWidget* window);
    static void shakeWindow(QWidget* window);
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

    const ConfirmationModal myConfirmationAlert{};

    QPointer<PrimaryViewController> primaryViewController;
    QPointer<PinViewController> pinViewController;
    QPointer<ConnectedViewController> connectedViewController;
    QPointer<MeetingLobbyViewController> meetingLobbyViewController;
    QPointer<ConnectedUsersViewController> connectedUsersViewController;
    QPointer<ResetHubViewController> resetHubViewController;
    QPointer<PluginSheetViewController> pluginSheetViewController;
    QPointer<AttachedDisplaysViewController> attachedDisplaysViewController;
    QPointer<SelectApplicationsViewController> selectApplicationViewController;
    QPointer<QLabel> incorrectPIN;
    QPointer<QLabel> nowConnectingText;
    QPointer<QProgressBar> connectingSpinner;
    QPointer<QLabel> connectedToLabelText;
    QPointer<QLabel> connectedToDataText;
    QPointer<QPushButton> disconnectButton;
    QPointer<QLabel> standAloneTitleText;
    QPointer<QLabel> standAloneBodyText;
    QPointer<QLabel> standAloneSharedKeyLabelText;
    QPointer<FileTransferViewController> fileTransferViewController;

private:
    PrimaryWindowController();
    ~PrimaryWindowController() override;
    void loadWindow();

    QPointer<PrimaryWindow> m_window;
    TeardownServices m_services;
    bool m_tearingDown = false;
};
