#pragma once

#include "ui/ConfirmationModal.h"

#include <QObject>
#include <QPointer>

class AttachedDisplaysViewController;
class ConnectedUsersViewController;
class ConnectedViewController;
class EnterpriseServerDiscovery;
class FileTransferViewController;
class ImageButton;
class MeetingLobbyViewController;
class PinViewController;
class PluginSheetViewController;
class QAbstractButton;
class QAction;
class QDialog;
class QMenuBar;
class QWidget;
class ResetHubViewController;
class SelectApplicationsViewController;
class ViewPresentationWindow;

// What the screens need from the application above them: the main window (to shake, to parent
// sheets, to end a meeting), the main view's footer and participants panel, the application's
// mode, lookup-server discovery and menus, and the other screens of the main window. The
// application creates the screens, implements this host and hands it to each screen; screens
// never reach the application any other way.
//
// One host for the process while the main window exists (shared, set by the application).
// Main thread only.
class ScreenHost : public QObject {
    Q_OBJECT
public:
    // The host the application set; null before the main window exists and after it has gone.
    static ScreenHost* shared();
    static void setShared(ScreenHost* host);

    // ---- the main window ----
    virtual QWidget* getWindowInstance() const = 0;
    // The shake of a refused PIN.
    virtual void shakeWindow() = 0;
    // Called before each connection attempt.
    virtual void registerDelegatesToCDS() = 0;
    // The teardown of a meeting; it always ends on the PIN screen.
    virtual void disconnectAndCloseWindows() = 0;
    virtual void closeConnectionAndUpdateInterfaceWithIsStream(bool isStream) = 0;

    // ---- the main view: the footer and the participants panel ----
    virtual QWidget* mainView() const = 0;
    // Height of the footer: where every screen's area ends.
    virtual int footerHeight() const = 0;
    // Shows a screen above the footer (over every other subview).
    virtual void placeAboveFooter(QWidget* screen) = 0;
    virtual QDialog* connectedUsersSheet() const = 0;
    virtual QWidget* connectedUsersPopover() const = 0;
    virtual ImageButton* connectedUsersButton() const = 0;
    virtual void connectedUsersCloseButtonAction() = 0;
    // sender: a row's Disconnect button whose "identifier" property is the participant's ID.
    virtual void processDisconnectUser(QAbstractButton* sender) = 0;
    // sender: a present button whose "tag" property is its display index 0 to 7.
    virtual void stopSharing(QAbstractButton* sender) = 0;

    // ---- the application ----
    virtual bool isStandAloneMode() const = 0;
    virtual bool isGuestAccessMode() const = 0;
    virtual void openPreferences() = 0;
    // The lookup server's discovery while one exists: whatever needs the server waits for it.
    virtual EnterpriseServerDiscovery* discovery() const = 0;
    virtual void findEnterpriseServer() = 0;
    // Stops the application's scheduled-meeting poll.
    virtual void stopScheduledMeetingPoll() = 0;

    // The Displays menu's outlets of hub display n (1 to 8); null items without a menu bar.
    struct DisplayMenu {
        QAction* menu = nullptr;
        QAction* presentDisplay = nullptr;
        QAction* presentApp = nullptr;
        QAction* selectApp = nullptr;
        QAction* takeOver = nullptr;
        QAction* view = nullptr;
    };
    virtual DisplayMenu displayMenu(int n) const = 0;
    virtual void enableDisplays(qint64 count) = 0;
    virtual void enableConnectedMenus(bool on) = 0;
    // Share Files of the File menu, which opens the file-transfer sheet: enabled while the own
    // role may send or receive files.
    virtual void enableShareFiles(bool on) = 0;
    virtual void toggleAnnotationMenuVisibility(bool hidden) = 0;
    virtual void registerFrontViewPresentationWindow(ViewPresentationWindow* window) = 0;
    // Lists the window in the application's Window menu under the title (once; a later call
    // renames it). Without a menu bar nothing happens.
    virtual void addWindowsItem(QWidget* window, const QString& title)
    {
        Q_UNUSED(window);
        Q_UNUSED(title);
    }
    // A menu bar for another window of the application (a viewer) with the application's menus,
    // owned by that window; null without a menu bar.
    virtual QMenuBar* newMenuBar(QWidget* window)
    {
        Q_UNUSED(window);
        return nullptr;
    }

    // ---- the screens of the main window, for the screens that work together ----
    const ConfirmationModal myConfirmationAlert{};

    QPointer<PinViewController> pinViewController;
    QPointer<ConnectedViewController> connectedViewController;
    QPointer<MeetingLobbyViewController> meetingLobbyViewController;
    QPointer<ConnectedUsersViewController> connectedUsersViewController;
    QPointer<ResetHubViewController> resetHubViewController;
    QPointer<PluginSheetViewController> pluginSheetViewController;
    QPointer<AttachedDisplaysViewController> attachedDisplaysViewController;
    QPointer<SelectApplicationsViewController> selectApplicationViewController;
    QPointer<FileTransferViewController> fileTransferViewController;

protected:
    using QObject::QObject;
};
