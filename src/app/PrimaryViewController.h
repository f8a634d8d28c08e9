#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

class ConnectedUsersTableView;
class ImageButton;
class InstallACESheet;
class PrimaryWindowController;
class QAbstractButton;
class QListWidget;

// The main window's content: the footer (text and logo) with the participants button and count,
// and above it the screen of the moment. It owns what belongs to the whole window: the
// participants popover and sheet, the offer to install the audio components, the Stop Presenting
// action of the connected screen's buttons, the confirmation before a participant is dropped,
// and its share of the hub's events (participant list, locked meeting, drop, hub reset).
// Main thread only.
class PrimaryViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrimaryViewController(QWidget* parent = nullptr);

    // Height of the footer: where every screen's area ends.
    int footerHeight() const;
    // Shows a screen above the footer (over every other subview).
    void placeAboveFooter(QWidget* screen);
    // The correct-PIN box over the PIN screen, with its check mark hidden.
    void showCorrectPINBox(QWidget* box);

    void loadView(PrimaryWindowController* controller);
    void viewWillAppear();
    void viewDidAppear();

    void showConnectedUsersPopover();
    // The participants button's image and pressed image for the session's lock state.
    void setConnectedUsersButtonImages(bool locked);
    void showInstallACE();
    void installACE();
    void dismissInstallACESheet(QPushButton* sender);
    void showConnectedUsersSheet();
    void connectedUsersCloseButtonAction();
    void openPreferences();
    void loadFirstSubview();
    // sender: a present button whose "tag" property is its display index 0 to 7.
    void stopSharing(QAbstractButton* sender);
    // sender: a row's Disconnect button whose "identifier" property is the participant's ID.
    void processDisconnectUser(QAbstractButton* sender);

    // Hears the hub's events through the connection's event bridge, for the life of the view.
    // The main window connects it right after the connected screen, so the main view hears each
    // event after the connected screen and before the participants panel.
    void listenToHub();

    // Hub events.
    void streamUsersUpdatedEvent();
    void streamMeetingLockedBeforeJoin();
    void streamScheduledMeetingLocked();
    void streamDropMessageEvent(qint64 reason);
    void streamHubResetEvent();

    QPointer<PrimaryWindowController> windowController;
    bool viewAlreadyLoadedOnce = false;

    QPointer<QPushButton> settingsGearBtn;
    QPointer<QWidget> primaryView;
    QPointer<QLabel> logoImageView;
    QPointer<QLabel> footerText;
    QPointer<QFrame> footerView;
    QPointer<ImageButton> connectedUsersButton;
    QPointer<QLabel> connectedUsersCountText;
    QPointer<QFrame> connectedUsersPopover;
    QPointer<QDialog> connectedUsersSheet;
    QPointer<InstallACESheet> installAceSheet;
    QPointer<QProgressBar> connectingSpinner;
    QPointer<QLabel> roomInUseTitle;
    QPointer<QLabel> roomInUseDescription;
    QPointer<QPushButton> roomInUseCancelButton;
    QPointer<QPushButton> roomInUseResetButton;
    QPointer<ConnectedUsersTableView> connectedUsersTableView;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutFooter();
};

// Program-wide values of the lobby, kept beside the main view.
extern QString lobbyScheduledMeetingID;
