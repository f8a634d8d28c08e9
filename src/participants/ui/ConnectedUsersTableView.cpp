/*
 * Shows the participant list as a scroll area that creates entry widgets only for the rows
 * currently in view. PersonCellView turns one ParticipantRowModel row into an avatar, a name, a
 * role word and the buttons that the row's state calls for. Clicks on those buttons go to the
 * controller according to an "action" property. ConnectedUsersTableView lays the entries out from
 * the model's row tops and the scroll offset, and reuses pooled entries across scrolls and
 * reloads. It caches one avatar per user, and turns mouse presses, arrow keys and focus changes
 * into row selection, row opening and row collapsing. Selection and the open or collapsed state
 * live in the model, and every change is followed by layoutCells so that the entries show it.
 */
#include "participants/ui/ConnectedUsersTableView.h"

#include "participants/ui/ConnectedUsersButton.h"
#include "platform/Fonts.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "session/ProtocolEnumerations.h"
#include "ui/AvatarMaker.h"
#include "ui/ImageDecoder.h"
#include "ui/TextHelpers.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

using participants::OwnRowButton;
using participants::RoleView;
using RowState = ParticipantRowModel::RowState;

namespace {

// Side length in pixels of the avatar label, and also the size requested from the decoder, so
// decoded pictures fit the label.
constexpr int kAvatarSide = 40;

QColor nameBlue()
{
    return QColor::fromRgbF(0.042f, 0.355f, 0.722f);
}

QColor roleGrey()
{
    return QColor::fromRgbF(0.36f, 0.36f, 0.36f);
}

// Every text in an entry is drawn in size 14; only the face changes, for example bold for the
// selected name.
QFont face(const QString& name)
{
    return platform::Fonts::fontNamed(name, 14);
}

// Both palette roles are set, so the color applies whichever of the two the label's style uses for
// its text.
void setTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

// Entry strings are translated in the controller's context, so they share one translation table
// with the panel's own tr() strings.
QString localized(const char* text, const char* note)
{
    return QCoreApplication::translate("ConnectedUsersViewController", text, note);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PersonCellView

PersonCellView::PersonCellView(ConnectedUsersTableView* table, QWidget* parent) : FlippedPersonView(parent), m_table(table)
{
    // The entry never takes focus itself: focus stays on the table or moves to one of the entry's
    // buttons, which is what focusLeft and moveFocusSideways expect.
    setFocusPolicy(Qt::NoFocus);
    // An opaque white frame under the children; bind sizes it to the row's height each time the
    // entry is bound.
    background = new QFrame(this);
    background->setObjectName(QStringLiteral("background"));
    background->setAutoFillBackground(true);
    QPalette white = background->palette();
    white.setColor(QPalette::Window, Qt::white);
    background->setPalette(white);
    avatarView = new QLabel(this);
    avatarView->setObjectName(QStringLiteral("avatar"));
    // The avatar sits at 10,10 and is 40 pixels square, so the name and role labels start at x 60,
    // just to its right.
    avatarView->setGeometry(10, 10, kAvatarSide, kAvatarSide);
    avatarView->setFrameShape(QFrame::Box);
    avatarView->setScaledContents(true);
    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setGeometry(60, 8, 262, 22);
    nameLabel->setTextFormat(Qt::PlainText);
    roleLabel = new QLabel(this);
    roleLabel->setObjectName(QStringLiteral("role"));
    roleLabel->setGeometry(60, 26, 262, 22);
    roleLabel->setTextFormat(Qt::PlainText);
    roleLabel->setFont(face(QStringLiteral("ZorvoClear-Regular")));
    setTextColor(roleLabel, roleGrey());
    // All three slot buttons are made once and start hidden; bind decides which of them show for
    // the row. The click handler reads the "action" property that place() set, so a reused entry
    // runs the current row's action. An empty or unknown action does nothing, and so does a click
    // when the controller is gone.
    for (auto*& button : actionButtons) {
        button = new ConnectedUsersButton(QString(), QRect(), table, this);
        button->hide();
        connect(button, &QAbstractButton::clicked, this, [this, b = button] {
            ConnectedUsersViewController* c = m_table->controller();
            if (!c) {
                return;
            }
            const QByteArray action = b->property("action").toByteArray();
            if (action == "moderator") {
                c->promoteUserToModerator(b);
            } else if (action == "presenter") {
                c->promoteUserToPresenter(b);
            } else if (action == "viewer") {
                c->promoteUserToGuest(b);
            } else if (action == "disconnect") {
                c->disconnectUser(b);
            }
        });
    }
    // One promotion button per entry, shown only on the own row. Its click either opens the invite
    // form or asks to be promoted, depending on the kind that bind last gave it.
    promotionButton = new ConnectedUsersButton(QString(), QRect(), table, this);
    promotionButton->setPromotionButton(true);
    promotionButton->hide();
    connect(promotionButton, &QAbstractButton::clicked, this, [this] {
        if (auto* c = m_table->controller()) {
            if (promotionButton->isRequestInviteButton()) {
                c->showRequestModeratorInviteInterface();
            } else {
                c->promoteMe();
            }
        }
    });
    // Entries start with the unselected look; layoutCells sets the real look after every bind.
    setSelectedLook(false);
}

// Puts a slot button at y 62 with a width of 97. The slots at x 10, 117 and 224 leave 10 pixels
// between buttons (10 + 97 + 10 = 117). Ampersands in the title are doubled so they show literally
// instead of marking a shortcut, and the accessible name keeps the plain title. The identifier
// comes from m_userId, so bind must set the user before calling this.
void PersonCellView::place(ConnectedUsersButton* button, const QString& title, int x, const char* action)
{
    button->setGeometry(x, 62, 97, 20);
    button->setText(TextHelpers::doubleAmpersands(title));
    button->setAccessibleName(title);
    button->setIdentifier(m_userId);
    button->setProperty("action", QByteArray(action));
    button->show();
}

void PersonCellView::bind(qsizetype row, const ParticipantRowModel::Row& data, const QPixmap& avatar)
{
    m_row = row;
    m_userId = data.user->uniqueId();
    // Only collapsed rows use the short height; open rows and the own row with its promotion
    // button use the tall height, which leaves room for the buttons at y 62.
    const int h = data.state == RowState::Collapsed ? ParticipantRowModel::kCollapsedHeight
                                                     : ParticipantRowModel::kOpenHeight;
    resize(ParticipantRowModel::kRowWidth, h);
    background->setGeometry(0, 0, ParticipantRowModel::kRowWidth, h);
    avatarView->setPixmap(avatar);
    nameLabel->setText(data.user->username());
    const auto role = data.user->role();
    // A user without a role is given the word for an empty role name.
    const QString word = participants::roleWord(role ? role->name() : QString());
    roleLabel->setText(word);
    setAccessibleName(data.user->username() + QStringLiteral(", ") + word);
    setObjectName(QStringLiteral("row:") + m_userId);

    // The promotion button shows only in the OwnButton state. The invite variant starts at x 10
    // with a width measured from its title, and the other variant is the fixed 194-wide button at
    // x 69.
    promotionButton->setVisible(data.state == RowState::OwnButton);
    if (data.state == RowState::OwnButton) {
        const bool invite = data.ownButton == OwnRowButton::RequestModeratorInvite;
        const QString title = invite ? localized("Request Moderator Invite", "Request Moderator Invite Button")
                                     : localized("Become Moderator", "Make Become Moderator Button");
        promotionButton->setRequestInviteButton(invite);
        promotionButton->setGeometry(invite ? QRect(10, 62, participants::requestInviteButtonWidth(title), 20)
                                            : QRect(69, 62, 194, 20));
        promotionButton->setText(TextHelpers::doubleAmpersands(title));
        promotionButton->setAccessibleName(title);
        promotionButton->setIdentifier(m_userId);
    }
    // Every slot is hidden before the buttons are placed, so an entry reused from another row
    // never keeps that row's buttons.
    for (auto* button : actionButtons) {
        button->hide();
    }
    // Only open rows get slot buttons, and the button for the user's current role is left out. For
    // example, a Presenter view offers Moderator and Viewer, and Disconnect is always in slot 2.
    // An Unmanaged view fills slot 2 alone, and None leaves every slot empty.
    if (data.state == RowState::Open) {
        const QString moderator = localized("Moderator", "Make Moderator Button");
        const QString presenter = localized("Presenter", "Make Presenter Button");
        const QString viewer = localized("Viewer", "Make Viewer Button");
        const QString disconnect = localized("Disconnect", "Disconnect User Button");
        switch (data.view) {
        case RoleView::Guest:
            place(actionButtons[0], moderator, 10, "moderator");
            place(actionButtons[1], presenter, 117, "presenter");
            place(actionButtons[2], disconnect, 224, "disconnect");
            break;
        case RoleView::Presenter:
            place(actionButtons[0], moderator, 10, "moderator");
            place(actionButtons[1], viewer, 117, "viewer");
            place(actionButtons[2], disconnect, 224, "disconnect");
            break;
        case RoleView::Moderator:
            place(actionButtons[0], viewer, 10, "viewer");
            place(actionButtons[1], presenter, 117, "presenter");
            place(actionButtons[2], disconnect, 224, "disconnect");
            break;
        case RoleView::Unmanaged:
            place(actionButtons[2], disconnect, 224, "disconnect");
            break;
        case RoleView::None:
            break;
        }
    }
}

void PersonCellView::showEvent(QShowEvent* event)
{
    FlippedPersonView::showEvent(event);
    // An entry made while the hidden panel's pending resize was being delivered (a picture of the
    // main window taken for the banner's blur delivers those of every child window) took over
    // the updates Qt switches off for that moment, and Qt never hands them back: the entry would
    // never paint. It follows its table again once it is shown.
    if (!updatesEnabled() && parentWidget() && parentWidget()->updatesEnabled()) {
        setUpdatesEnabled(true);
    }
}

// The promotion button comes first, then the slots in order 0 to 2. isHidden tests each button's
// own flag, so the answer does not depend on whether the entry itself is currently shown.
QList<ConnectedUsersButton*> PersonCellView::shownButtons() const
{
    QList<ConnectedUsersButton*> shown;
    if (!promotionButton->isHidden()) {
        shown << promotionButton;
    }
    for (auto* button : actionButtons) {
        if (!button->isHidden()) {
            shown << button;
        }
    }
    return shown;
}

// Selected rows show the name in bold blue, others in regular black; the role label keeps its grey
// either way.
void PersonCellView::setSelectedLook(bool selected)
{
    nameLabel->setFont(face(selected ? QStringLiteral("ZorvoClear-Bold") : QStringLiteral("ZorvoClear-Regular")));
    setTextColor(nameLabel, selected ? nameBlue() : QColor(Qt::black));
}

// ---------------------------------------------------------------------------------------------
// ConnectedUsersTableView

ConnectedUsersTableView::ConnectedUsersTableView(ConnectedUsersViewController* controller, ParticipantRowModel* model,
                                                 QWidget* parent)
    : QAbstractScrollArea(parent), m_controller(controller), m_model(model)
{
    setObjectName(QStringLiteral("connectedUsersTableView"));
    setAccessibleName(QStringLiteral("Participants"));
    // The table takes focus from both Tab and clicks, so arrow keys reach handleKey.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Wide enough for one full row, the scroll bar and the frame on both sides, so rows are never
    // clipped horizontally.
    setMinimumWidth(ParticipantRowModel::kRowWidth + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
    // One arrow click on the scroll bar moves by one collapsed row plus its spacing.
    verticalScrollBar()->setSingleStep(ParticipantRowModel::kCollapsedHeight + ParticipantRowModel::kRowSpacing);
}

void ConnectedUsersTableView::reloadData()
{
    // The avatars of users no longer listed go.
    QHash<QString, CachedAvatar> kept;
    for (qsizetype i = 0; i < m_model->count(); ++i) {
        const QString& id = m_model->row(i).user->uniqueId();
        auto it = m_avatars.constFind(id);
        if (it != m_avatars.constEnd()) {
            kept.insert(id, *it);
        }
    }
    m_avatars = std::move(kept);
    layoutCells();
}

// The scroll range is the content height minus the viewport height, never below 0. For example,
// 500 pixels of rows in a 300-pixel viewport gives 0..200, and 200 pixels of rows gives 0..0.
void ConnectedUsersTableView::layoutCells()
{
    const int total = m_model->totalHeight();
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    const int offset = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();

    // The rows in view, from the first row reaching into the view.
    QList<qsizetype> rows;
    // If no row lies at the offset but rows exist and the view is at the top, the first shown row
    // is used. The loop then follows shown rows down until one starts at or below the bottom of
    // the viewport.
    qsizetype first = m_model->rowAt(offset);
    if (first < 0 && m_model->count() > 0 && offset <= 0) {
        first = m_model->nextShownRow(-1, 1);
    }
    for (qsizetype i = first; i >= 0 && i < m_model->count(); i = m_model->nextShownRow(i, 1)) {
        if (m_model->top(i) >= offset + viewHeight) {
            break;
        }
        rows << i;
    }
    // Reuse the entry a row already has; give the others free entries.
    QHash<qsizetype, PersonCellView*> byRow;
    QList<PersonCellView*> free;
    for (PersonCellView* cell : std::as_const(m_pool)) {
        if (rows.contains(cell->row()) && !byRow.contains(cell->row())) {
            byRow.insert(cell->row(), cell);
        } else {
            free << cell;
        }
    }
    // Rows without an entry take a free one, or a new entry is made on the viewport and kept in
    // the pool. The pool only grows, and its entries are hidden rather than deleted. Each entry is
    // bound again even when it keeps its row, so state, role and avatar changes appear.
    for (qsizetype r : std::as_const(rows)) {
        PersonCellView* cell = byRow.value(r);
        if (!cell) {
            if (!free.isEmpty()) {
                cell = free.takeFirst();
            } else {
                cell = new PersonCellView(this, viewport());
                m_pool << cell;
            }
        }
        const auto& data = m_model->row(r);
        cell->bind(r, data, avatarFor(*data.user));
        cell->setSelectedLook(r == m_model->selectedRow());
        // Entries are placed at their model top minus the scroll offset; scrolling is done by
        // moving widgets, not by scrolling pixels.
        cell->move(0, m_model->top(r) - offset);
        cell->show();
    }
    for (PersonCellView* cell : std::as_const(free)) {
        // A free entry that holds the focus gives it back to the table before it goes.
        if (cell->isAncestorOf(QApplication::focusWidget())) {
            setFocus(Qt::OtherFocusReason);
        }
        cell->hide();
        // Unbinding sets the row to -1, so cellForRow, decoded-avatar callbacks and focus handling
        // skip this entry until it is bound again.
        cell->unbind();
    }
}

PersonCellView* ConnectedUsersTableView::cellForRow(qsizetype row) const
{
    for (PersonCellView* cell : m_pool) {
        // A negative row never matches, so an unbound entry is never returned even though it still
        // holds a user ID.
        if (cell->row() == row && row >= 0 && !cell->isHidden()) {
            return cell;
        }
    }
    return nullptr;
}

QList<PersonCellView*> ConnectedUsersTableView::visibleCells() const
{
    QList<PersonCellView*> cells;
    for (PersonCellView* cell : m_pool) {
        if (!cell->isHidden()) {
            cells << cell;
        }
    }
    // Pool order follows creation, not position, so the entries are sorted by row to give
    // top-to-bottom order.
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->row() < b->row(); });
    return cells;
}

QPixmap ConnectedUsersTableView::avatarFor(const ConnectedUser& user)
{
    const QString& name = user.username();
    // The cache key covers the picture bytes, the first grapheme of the name (or "N" for an empty
    // name) and the device pixel ratio. A change in any of them therefore makes a new avatar, for
    // example after moving to a screen with a different ratio.
    const AvatarSource source{user.avatarData(),
                              name.isEmpty() ? QStringLiteral("N") : TextHelpers::cutToGraphemes(name, 1),
                              devicePixelRatioF()};
    auto it = m_avatars.find(user.uniqueId());
    // A cached pixmap is reused only when nothing in the key changed and the decoder did not drop
    // the last request for it.
    if (it != m_avatars.end() && it->source == source && !it->askAgain) {
        return it->pixmap;
    }
    // A null image, or one with no height, falls back to a generated avatar showing the initial at
    // the screen's ratio.
    const auto fromPicture = [initial = source.initial, ratio = source.ratio](const QImage& image) {
        return QPixmap::fromImage(image.isNull() || image.height() <= 0 ? AvatarMaker::createAvatar(initial, ratio) : image);
    };
    QPixmap pixmap;
    if (source.data.isEmpty()) {
        pixmap = fromPicture(QImage());
    } else {
        // Many new pictures at once (a large list) are decoded by workers; the initial stands in.
        const std::optional<QImage> now = ImageDecoder::avatarNowOrLater(
            source.data, kAvatarSide, source.ratio, this,
            [this, id = user.uniqueId(), source, fromPicture](const QImage& image) {
                // When the decoded picture arrives, it is stored and pushed straight into every
                // bound entry for that user, without a relayout. A result for an outdated source
                // is ignored.
                auto entry = m_avatars.find(id);
                if (entry == m_avatars.end() || entry->source != source) {
                    return;  // the user's picture or name changed, or the user left meanwhile
                }
                entry->pixmap = fromPicture(image);
                for (PersonCellView* cell : std::as_const(m_pool)) {
                    if (cell->row() >= 0 && cell->userId() == id) {
                        cell->avatarView->setPixmap(entry->pixmap);
                    }
                }
            },
            [this, id = user.uniqueId(), source] {
                // Dropped among too many waiting: asked again now for a row in view, otherwise
                // when the row comes into view.
                auto entry = m_avatars.find(id);
                if (entry == m_avatars.end() || entry->source != source) {
                    return;
                }
                // The flag makes the next avatarFor call ask again. Entries in view ask at once,
                // and that call overwrites the cache entry, which clears the flag.
                entry->askAgain = true;
                for (PersonCellView* cell : std::as_const(m_pool)) {
                    if (cell->row() >= 0 && cell->row() < m_model->count() && cell->userId() == id && !cell->isHidden()) {
                        cell->avatarView->setPixmap(avatarFor(*m_model->row(cell->row()).user));
                    }
                }
            });
        // When the decoder answers immediately its image is used; otherwise the initial avatar
        // stands in until the callback replaces it.
        pixmap = fromPicture(now.value_or(QImage()));
    }
    // Inserting replaces any older entry for the user, with askAgain back at false.
    m_avatars.insert(user.uniqueId(), CachedAvatar{source, pixmap});
    return pixmap;
}

void ConnectedUsersTableView::selectRow(qsizetype row)
{
    // An out-of-range row is ignored: the selection, the scroll position and the controller are
    // left untouched.
    if (row < 0 || row >= m_model->count()) {
        return;
    }
    m_model->setSelectedRow(row);
    scrollToRow(row);
    layoutCells();
    if (m_controller) {
        // The controller then opens or closes the newly selected row, so selecting a row also
        // toggles its open state.
        m_controller->personSelectedAction();
    }
}

// Scrolls as little as needed to bring the whole row into view. For example, a row at top 300 with
// height 90, in a 250-high view at offset 0, has its bottom at 390, which is past 250, so the
// offset becomes 390 - 250 = 140.
void ConnectedUsersTableView::scrollToRow(qsizetype row)
{
    if (row < 0 || row >= m_model->count()) {
        return;
    }
    const int top = m_model->top(row);
    const int bottom = top + m_model->height(row);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + viewport()->height()) {
        bar->setValue(bottom - viewport()->height());
    }
}

void ConnectedUsersTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCells();
}

// Entries are child widgets placed by offset, so any scroll change is handled by laying them out
// again instead of shifting pixels.
void ConnectedUsersTableView::scrollContentsBy(int, int)
{
    layoutCells();
}

bool ConnectedUsersTableView::viewportEvent(QEvent* event)
{
    // Presses on the viewport are handled as presses on the table and are not passed on.
    if (event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ConnectedUsersTableView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // The viewport y plus the scroll offset gives the position in content coordinates. A press
    // below the last row finds no row and only takes focus.
    const qsizetype row = m_model->rowAt(int(event->position().y()) + verticalScrollBar()->value());
    if (row < 0) {
        return;
    }
    if (m_controller) {
        // A click clears the arrow-key flag, so focus leaving the row afterwards can collapse it.
        m_controller->arrowKeyUsed = false;
    }
    if (row != m_model->selectedRow()) {
        selectRow(row);
    } else if (m_controller) {
        // A click on the selected row opens or closes it again.
        m_controller->personSelectedAction();
    }
}

void ConnectedUsersTableView::keyPressEvent(QKeyEvent* event)
{
    handleKey(event);
}

void ConnectedUsersTableView::handleKey(QKeyEvent* event)
{
    ConnectedUsersViewController* c = m_controller;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (c) {
            c->arrowKeyUsed = false;
        }
        // With no selection, either key selects the first shown row. At the first or last shown
        // row, next is -1 and nothing moves, so there is no wrapping.
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        const qsizetype current = m_model->selectedRow();
        const qsizetype next = current < 0 ? m_model->nextShownRow(-1, 1) : m_model->nextShownRow(current, step);
        if (next >= 0) {
            // The focus stays on the list while the selection moves.
            if (!hasFocus()) {
                setFocus(Qt::OtherFocusReason);
            }
            selectRow(next);
            // Moving up onto row 0 closes every other open row.
            if (step < 0 && next == 0 && c) {
                c->collapseAllOtherCells();
            }
        }
        event->accept();
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (c) {
            // The flag tells focusLeft that focus moving between the row's buttons is not the user
            // leaving the row.
            c->arrowKeyUsed = true;
        }
        moveFocusSideways(event->key() == Qt::Key_Right);
        event->accept();
        return;
    default:
        if (c) {
            c->arrowKeyUsed = false;
        }
        // Other keys, such as Page Up and Page Down, get the scroll area's default handling.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

ConnectedUsersButton* ConnectedUsersTableView::focusedRowButton() const
{
    auto* button = qobject_cast<ConnectedUsersButton*>(QApplication::focusWidget());
    // Only a button inside this table counts; focus on the panel's other buttons is ignored.
    return button && isAncestorOf(button) ? button : nullptr;
}

void ConnectedUsersTableView::moveFocusSideways(bool right)
{
    const qsizetype selected = m_model->selectedRow();
    PersonCellView* cell = cellForRow(selected);
    if (!cell || !m_controller) {
        return;
    }
    const auto& row = m_model->row(selected);
    const bool tableFocused = QApplication::focusWidget() == this;
    ConnectedUsersButton* focused = focusedRowButton();
    // The controller tracks which slot has focus; moves start from that slot, not from the focused
    // widget.
    const qint64 slot = m_controller->currentlySelectedButtonIndex;
    if (row.state == RowState::OwnButton) {
        // The own row's promotion button: left always, right only where promotion exists.
        const ModeratedMode mode = m_model->context().mode;
        // Left always reaches the promotion button; right reaches it only when the session is not
        // unmanaged.
        if (!right || mode != ModeratedMode::UNMANAGED) {
            cell->promotionButton->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (row.state != RowState::Open) {
        return;
    }
    // An unmanaged view has only the Disconnect button in slot 2, so both directions focus it.
    if (row.view == RoleView::Unmanaged) {
        cell->actionButtons[2]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // From the table, either arrow focuses slot 0. From a button, right goes 0→1→2 and left goes
    // 2→1→0, and the last slot in each direction stays put. Collapsed rows, and focus outside both
    // the table and its buttons, move nothing.
    int target = -1;
    if (tableFocused) {
        target = 0;
    } else if (focused) {
        if (right) {
            target = slot == 0 ? 1 : slot == 1 ? 2 : -1;
        } else {
            target = slot == 1 ? 0 : slot == 2 ? 1 : -1;
        }
    }
    if (target >= 0) {
        cell->actionButtons[std::size_t(target)]->setFocus(Qt::OtherFocusReason);
    }
}

void ConnectedUsersTableView::adjustCellUI()
{
    if (!m_controller) {
        return;
    }
    const qsizetype s = m_model->selectedRow();
    if (s < 0) {
        return;
    }
    // personSelectedAction toggles: an open row closes, and a collapsed row that was the last one
    // acted on opens again. Other collapsed rows are left as they are.
    const auto state = m_model->row(s).state;
    if (state == RowState::Open ||
        (state == RowState::Collapsed && m_controller->priorConnectedUsersRowSelected == s)) {
        m_controller->personSelectedAction();
    }
}

void ConnectedUsersTableView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Only Tab and Backtab into the table run the adjustment; clicks and programmatic focus do
    // not.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        adjustCellUI();
    }
}

void ConnectedUsersTableView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    focusLeft(nullptr, event->reason());
}

void ConnectedUsersTableView::focusLeft(ConnectedUsersButton* button, Qt::FocusReason reason)
{
    if (!m_controller || m_controller->arrowKeyUsed) {
        return;
    }
    // A window losing its activation, or a popup, is not the user leaving the row.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        return;
    }
    const qsizetype s = m_model->selectedRow();
    if (s < 0) {
        return;
    }
    // The own row's promotion button never collapses anything. With no button given, the same
    // holds when the selected row is the own row.
    if (button ? button->isPromotionButton() : m_model->row(s).state == RowState::OwnButton) {
        return;
    }
    // The focus moving onto a button of the same row keeps it open.
    QWidget* now = QApplication::focusWidget();
    PersonCellView* cell = cellForRow(s);
    if (now && (now == this || (cell && cell->isAncestorOf(now)))) {
        return;
    }
    // Only an open row is collapsed; the entries are then laid out again at the shorter height.
    if (m_model->row(s).state == RowState::Open) {
        m_model->collapse(s);
        layoutCells();
    }
}
