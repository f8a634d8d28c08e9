/*
 * Builds and runs the participants panel: the list with its search field, the session lock switch
 * and its help, the end-session button, and a form for requesting a moderator invite that takes
 * the list's place while shown. It owns the ParticipantRowModel that the table shows, fills it
 * from UserManager with a context read from the hub's auth response, and toggles rows when the
 * table reports a selection. Hub events arrive through ConnectionEventBridge and update the
 * switch, the end-session button and the role banner. User actions check the participants:: rules
 * again, then send requests through ClientDataStream or hand off to windowController. Results of
 * moderator-invite requests come back through a shared consumer that only reaches the panel while
 * it still exists.
 */
#include "participants/ui/ConnectedUsersViewController.h"

#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "logging/Message.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/RequestModeratorToken.h"
#include "lookup/URLService.h"
#include "lookup/UserAppSettings.h"
#include "participants/ui/ConnectedUsersButton.h"
#include "participants/ui/ConnectedUsersTableView.h"
#include "participants/ui/PanelViews.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "platform/SettingsInForce.h"
#include "session/AuthResponse.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "ui/ConfirmationModal.h"
#include "ui/DragToDetach.h"
#include "ui/Sheets.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"
#include "ui/VoiceOver.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using participants::OwnRowButton;
using participants::RoleView;
using RowState = ParticipantRowModel::RowState;

namespace {

// Class tag passed with every log message from this panel.
const QString kClass = QStringLiteral("ConnectedUsersViewController");

QColor linkBlue()
{
    return QColor::fromRgbF(0.042f, 0.355f, 0.722f);
}

QColor pressedBlue()
{
    return QColor::fromRgbF(0.014f, 0.172f, 0.367f);
}

// Hands the outcome of a moderator-invite request to the panel, if it is still there.
class InviteOutcome : public RequestModeratorTokenConsumer {
public:
    explicit InviteOutcome(ConnectedUsersViewController* panel) : m_panel(panel) {}
    void tokenRequestSuccessful() override
    {
        if (m_panel) {
            m_panel->tokenRequestSuccessful();
        }
    }
    void tokenRequestServerRejected(const QString& status) override
    {
        if (m_panel) {
            m_panel->tokenRequestServerRejected(status);
        }
    }
    void tokenRequestFailedConnection(const QString& text) override
    {
        if (m_panel) {
            m_panel->tokenRequestFailedConnection(text);
        }
    }
    void tokenRequestFailedAuthentation(const QString& text) override
    {
        if (m_panel) {
            m_panel->tokenRequestFailedAuthentation(text);
        }
    }

private:
    QPointer<ConnectedUsersViewController> m_panel;
};

}  // namespace

ConnectedUsersViewController::ConnectedUsersViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedUsersViewController"));
    m_tokenConsumer = std::make_shared<InviteOutcome>(this);
    // Single-shot and restarted by each reload and selection, so a burst of changes repaints the
    // selected looks once, after the configured delay.
    m_refreshSelectionTimer.setSingleShot(true);
    connect(&m_refreshSelectionTimer, &QTimer::timeout, this, [this] { refreshSelection(); });
    services.banner = [this](const QString& text) {
        ConnectedViewController* screen = windowController ? windowController->connectedViewController.data() : nullptr;
        // The connected screen draws and announces it; without one, it is announced only.
        if (screen) {
            screen->animateBanner(text);
        } else {
            VoiceOver::announce(text);
        }
    };
    // The widgets must exist before viewDidLoad styles them and before hub events, which touch the
    // lock switch, can arrive.
    buildView();
    viewDidLoad();
    listenToHub();
}

ConnectedUsersViewController::~ConnectedUsersViewController() = default;

void ConnectedUsersViewController::buildView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);

    // All panel labels use plain text, so participant-provided or translated text is never read as
    // markup.
    connectedUsersParticipantsTextField = new QLabel(tr("Participants", "Participants Title"), this);
    connectedUsersParticipantsTextField->setObjectName(QStringLiteral("connectedUsersParticipantsTextField"));
    connectedUsersParticipantsTextField->setTextFormat(Qt::PlainText);

    connectedUsersSearchField = new QLineEdit(this);
    connectedUsersSearchField->setObjectName(QStringLiteral("connectedUsersSearchField"));
    connectedUsersSearchField->setPlaceholderText(tr("Search", "Search Participants Placeholder"));
    connectedUsersSearchField->setAccessibleName(tr("Search participants", "Search Participants Field"));
    connectedUsersSearchField->setClearButtonEnabled(true);
    // search() reads the query through this alias, and treats a missing box as an empty query.
    searchBox = connectedUsersSearchField;
    connect(connectedUsersSearchField, &QLineEdit::textChanged, this, [this] { search(); });

    // The table reads the model by pointer and calls back into this panel as its controller.
    connectedUsersTableView = new ConnectedUsersTableView(this, &m_model, this);

    connectedUsersSessionControlsTextField = new QLabel(tr("Session Controls", "Session Controls Title"), this);
    connectedUsersSessionControlsTextField->setObjectName(QStringLiteral("connectedUsersSessionControlsTextField"));
    connectedUsersSessionControlsTextField->setTextFormat(Qt::PlainText);
    connectedUsersLockSessionLabel = new QLabel(tr("Lock Session", "Lock Session Label"), this);
    connectedUsersLockSessionLabel->setObjectName(QStringLiteral("connectedUsersLockSessionLabel"));
    connectedUsersLockSessionLabel->setTextFormat(Qt::PlainText);
    connectedUsersLockSwitch = new QCheckBox(this);
    connectedUsersLockSwitch->setObjectName(QStringLiteral("connectedUsersLockSwitch"));
    connectedUsersLockSwitch->setAccessibleName(tr("Lock Session", "Lock Session Label"));
    // Every change by the user (a click, the keyboard, a screen reader's Toggle) asks the hub once;
    // changes made by the program block the signal.
    connect(connectedUsersLockSwitch, &QCheckBox::toggled, this, [this] { meetingLockAction(); });
    connectedUsersLockHelpButton = new QPushButton(QStringLiteral("?"), this);
    connectedUsersLockHelpButton->setObjectName(QStringLiteral("connectedUsersLockHelpButton"));
    connectedUsersLockHelpButton->setAccessibleName(tr("About locking the session", "Lock Help Button"));
    connectedUsersLockHelpButton->setFixedSize(24, 24);
    connect(connectedUsersLockHelpButton, &QPushButton::clicked, this, [this] { lockQuestionClick(); });

    const QString endTitle = tr("Disconnect All & End Session", "End Session Button");
    // Ampersands are doubled so the "&" in the title shows literally; the accessible name keeps
    // the single one.
    connectedUsersDisconnectAllAndEndSessionButton = new QPushButton(TextHelpers::doubleAmpersands(endTitle), this);
    connectedUsersDisconnectAllAndEndSessionButton->setObjectName(
        QStringLiteral("connectedUsersDisconnectAllAndEndSessionButton"));
    connectedUsersDisconnectAllAndEndSessionButton->setAccessibleName(endTitle);
    // The title alone, no bezel.
    connectedUsersDisconnectAllAndEndSessionButton->setFlat(true);
    connectedUsersDisconnectAllAndEndSessionButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(connectedUsersDisconnectAllAndEndSessionButton, &QPushButton::clicked, this,
            [this] { disconnectAllAndEndMeeting(); });

    connectedUsersCloseButton = new QPushButton(tr("Close", "Close Button"), this);
    connectedUsersCloseButton->setObjectName(QStringLiteral("connectedUsersCloseButton"));
    // Closing is left to the window controller; without one, the button does nothing.
    connect(connectedUsersCloseButton, &QPushButton::clicked, this, [this] {
        if (windowController) {
            windowController->connectedUsersCloseButtonAction();
        }
    });

    layout->addWidget(connectedUsersParticipantsTextField);
    layout->addWidget(connectedUsersSearchField);
    layout->addWidget(connectedUsersTableView, 1);
    layout->addWidget(connectedUsersSessionControlsTextField);
    auto* lockRow = new QHBoxLayout;
    lockRow->addWidget(connectedUsersLockSessionLabel);
    lockRow->addStretch();
    lockRow->addWidget(connectedUsersLockSwitch);
    lockRow->addWidget(connectedUsersLockHelpButton);
    layout->addLayout(lockRow);
    layout->addWidget(connectedUsersDisconnectAllAndEndSessionButton);
    layout->addWidget(connectedUsersCloseButton);

    // The invite form, in the list's place while shown.
    connectedUsersRequestModeratorInviteView = new QWidget(this);
    connectedUsersRequestModeratorInviteView->setObjectName(QStringLiteral("connectedUsersRequestModeratorInviteView"));
    auto* form = new QVBoxLayout(connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteTitleTextField =
        new QLabel(tr("Request Moderator Invite", "Request Moderator Invite Title"), connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteTitleTextField->setObjectName(
        QStringLiteral("connectedUsersRequestModeratorInviteTitleTextField"));
    connectedUsersRequestModeratorInviteTitleTextField->setTextFormat(Qt::PlainText);
    connectedUsersRequestModeratorInviteSubtitleTextField = new QLabel(
        tr("Enter your email address to receive an invite to moderate this session.", "Request Moderator Invite Subtitle"),
        connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteSubtitleTextField->setObjectName(
        QStringLiteral("connectedUsersRequestModeratorInviteSubtitleTextField"));
    connectedUsersRequestModeratorInviteSubtitleTextField->setTextFormat(Qt::PlainText);
    connectedUsersRequestModeratorInviteSubtitleTextField->setWordWrap(true);
    connectedUsersRequestModeratorInviteEmailTextField = new EmailTextField(connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteEmailTextField->setObjectName(
        QStringLiteral("connectedUsersRequestModeratorInviteEmailTextField"));
    connectedUsersRequestModeratorInviteEmailTextField->setAccessibleName(tr("Email address", "Email Field"));
    connectedUsersRequestModeratorInviteCancelButton =
        new QPushButton(tr("Cancel", "Cancel Button"), connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteCancelButton->setObjectName(
        QStringLiteral("connectedUsersRequestModeratorInviteCancelButton"));
    connect(connectedUsersRequestModeratorInviteCancelButton, &QPushButton::clicked, this,
            [this] { hideRequestModeratorInviteInterface(); });
    connectedUsersRequestModeratorInviteRequestButton =
        new QPushButton(tr("Request", "Request Moderator Invite Request Button"), connectedUsersRequestModeratorInviteView);
    connectedUsersRequestModeratorInviteRequestButton->setObjectName(
        QStringLiteral("connectedUsersRequestModeratorInviteRequestButton"));
    // Request stays disabled until an email is present; the email field is given the button below.
    connectedUsersRequestModeratorInviteRequestButton->setEnabled(false);
    // Request goes through promoteMe, which sends strict-mode users without a token flag to
    // requestInvite.
    connect(connectedUsersRequestModeratorInviteRequestButton, &QPushButton::clicked, this, [this] { promoteMe(); });
    connectedUsersRequestModeratorInviteEmailTextField->requestButton =
        connectedUsersRequestModeratorInviteRequestButton.data();
    form->addWidget(connectedUsersRequestModeratorInviteTitleTextField);
    form->addWidget(connectedUsersRequestModeratorInviteSubtitleTextField);
    form->addWidget(connectedUsersRequestModeratorInviteEmailTextField);
    auto* formButtons = new QHBoxLayout;
    formButtons->addWidget(connectedUsersRequestModeratorInviteCancelButton);
    formButtons->addWidget(connectedUsersRequestModeratorInviteRequestButton);
    form->addLayout(formButtons);
    form->addStretch();
    layout->addWidget(connectedUsersRequestModeratorInviteView, 1);
    connectedUsersRequestModeratorInviteView->hide();

    // The lock help: a popup that closes on a click elsewhere; dragged by its ground it detaches
    // into a window of its own.
    popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("popover"));
    popover->setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(popover);
    connect(new DragToDetach(popover), &DragToDetach::detachRequested, this, [this] { detachLockHelp(); });
    lockedMeetingHelpTextField = new QLabel(popover);
    lockedMeetingHelpTextField->setObjectName(QStringLiteral("lockedMeetingHelpTextField"));
    lockedMeetingHelpTextField->setTextFormat(Qt::PlainText);
    lockedMeetingHelpTextField->setWordWrap(true);
    lockedMeetingHelpTextField->setAlignment(Qt::AlignCenter);
    lockedMeetingHelpTextField->setFixedWidth(300);
    popover->layout()->addWidget(lockedMeetingHelpTextField);
    // A separate tool window that receives the help text when the popup is dragged off.
    lockedMeetingHelpWindow = new QDialog(this, Qt::Tool);
    lockedMeetingHelpWindow->setObjectName(QStringLiteral("lockedMeetingHelpWindow"));
    lockedMeetingHelpWindow->setWindowTitle(tr("Lock Session", "Lock Session Label"));
    lockedMeetingHelpWindow->setAccessibleName(tr("Lock Session", "Lock Session Label"));
    new QVBoxLayout(lockedMeetingHelpWindow);

    // The widgets hidden while the invite form is shown and shown again afterwards; the form
    // itself, the popup and the help window are not in this list.
    m_panelWidgets = {connectedUsersTableView.data(),
                      connectedUsersParticipantsTextField.data(),
                      connectedUsersSearchField.data(),
                      connectedUsersSessionControlsTextField.data(),
                      connectedUsersLockSessionLabel.data(),
                      connectedUsersLockSwitch.data(),
                      connectedUsersLockHelpButton.data(),
                      connectedUsersDisconnectAllAndEndSessionButton.data(),
                      connectedUsersCloseButton.data()};
}

void ConnectedUsersViewController::viewDidLoad()
{
    Message::debug(0, kClass, QStringLiteral("viewDidLoad()"));
    Stylizer& s = Stylizer::sharedStylizer();
    const QString bold = QStringLiteral("ZorvoClear-Bold");
    const QString regular = QStringLiteral("ZorvoClear-Regular");
    s.stylizeTextField(connectedUsersParticipantsTextField, bold, 14, calibratedBlack());
    s.stylizeSearchField(connectedUsersSearchField, regular, 14, calibratedBlack());
    s.stylizeTextField(connectedUsersSessionControlsTextField, bold, 14, calibratedBlack());
    s.stylizeTextField(connectedUsersLockSessionLabel, regular, 14, calibratedBlack());
    s.stylizeTextButton(connectedUsersDisconnectAllAndEndSessionButton, regular, 14, linkBlue(), Qt::transparent,
                        pressedBlue());
    s.stylizeButton(connectedUsersCloseButton, regular, 14, calibratedWhite());
    s.stylizeTextField(connectedUsersRequestModeratorInviteTitleTextField, bold, 14, calibratedBlack());
    s.stylizeTextField(connectedUsersRequestModeratorInviteSubtitleTextField, regular, 14, calibratedBlack());
    s.stylizeTextField(connectedUsersRequestModeratorInviteEmailTextField, regular, 14, calibratedBlack());
    s.stylizeButton(connectedUsersRequestModeratorInviteCancelButton, regular, 14, calibratedWhite());
    s.stylizeButton(connectedUsersRequestModeratorInviteRequestButton, regular, 14, calibratedWhite());
}

void ConnectedUsersViewController::loadView(QObject* controller)
{
    // qobject_cast gives null for anything that is not a ScreenHost, and every use of
    // windowController checks for that.
    windowController = qobject_cast<ScreenHost*>(controller);
}

void ConnectedUsersViewController::showEvent(QShowEvent* event)
{
    // The session-control rule is applied before the base show, so the widgets are already right
    // when the panel first paints.
    viewWillAppear();
    QWidget::showEvent(event);
}

void ConnectedUsersViewController::viewWillAppear()
{
    // While the invite form is up, the lock controls stay hidden with the rest of the panel, so
    // the rule is not applied.
    if (!connectedUsersRequestModeratorInviteView->isVisible()) {
        applyHubVersionRule();
    }
}

void ConnectedUsersViewController::applyHubVersionRule()
{
    // Lock controls appear only for a hub whose major version is above 2. With no auth response
    // the version is -1, so they stay hidden.
    const bool sessionControls = hubVersionMajor() > 2;
    for (QWidget* w : {static_cast<QWidget*>(connectedUsersSessionControlsTextField.data()),
                       static_cast<QWidget*>(connectedUsersLockSessionLabel.data()),
                       static_cast<QWidget*>(connectedUsersLockSwitch.data()),
                       static_cast<QWidget*>(connectedUsersLockHelpButton.data())}) {
        w->setVisible(sessionControls);
    }
}

void ConnectedUsersViewController::listenToHub()
{
    ConnectionEventBridge* bridge = ConnectionEventBridge::getInstance().get();
    connect(bridge, &ConnectionEventBridge::streamUsersUpdatedEvent, this, [this] { streamUsersUpdatedEvent(); });
    connect(bridge, &ConnectionEventBridge::streamRoleChanged, this, [this] { streamRoleChanged(); });
    // The switch shows the session's state, whoever changed it (another moderator, the room):
    // set without its action, so nothing goes back to the hub.
    connect(bridge, &ConnectionEventBridge::streamLockStatusChangeEvent, this, [this](bool locked) {
        if (connectedUsersLockSwitch && connectedUsersLockSwitch->isChecked() != locked) {
            const QSignalBlocker quiet(connectedUsersLockSwitch);
            connectedUsersLockSwitch->setChecked(locked);
        }
    });
}

// ---- the session as the rules see it --------------------------------------------------------

qint64 ConnectedUsersViewController::hubVersionMajor() const
{
    const auto auth = ClientDataStream::getInstance()->getAuthResponse();
    // -1 stands for "no auth response yet" and fails every version check.
    return auth ? auth->hubVersionMajor : -1;
}

ModeratedMode ConnectedUsersViewController::moderatedMode() const
{
    const auto auth = ClientDataStream::getInstance()->getAuthResponse();
    // Without an auth response the session is treated as unmanaged, where nobody may change roles.
    return auth ? auth->moderatedMode : ModeratedMode::UNMANAGED;
}

bool ConnectedUsersViewController::tokenModerator() const
{
    // The flag lives on the connected screen; without one it reads false and setTokenModerator
    // does nothing.
    return windowController && windowController->connectedViewController &&
           windowController->connectedViewController->tokenModerator;
}

void ConnectedUsersViewController::setTokenModerator(bool value)
{
    if (windowController && windowController->connectedViewController) {
        windowController->connectedViewController->tokenModerator = value;
    }
}

ParticipantRowModel::Context ConnectedUsersViewController::currentContext() const
{
    ParticipantRowModel::Context context;
    context.mode = moderatedMode();
    const auto me = UserManager::getInstance()->myUser();
    // The placeholder of an own user the hub does not list has no ID: no row is the own row.
    context.myUniqueId = me->uniqueId();
    const auto role = me->role();
    // A user without a role gets kNoRole, which matches neither the moderator nor the presenter
    // rules.
    context.myRoleId = role ? role->Id() : participants::kNoRole;
    context.tokenModerator = tokenModerator();
    return context;
}

void ConnectedUsersViewController::refused(const QString& action)
{
    // Refusals are logged only; the user sees no alert.
    Message::debug(1, kClass, action + QStringLiteral(" refused: the local user may not do it now"));
}

// ---- rows ------------------------------------------------------------------------------------

void ConnectedUsersViewController::reloadData()
{
    // Each reload rebuilds the rows from the latest user list and a fresh context, then refills
    // the table. After that it applies the end-session rule and restarts the selection repaint.
    ++reloadCount;
    m_model.setUsers(UserManager::getInstance()->connectedUsers(), currentContext());
    connectedUsersTableView->reloadData();
    applyEndSessionRule();
    m_refreshSelectionTimer.start(services.refreshSelectionDelay);
}

void ConnectedUsersViewController::applyEndSessionRule()
{
    const auto users = UserManager::getInstance();
    // The rule returns no value when it has nothing to decide, and the button then keeps its
    // current state.
    const auto enabled = participants::endSessionEnabled(
        users->connectedUsers().size(), hubVersionMajor(),
        users->myUserHas(SessionPermissions::CAN_DISCONNECT_OTHER_USERS));
    if (enabled) {
        connectedUsersDisconnectAllAndEndSessionButton->setEnabled(*enabled);
    }
}

void ConnectedUsersViewController::personSelectedAction()
{
    const qsizetype s = m_model.selectedRow();
    if (s < 0) {
        return;
    }
    // Remembered for adjustCellUI, which reopens this row on Tab only while it is still the one
    // selected.
    priorConnectedUsersRowSelected = s;
    m_refreshSelectionTimer.start(services.refreshSelectionDelay);
    const auto context = currentContext();
    const auto& row = m_model.row(s);
    // The decision compares the local user's role with the row's role. For example, a guest
    // looking at another user's row gets None, which always leaves the row collapsed.
    const RoleView view = participants::selectionDecision(context.mode, context.myRoleId, row.roleId, row.own);
    if (row.state == RowState::Open || view == RoleView::None) {
        m_model.collapse(s);
    } else {
        applyRoleView(s, view);
    }
    connectedUsersTableView->reloadData();
}

void ConnectedUsersViewController::applyRoleView(qsizetype row, RoleView view)
{
    m_model.open(row, view);
}

void ConnectedUsersViewController::collapseAllOtherCells()
{
    // Keeps only the selected row as it is; the table is then refilled so the collapsed rows
    // shrink.
    m_model.collapseAllOthers(m_model.selectedRow());
    connectedUsersTableView->reloadData();
}

void ConnectedUsersViewController::collapseAllCells()
{
    // Given -1, which is not a row index, no row is kept.
    m_model.collapseAllOthers(-1);
    connectedUsersTableView->reloadData();
}

void ConnectedUsersViewController::refreshSelection()
{
    const qsizetype selected = m_model.selectedRow();
    // Only entries in view are restyled; the others get their look when layoutCells binds them.
    for (PersonCellView* cell : connectedUsersTableView->visibleCells()) {
        cell->setSelectedLook(cell->row() == selected);
    }
}

void ConnectedUsersViewController::search()
{
    m_model.setQuery(searchBox ? searchBox->text() : QString());
    connectedUsersTableView->reloadData();
}

bool ConnectedUsersViewController::mayChangeRoles() const
{
    const auto context = currentContext();
    // Only a moderator in a strict or self-promoted session may change roles; in an unmanaged
    // session nobody may.
    return context.myRoleId == participants::kModeratorRole &&
           (context.mode == ModeratedMode::STRICT || context.mode == ModeratedMode::SELFPROMOTED);
}

void ConnectedUsersViewController::requestRole(QAbstractButton* sender, qint64 roleId)
{
    // Checked again at click time, because roles or the mode may have changed since the buttons
    // were laid out.
    if (!mayChangeRoles()) {
        refused(QStringLiteral("Role change"));
        return;
    }
    // The target comes from the clicking button's "identifier" property; a button without one
    // sends nothing.
    const QString id = sender ? sender->property("identifier").toString() : QString();
    if (id.isEmpty()) {
        return;
    }
    ClientDataStream::getInstance()->sendPromoteUserToRole(roleId, id);
    // After a request, focus goes to the search field, so it does not stay on a button whose row
    // may change.
    focusSearchField();
}

void ConnectedUsersViewController::promoteUserToGuest(QAbstractButton* sender)
{
    // Role IDs sent are 0 for a viewer, 1 for a presenter and kModeratorRole for a moderator.
    requestRole(sender, 0);
}

void ConnectedUsersViewController::promoteUserToPresenter(QAbstractButton* sender)
{
    requestRole(sender, 1);
}

void ConnectedUsersViewController::promoteUserToModerator(QAbstractButton* sender)
{
    requestRole(sender, participants::kModeratorRole);
}

void ConnectedUsersViewController::disconnectUser(QAbstractButton* sender)
{
    const QString id = sender ? sender->property("identifier").toString() : QString();
    // The user as the latest list has them, and the rule that offers Disconnect, again.
    const auto context = currentContext();
    const auto users = UserManager::getInstance()->connectedUsers();
    qint64 roleId = participants::kNoRole;
    bool listed = false;
    for (const auto& user : users) {
        // The user is looked up by ID in the current list. A user who has left, or an empty ID,
        // means not listed, and that is refused.
        if (user && !id.isEmpty() && user->uniqueId() == id) {
            roleId = user->role() ? user->role()->Id() : participants::kNoRole;
            listed = true;
            break;
        }
    }
    const bool own = listed && id == context.myUniqueId;
    if (!listed || participants::selectionDecision(context.mode, context.myRoleId, roleId, own) == RoleView::None) {
        refused(QStringLiteral("Disconnect"));
        return;
    }
    if (windowController) {
        // The actual disconnect, including any confirmation, is done by the window controller with
        // the clicking button.
        windowController->processDisconnectUser(sender);
    }
}

void ConnectedUsersViewController::focusSearchField()
{
    // The field is hidden while the invite form is shown, and it is not focused then.
    if (connectedUsersSearchField && connectedUsersSearchField->isVisible()) {
        connectedUsersSearchField->setFocus(Qt::OtherFocusReason);
    }
}

// ---- hub events -------------------------------------------------------------------------------

void ConnectedUsersViewController::streamUsersUpdatedEvent()
{
    const auto users = UserManager::getInstance();
    // Whether the lock may be used is computed now, from the current permissions and hub version.
    const bool mayLock =
        participants::lockEnabled(hubVersionMajor(), users->myUserHas(SessionPermissions::CAN_LOCK_SESSION));
    // After the current event has been handled.
    QTimer::singleShot(0, this, [this, mayLock] {
        if (connectedUsersLockSwitch) {
            connectedUsersLockSwitch->setEnabled(mayLock);
        }
    });
    // The end-session button is updated at once, unlike the lock switch.
    applyEndSessionRule();
}

void ConnectedUsersViewController::streamRoleChanged()
{
    const auto role = UserManager::getInstance()->myUser()->role();
    // The rule gives a banner for some roles only; with no window controller, nothing is shown.
    const auto banner = participants::roleBanner(role ? role->Id() : participants::kNoRole);
    if (banner && windowController) {
        showBanner(*banner);
    }
}

bool ConnectedUsersViewController::isThereAModerator() const
{
    const auto me = UserManager::getInstance()->myUser();
    for (const auto& user : UserManager::getInstance()->connectedUsers()) {
        // Compares user objects by identity to leave out the local user, so only another moderator
        // counts.
        if (user && user->role() && user->role()->Id() == participants::kModeratorRole && user != me) {
            return true;
        }
    }
    return false;
}

void ConnectedUsersViewController::showBanner(const QString& text)
{
    // Goes through the replaceable banner hook set in the constructor; an empty hook shows
    // nothing.
    if (services.banner) {
        services.banner(text);
    }
}

// ---- session controls ----------------------------------------------------------------------------

void ConnectedUsersViewController::meetingLockAction()
{
    // The switch has already changed by the time this runs, so its state is the one being asked
    // for.
    const bool locked = connectedUsersLockSwitch->isChecked();
    if (!participants::lockEnabled(hubVersionMajor(),
                                   UserManager::getInstance()->myUserHas(SessionPermissions::CAN_LOCK_SESSION))) {
        // Not allowed: the switch is put back with its signal blocked, so undoing it does not call
        // this handler again.
        refused(locked ? QStringLiteral("Lock") : QStringLiteral("Unlock"));
        const QSignalBlocker quiet(connectedUsersLockSwitch);
        connectedUsersLockSwitch->setChecked(!locked);
        return;
    }
    // The hub's later lock-status event confirms the state through the listener in listenToHub.
    if (locked) {
        ClientDataStream::getInstance()->sendLockRequest();
    } else {
        ClientDataStream::getInstance()->sendUnlockRequest();
    }
}

void ConnectedUsersViewController::lockQuestionClick()
{
    // The help text describes the current state: for a checked switch, what unlocking does;
    // otherwise, what locking does.
    const QString text =
        connectedUsersLockSwitch->isChecked()
            ? tr("Session Locked. Unlocking will immediately stop any screen sharing and allow new participants to "
                 "join. The Zorvo Plexa solution cannot control content displayed when using additional functionality "
                 "configured by your organization (plugins).",
                 "Session locked message")
            : tr("Session Unlocked. Lock to prevent participants from joining the session through the Zorvo Plexa "
                 "solution. ",
                 "Session locked message");
    lockedMeetingHelpTextField->setText(text);
    Stylizer::sharedStylizer().stylizeTextField(lockedMeetingHelpTextField, QStringLiteral("ZorvoClear-Regular"), 14,
                                                calibratedBlack(), Qt::AlignCenter, 12, 18);
    // Torn off and still open: the help is on screen already, brought to the front.
    if (lockedMeetingHelpWindow->isVisible() && lockedMeetingHelpWindow->isAncestorOf(lockedMeetingHelpTextField)) {
        lockedMeetingHelpWindow->adjustSize();
        lockedMeetingHelpWindow->raise();
        lockedMeetingHelpWindow->activateWindow();
        return;
    }
    // If the text was last moved into the detached window, which is now closed, it is moved back
    // into the popup.
    if (!popover->isAncestorOf(lockedMeetingHelpTextField)) {
        popover->layout()->addWidget(lockedMeetingHelpTextField);
    }
    popover->adjustSize();
    // Under the help button, centred on it.
    const QPoint below = connectedUsersLockHelpButton->mapToGlobal(
        QPoint(connectedUsersLockHelpButton->width() / 2, connectedUsersLockHelpButton->height()));
    // The popup is centred under the button and kept on screen. For example, a 24-wide button at
    // global x 500 has its centre at 512, so a 320-wide popup starts at 352.
    popover->move(Sheets::keptOnScreen(QRect(QPoint(below.x() - popover->width() / 2, below.y()), popover->size()),
                                       connectedUsersLockHelpButton));
    popover->show();
}

void ConnectedUsersViewController::closeLockHelp()
{
    if (popover) {
        popover->hide();
    }
    if (lockedMeetingHelpWindow) {
        lockedMeetingHelpWindow->close();
    }
}

void ConnectedUsersViewController::detachLockHelp()
{
    // Only a visible popup can be torn off; the window opens where the popup was.
    if (!popover->isVisible()) {
        return;
    }
    const QPoint at = popover->pos();
    popover->hide();
    // Adding the label to the window's layout moves it out of the popup, so lockQuestionClick can
    // tell which of the two holds it.
    lockedMeetingHelpWindow->layout()->addWidget(lockedMeetingHelpTextField);
    lockedMeetingHelpWindow->adjustSize();
    lockedMeetingHelpWindow->move(at);
    lockedMeetingHelpWindow->show();
    lockedMeetingHelpWindow->raise();
    lockedMeetingHelpWindow->activateWindow();
}

QWidget* ConnectedUsersViewController::mainWindow() const
{
    return windowController ? windowController->getWindowInstance() : nullptr;
}

void ConnectedUsersViewController::disconnectAllAndEndMeeting()
{
    // The users panel is hidden first, so the confirmation does not appear over it.
    if (QWidget* panel = windowController ? windowController->connectedUsersPopover() : nullptr) {
        panel->hide();
    }
    const auto users = UserManager::getInstance();
    const auto allowed = participants::endSessionEnabled(
        users->connectedUsers().size(), hubVersionMajor(),
        users->myUserHas(SessionPermissions::CAN_DISCONNECT_OTHER_USERS));
    // The rule is checked again here; when it gives no value, that counts as not allowed.
    if (!allowed.value_or(false)) {
        refused(QStringLiteral("End session"));
        return;
    }
    const ConfirmationModal fallback;
    // Without a window controller, a local modal asks instead; only the first button, OK, goes on.
    const ConfirmationModal& alert = windowController ? windowController->myConfirmationAlert : fallback;
    const int answer = alert.present(
        tr("End Session Confirmation", "End Session Confirmation Title"),
        tr("Are you sure you want to end your session?\n\nThis will disconnect all participants and stop any screen "
           "sharing in progress.",
           "End Session Confirmation Description"),
        {tr("OK", "OK Button"), tr("Cancel", "Cancel Button")}, mainWindow());
    if (answer != ConfirmationModal::kFirstButtonReturn) {
        return;
    }
    // The windows close once the request has left whole, or when the wait runs out, whichever comes
    // first. The wait goes once it has ended (or with the panel); the request's notice and the
    // timer hold it only weakly, so a late notice finds it gone.
    struct Ending : QObject {
        using QObject::QObject;
        // Set by the first of the two outcomes to finish, so the send notice and the timeout never
        // both close the windows.
        bool done = false;
        QTimer timer{this};
    };
    auto* ending = new Ending(this);
    ending->setObjectName(QStringLiteral("sessionEnding"));
    QPointer<ConnectedUsersViewController> self(this);
    QPointer<Ending> wait(ending);
    auto finish = [self, wait](bool written) {
        if (!wait || wait->done) {
            return;
        }
        wait->done = true;
        wait->timer.stop();
        // Closing the windows may take the panel with it: the wait, whose timer may be calling,
        // goes on the next turn instead.
        wait->setParent(nullptr);
        wait->deleteLater();
        if (!self) {
            return;
        }
        // A request that did not go out is logged, the windows still close, and then the user is
        // told that the others were not disconnected.
        if (!written) {
            Message::debug(2, kClass, QStringLiteral("The request to end the session was not sent"));
        }
        if (self->windowController) {
            self->windowController->disconnectAndCloseWindows();
        }
        if (!written) {
            Message::showUIAlert(tr("Session not ended", "Session Not Ended Title"),
                                 tr("The request to end the session for everybody could not be sent.",
                                    "Session Not Ended Description"));
        }
    };
    ending->timer.setSingleShot(true);
    // The timer and its connection belong to the wait object and go with it; a timeout ends the
    // session as unsent.
    QObject::connect(&ending->timer, &QTimer::timeout, ending, [finish] { finish(false); });
    // The timer starts before the request is sent, so a send that never reports still ends after
    // dropMeetingWait.
    ending->timer.start(services.dropMeetingWait);
    ClientDataStream::getInstance()->sendDropMeetingRequest([finish](bool written) {
        // The notice may come from the connection's own turn of the loop; handle it on ours.
        QTimer::singleShot(0, QCoreApplication::instance(), [finish, written] { finish(written); });
    });
}

// ---- becoming moderator ------------------------------------------------------------------------------

void ConnectedUsersViewController::promoteMe()
{
    const auto context = currentContext();
    // Own listed means the local user has an ID and a row in the model; the rule uses it to choose
    // the own row's button.
    const bool ownListed = !context.myUniqueId.isEmpty() && m_model.indexOfUser(context.myUniqueId) >= 0;
    const OwnRowButton offered =
        participants::ownRowButton(context.mode, context.myRoleId, ownListed, context.tokenModerator);
    if (offered == OwnRowButton::None) {
        refused(QStringLiteral("Moderator promotion"));
        return;
    }
    switch (context.mode) {
    // Unmanaged sessions have no promotion, so nothing is sent.
    case ModeratedMode::UNMANAGED:
        return;
    case ModeratedMode::SELFPROMOTED: {
        // Self-promotion sends no token. The own row's button is dropped at once instead of
        // waiting for the role change.
        sendPromotion(QString());
        const qsizetype own = m_model.indexOfUser(context.myUniqueId);
        m_model.dropOwnButton(own);
        connectedUsersTableView->reloadData();
        focusSearchField();
        return;
    }
    case ModeratedMode::STRICT:
        break;
    }
    // Strict sessions without the token flag take the invite path.
    if (!context.tokenModerator) {
        requestInvite();
        return;
    }
    QPointer<ConnectedUsersViewController> self(this);
    platform::Keychain::readPassword(
        URLService::kModeratorTokenService, platform::AccountInfo::loginName(), this,
        [self](const platform::Keychain::ReadResult& result) {
            if (!self) {
                return;
            }
            switch (result.status) {
            // A stored token is sent as it is.
            case platform::Keychain::Status::Found:
                self->sendPromotion(result.password);
                return;
            // No stored token: an empty one is sent, and the flag is cleared and the rows
            // reloaded, so the own row offers the invite from then on.
            case platform::Keychain::Status::NotFound:
                self->sendPromotion(QString());
                self->setTokenModerator(false);
                self->reloadData();
                return;
            // An unreadable keychain sends nothing and leaves the flag set; the user is told and
            // can try again.
            case platform::Keychain::Status::Unavailable:
                Message::debug(2, kClass, QStringLiteral("The moderator token could not be read: ") + result.error);
                Message::showUIAlert(tr("Moderator token unavailable", "Moderator Token Unavailable Title"),
                                     tr("The stored moderator token could not be read from the keychain.",
                                        "Moderator Token Unavailable Description"));
                return;
            }
        });
}

void ConnectedUsersViewController::sendPromotion(const QString& token)
{
    ClientDataStream::getInstance()->sendPromoteMeToModerator(token);
}

void ConnectedUsersViewController::requestInvite()
{
    // The address is trimmed. The endpoint rule fills in the reason when the server address gives
    // no endpoint.
    const QString email = connectedUsersRequestModeratorInviteEmailTextField->text().trimmed();
    const QString server = UserAppSettings::sharedUserAppSettings()->enterpriseServerAddress();
    QString reason;
    const auto endpoint = participants::inviteEndpoint(server, &reason);
    if (!endpoint) {
        Message::debug(2, kClass, QStringLiteral("No moderator invite requested: ") + reason);
        // The form is closed before the alert, so the panel is back under it.
        hideRequestModeratorInviteInterface();
        Message::showUIAlert(tr("Server connection error", "Could not connect to web service"),
                             tr("We had difficulty communicating with the server: ") + reason);
        return;
    }
    auto request = std::make_shared<RequestModeratorToken>();
    // The shared consumer brings the outcome back through the panel's token methods.
    request->setConsumer(m_tokenConsumer);
    request->setPublicEnterpriseServerKey(BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults());
    request->setClientOnlyAllowsTrustedCertificates(BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults());
    request->connect(endpoint->toString(), email);
    // The form closes as soon as the request is started; the result arrives later as a banner or
    // an alert.
    hideRequestModeratorInviteInterface();
}

void ConnectedUsersViewController::showRequestModeratorInviteInterface()
{
    // The form takes the list's place: every panel widget is hidden and the email field gets
    // focus.
    for (QWidget* w : std::as_const(m_panelWidgets)) {
        w->hide();
    }
    connectedUsersRequestModeratorInviteView->show();
    connectedUsersRequestModeratorInviteEmailTextField->setFocus(Qt::OtherFocusReason);
    connectedUsersRequestModeratorInviteEmailTextField->setText(
        platform::settingsInForce::userEmail());
    // A prefilled email enables Request straight away.
    if (!connectedUsersRequestModeratorInviteEmailTextField->text().isEmpty()) {
        connectedUsersRequestModeratorInviteRequestButton->setEnabled(true);
    }
}

void ConnectedUsersViewController::hideRequestModeratorInviteInterface()
{
    // Clearing and disabling here mean the next opening starts from the stored email again.
    connectedUsersRequestModeratorInviteEmailTextField->clear();
    connectedUsersRequestModeratorInviteRequestButton->setEnabled(false);
    connectedUsersRequestModeratorInviteView->hide();
    for (QWidget* w : std::as_const(m_panelWidgets)) {
        w->show();
    }
    // A hub before version 3 never shows the lock controls.
    applyHubVersionRule();
}

void ConnectedUsersViewController::endSheet()
{
    if (windowController) {
        Sheets::endSheet(windowController->connectedUsersSheet());
    }
}

void ConnectedUsersViewController::tokenRequestSuccessful()
{
    // Reload first, so the rows show the new state, then close the sheet and announce the sent
    // invite.
    reloadData();
    endSheet();
    showBanner(tr("An invite has been sent to your email", "Successful moderator promotion message"));
}

void ConnectedUsersViewController::tokenRequestServerRejected(const QString& text)
{
    // A rejection is logged, the rows are reloaded, the sheet is closed, and the server's text is
    // shown.
    Message::debug(-1, kClass, QStringLiteral("Token Request Failed: ") + text);
    reloadData();
    endSheet();
    Message::showUIAlert(tr("Moderator invite refused", "Moderator Invite Refused Title"),
                         tr("The server refused the moderator invite request: ") + text);
}

void ConnectedUsersViewController::tokenRequestFailedConnection(const QString& text)
{
    // A connection failure follows the same path without a log entry.
    reloadData();
    endSheet();
    Message::showUIAlert(tr("Server connection error", "Could not connect to web service"),
                         tr("We had difficulty communicating with the server: ") + text);
}

void ConnectedUsersViewController::tokenRequestFailedAuthentation(const QString& text)
{
    // This failure logs and alerts only; the rows and the sheet are left as they are.
    Message::debug(-1, kClass, QStringLiteral("Token Request Failed: ") + text);
    Message::showUIAlert(tr("Server connection error", "Could not connect to web service"),
                         tr("We had difficulty communicating with the server: ") + text);
}
