#pragma once

#include "lookup/MeetingIDLookupManager.h"
#include "lookup/URLService.h"
#include "ui/ScreenHost.h"

#include <QAction>
#include <QDBusConnection>
#include <QImage>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class EnterpriseServerDiscovery;
class PrimaryWindowController;
namespace platform {
class LogindLocks;
}
class ViewPresentationWindow;

// The application delegate: the launch in its fixed order, the choice between stand-alone and
// enterprise mode, the menu bar with its outlets and actions, and the end of the run. The screens
// reach it through their ScreenHost (the main window's controller), never directly.
//
// Conventions for every screen of the client (set here, followed by the later screens):
// - widgets are built in code; outlets are QPointer members named as the screen's outlets, and
//   each widget's objectName is its outlet name, so tests find controls by name;
// - named images come from platform::NamedImages, faces from platform::Fonts::fontNamed, styling
//   from Stylizer; hub texts are shown as plain text;
// - sheets are window-modal dialogs begun with Sheets::beginSheet (never exec());
// - confirmations go through ConfirmationModal, whose responder answers in tests.
//
// Main thread only.
class AppDelegate : public QObject, public URLConsumer, public MeetingIDLookupPollConsumer {
    Q_OBJECT
public:
    // What the process was started with.
    struct LaunchEnvironment {
        QStringList arguments;  // the whole command line, the program first
        QString executablePath;
        // The bus of the login manager's locks; empty: the system bus.
        std::function<QDBusConnection()> loginBus;
    };

    explicit AppDelegate(LaunchEnvironment environment, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's delegate while one exists.
    static AppDelegate* shared();

    // ---- launch and end of the run ----
    // Crash handlers (before anything else can fail).
    void applicationWillFinishLaunching();
    // The launch steps in order, ending with the main window on the PIN screen.
    void applicationDidFinishLaunching();
    // The clean-exit marker of the log file (when one is open), then the working folder goes.
    void applicationWillTerminate();
    // Closing the main window quits the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // The launch ended the run (the audio components' installation): the status to exit with.
    std::optional<int> exitStatus() const { return m_exitStatus; }

    void continueAppLaunch();
    void setEnterpriseMode();
    void profileDataReceived();
    void disconnectAndCloseWindows() override;
    void installAudioDriver();

    // ---- start-up utilities ----
    void createTempFolder();
    void removeTempFolder();
    // Keeps the five newest entries of the Documents/plexa folder.
    void clearOldTempFolders();
    void getMainDisplayBackingRatio();

    // ---- lookup server and meeting links (AppDelegateLinks.cpp) ----
    // Finds the lookup server without blocking, then continues the launch; a call during a run
    // joins it (the discovery's rules).
    virtual void findEnterpriseServer();
    // The discovery behind findEnterpriseServer: whatever needs the server waits for its run.
    EnterpriseServerDiscovery* discovery() const { return m_discovery; }
    // A meeting link given on the command line or forwarded by a second start. Links are handled
    // in the order they arrive, each once, urlEventDelay after its own arrival and after the
    // discovery it started has completed.
    virtual void handleURLEvent(const QString& link);
    void performURLAction();
    // URLConsumer (disconnectAndCloseWindows is above).
    void updateView(const QString& pin, const QString& queryHubCert) override;
    void updateViewForScheduleMeeting(const QString& meetingID) override;
    void updateLCDs(const QString& pin) override;
    // MeetingIDLookupPollConsumer.
    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) override;
    void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) override;
    // Ends the lobby's scheduled-meeting poll, also one still waiting for the lookup server.
    void stopScheduledMeetingPoll();
    // Reads the stand-alone shared key from the keychain into myStandAloneKey (launch, Save).
    void loadStandAloneKey();

    // The last link received.
    QUrl meetingLinkURL;
    // Time from a link's arrival to its handling.
    std::chrono::milliseconds urlEventDelay{1000};
    // The application's one scheduled-meeting poll.
    const std::shared_ptr<MeetingIDLookupPollManager> myScheduledMeetingService = std::make_shared<MeetingIDLookupPollManager>();

    // ---- avatars (side in device-independent pixels, drawn at the backing scale) ----
    static QImage resizeImageFromData(const QByteArray& data, bool base64Encoding, double squareLength, bool isMyAvatar);
    static QImage resizeImage(const QImage& image, bool base64Encoding, double squareLength, bool isMyAvatar);

    // ---- fields ----
    // The login manager's locks for the run (idle inhibitor, sleep delay), from launch on.
    platform::LogindLocks* myActivity = nullptr;
    QPointer<PrimaryWindowController> windowController;
    std::optional<QString> enterpriseServer = QString();
    bool isStandAloneMode = false;
    QString myStandAloneKey;
    QTimer* myURLEventTimer = nullptr;
    QString randPinPath;
    bool hasLaunched = false;
    bool isGuestAccessMode = false;
    bool doNotLoadUI = false;
    // The viewer the Remote Annotation menu acts on: the last viewer that was the active window,
    // until it closes. A click on another window's menu bar leaves it the viewer the person was in.
    QPointer<ViewPresentationWindow> frontViewPresentationWindow;

    // ---- menu bar ----
    // The menu bar; the main window shows it.
    QMenuBar* menuBar() const { return m_menuBar; }
    // A bar of another window (a viewer) holding the menu bar's menus, owned by the window.
    QMenuBar* newMenuBar(QWidget* window) const;

    // Shown and enabled only while connected.
    QPointer<QAction> disconnectMenuItem, shareFilesMenuItem, participantsMenuItem;
    // The Displays item that holds the eight display submenus.
    QPointer<QAction> displaysMenuItem;
    // The submenu of hub display n and its five actions; the actions' data is n - 1.
    QPointer<QAction> display1Menu, d1PresentDisplay, d1PresentApp, d1SelectApp, d1TakeOver, d1View;
    QPointer<QAction> display2Menu, d2PresentDisplay, d2PresentApp, d2SelectApp, d2TakeOver, d2View;
    QPointer<QAction> display3Menu, d3PresentDisplay, d3PresentApp, d3SelectApp, d3TakeOver, d3View;
    QPointer<QAction> display4Menu, d4PresentDisplay, d4PresentApp, d4SelectApp, d4TakeOver, d4View;
    QPointer<QAction> display5Menu, d5PresentDisplay, d5PresentApp, d5SelectApp, d5TakeOver, d5View;
    QPointer<QAction> display6Menu, d6PresentDisplay, d6PresentApp, d6SelectApp, d6TakeOver, d6View;
    QPointer<QAction> display7Menu, d7PresentDisplay, d7PresentApp, d7SelectApp, d7TakeOver, d7View;
    QPointer<QAction> display8Menu, d8PresentDisplay, d8PresentApp, d8SelectApp, d8TakeOver, d8View;
    // The annotation menu and its three checkable items.
    QPointer<QAction> annotationMenu, annotateMenuItem, markerPersistantMenuItem, disableAnnotationMenuItem;
    // The 21 colours of the user's own annotation, in palette order.
    QPointer<QAction> markerLightYellow, markerYellow, markerDarkYellow, markerLightOrange, markerOrange, markerDarkOrange, markerLightRed;
    QPointer<QAction> markerRed, markerDarkRed, markerLightPurple, markerPurple, markerDarkPurple, markerLightBlue, markerBlue;
    QPointer<QAction> markerDarkBlue, markerLightGreen, markerGreen, markerDarkGreen, markerWhite, markerGray, markerBlack;
    // Shown while there is a front viewer.
    QPointer<QAction> annotateRemote;
    // The same 21 colours for annotating a viewed display.
    QPointer<QAction> RmarkerLightYellow, RmarkerYellow, RmarkerDarkYellow, RmarkerLightOrange, RmarkerOrange, RmarkerDarkOrange, RmarkerLightRed;
    QPointer<QAction> RmarkerRed, RmarkerDarkRed, RmarkerLightPurple, RmarkerPurple, RmarkerDarkPurple, RmarkerLightBlue, RmarkerBlue;
    QPointer<QAction> RmarkerDarkBlue, RmarkerLightGreen, RmarkerGreen, RmarkerDarkGreen, RmarkerWhite, RmarkerGray, RmarkerBlack;

    // The six outlets of hub display n (1 to 8).
    using DisplayMenu = ScreenHost::DisplayMenu;
    DisplayMenu displayMenu(int n) const;
    std::array<QAction*, 21> localMarkerItems() const;
    std::array<QAction*, 21> remoteMarkerItems() const;

    // Menu actions (each takes the item that sent it).
    void openAbout(QAction* sender = nullptr);
    void openPreferences(QAction* sender = nullptr);
    void CloseWindow(QAction* sender = nullptr);
    void deletePINDigit(QAction* sender = nullptr);
    void clearPINDigits(QAction* sender = nullptr);
    void disconnectClick(QAction* sender = nullptr);
    void shareFilesClick(QAction* sender = nullptr);
    void viewParticipantsClick(QAction* sender = nullptr);
    void presentDisplayClicked(QAction* sender);
    void presentApplicationClicked(QAction* sender);
    void selectApplicationClicked(QAction* sender);
    void takeOverClicked(QAction* sender);
    void viewDisplayClicked(QAction* sender);
    void ClearAnnotationsMenuClick(QAction* sender = nullptr);
    void ToggleAnnotationPenClick(QAction* sender);
    void ToggleMarkerPersistant(QAction* sender);
    void ToggleParticipantAnnotations(QAction* sender);
    void changeMarkerColor(QAction* sender);
    void remoteAnnotateClicked(QAction* sender = nullptr);
    void remoteMarkerColorClicked(QAction* sender);
    // Quit: the main window closes (and with it the meeting), then the application ends.
    void quitClick(QAction* sender = nullptr);

    // Menu state, for the other screens.
    void enableConnectedMenus(bool on);
    void enableShareFiles(bool on);
    void disableDisplays();
    void enableDisplays(qint64 count);
    void toggleAnnotationMenuVisibility(bool hidden);
    void toggleAnnotateMenuItem(bool on);
    void toggleMarkerPersistantMenuItem(bool on);
    void toggleDisableParticipantAnnotations(bool on);
    void registerFrontViewPresentationWindow(ViewPresentationWindow* window);
    // The Window menu lists the window under the title (once); choosing it brings the window
    // forward. An item goes with its window.
    void addWindowsItem(QWidget* window, const QString& title);

    QPointer<QMenu> windowMenu;

private:
    void buildMenuBar();
    void runInstallAndQuit();
    void requestExit(int status);

    struct PendingLink;
    void handleNextLink();

    LaunchEnvironment m_environment;
    EnterpriseServerDiscovery* m_discovery = nullptr;
    // This delegate as the link handler's consumer (the handler keeps consumers weakly).
    std::shared_ptr<URLConsumer> m_asLinkConsumer;
    // Counts the polls asked for and stopped: a poll waiting for the lookup server starts only if
    // nothing has stopped it meanwhile.
    quint64 m_scheduledPollRun = 0;
    std::deque<std::shared_ptr<PendingLink>> m_pendingLinks;
    bool m_handlingLink = false;
    QPointer<QMenuBar> m_menuBar;  // shown by the main window, which gives it back when it goes
    std::optional<int> m_exitStatus;
    QMetaObject::Connection m_frontViewerClosed;
};
