#pragma once

#include "participants/model/ParticipantRowModel.h"
#include "ui/ScreenHost.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class ConnectedUsersTableView;
class EmailTextField;
class QAbstractButton;
class RequestModeratorTokenConsumer;

// The participants panel: the search field, the participants table, the session controls (lock
// switch with its help, ending the session for everybody), the close button, and the form that
// asks the lookup server for a moderator invite. It follows the hub's user list and role changes,
// and sends lock, unlock, role-change and promotion requests and the request that ends the
// session. Every action checks again, when it runs, that the local user may take it: a refused
// action sends nothing and logs one line.
//
// Held by the main window controller, shown in the participants popover or sheet. Main thread only.
class ConnectedUsersViewController : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedUsersViewController(QWidget* parent = nullptr);
    ~ConnectedUsersViewController() override;

    // Rebuilds the rows from the user manager (after every users update).
    virtual void reloadData();

    void viewDidLoad();
    // The session controls by the hub's version.
    void viewWillAppear();
    void loadView(QObject* controller);

    // ---- hub events ----
    void streamUsersUpdatedEvent();
    void streamRoleChanged();
    bool isThereAModerator() const;

    // ---- session controls ----
    void meetingLockAction();
    // Shows the lock help under its button, or refreshes it in its own window when it was torn off.
    void lockQuestionClick();
    // The help popover dragged off its place: its text goes on in a window of its own, where the
    // popover stood, until the user closes it.
    void detachLockHelp();
    // Takes the lock help away, as a popover or in its own window (the meeting has ended).
    void closeLockHelp();
    void disconnectAllAndEndMeeting();

    // ---- becoming moderator ----
    void promoteMe();
    void showRequestModeratorInviteInterface();
    void hideRequestModeratorInviteInterface();
    void tokenRequestSuccessful();
    void tokenRequestServerRejected(const QString& text);
    void tokenRequestFailedConnection(const QString& text);
    void tokenRequestFailedAuthentation(const QString& text);

    // ---- rows ----
    void personSelectedAction();
    void collapseAllOtherCells();
    void collapseAllCells();
    void refreshSelection();
    void returnTableViewToDefaults() { reloadData(); }
    // Role changes and Disconnect; sender: the pressed row button (its "identifier" is the user).
    void promoteUserToGuest(QAbstractButton* sender);
    void promoteUserToPresenter(QAbstractButton* sender);
    void promoteUserToModerator(QAbstractButton* sender);
    void disconnectUser(QAbstractButton* sender);
    // The search field's action, on every edit.
    void search();

    ParticipantRowModel& rowModel() { return m_model; }
    const ParticipantRowModel& rowModel() const { return m_model; }
    // The rules' view of the session right now.
    ParticipantRowModel::Context currentContext() const;

    // Seams: how a banner reaches the connected screen, and how long the end of a session waits
    // for its request to leave (tests shorten it).
    struct Services {
        std::function<void(const QString&)> banner;
        std::chrono::milliseconds dropMeetingWait{2000};
        std::chrono::milliseconds refreshSelectionDelay{50};
    };
    Services services;

    QPointer<ScreenHost> windowController;
    qint64 priorConnectedUsersRowSelected = -1;
    bool arrowKeyUsed = false;
    qint64 currentlySelectedButtonIndex = -1;
    qint64 myPreviouslySelectedRow = 0;

    QPointer<ConnectedUsersTableView> connectedUsersTableView;
    QPointer<QLabel> connectedUsersParticipantsTextField;
    QPointer<QLineEdit> connectedUsersSearchField;
    QPointer<QLabel> connectedUsersSessionControlsTextField;
    QPointer<QLabel> connectedUsersLockSessionLabel;
    // The session-lock toggle switch (checked: locked).
    QPointer<QCheckBox> connectedUsersLockSwitch;
    QPointer<QPushButton> connectedUsersLockHelpButton;
    QPointer<QPushButton> connectedUsersDisconnectAllAndEndSessionButton;
    QPointer<QPushButton> connectedUsersCloseButton;
    QPointer<QWidget> connectedUsersRequestModeratorInviteView;
    QPointer<QLabel> connectedUsersRequestModeratorInviteTitleTextField;
    QPointer<QLabel> connectedUsersRequestModeratorInviteSubtitleTextField;
    QPointer<EmailTextField> connectedUsersRequestModeratorInviteEmailTextField;
    QPointer<QPushButton> connectedUsersRequestModeratorInviteCancelButton;
    QPointer<QPushButton> connectedUsersRequestModeratorInviteRequestButton;
    // The lock help: a popup under its button, and the window it detaches into.
    QPointer<QFrame> popover;
    QPointer<QDialog> lockedMeetingHelpWindow;
    QPointer<QLabel> lockedMeetingHelpTextField;
    QPointer<QLineEdit> searchBox;

    int reloadCount = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    void listenToHub();
    void applyHubVersionRule();
    void applyEndSessionRule();
    void applyRoleView(qsizetype row, participants::RoleView view);
    void requestRole(QAbstractButton* sender, qint64 roleId);
    bool mayChangeRoles() const;
    void focusSearchField();
    void refused(const QString& action);
    void showBanner(const QString& text);
    void reloadThroughWindow();
    void endSheet();
    void sendPromotion(const QString& token);
    void requestInvite();
    QWidget* mainWindow() const;
    qint64 hubVersionMajor() const;
    ModeratedMode moderatedMode() const;
    bool tokenModerator() const;
    void setTokenModerator(bool value);

    ParticipantRowModel m_model;
    QTimer m_refreshSelectionTimer;
    QList<QWidget*> m_panelWidgets;  // what the invite form hides
    std::shared_ptr<RequestModeratorTokenConsumer> m_tokenConsumer;
};
