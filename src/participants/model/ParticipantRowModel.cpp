/*
 * Keeps the participants table as plain data: one Row per listed user, a vector of row tops
 * recomputed by relayout() after every change that alters a height, and the selected index.
 * setUsers() rebuilds the rows, and setQuery() refilters them. open(), collapse(),
 * collapseAllOthers() and dropOwnButton() move rows between Collapsed, Open and OwnButton.
 * height(), top(), rowAt() and nextShownRow() answer layout and keyboard questions from the stored
 * tops. At most one row is Open at a time through open(), and hidden rows take no vertical space.
 */
#include "participants/model/ParticipantRowModel.h"

#include "session/Role.h"

#include <algorithm>

using participants::OwnRowButton;
using participants::RoleView;

void ParticipantRowModel::setUsers(const ConnectedUserList& users, const Context& context)
{
    // The selection is read as a user ID before the rows are cleared, so it can be found again at
    // its new index after a reorder.
    const QString selectedId = m_selected >= 0 && m_selected < count() && row(m_selected).user
                                   ? row(m_selected).user->uniqueId()
                                   : QString();
    m_context = context;
    QHash<QString, QString> keys;
    keys.reserve(users.size());
    m_rows.clear();
    m_rows.reserve(std::size_t(users.size()));
    for (const auto& user : users) {
        // Null entries get no row, so every stored row has a user and indexOfUser() can
        // dereference it.
        if (!user) {
            continue;
        }
        Row r;
        r.user = user;
        const QString& name = user->username();
        auto cached = m_keyCache.constFind(name);
        r.key = cached != m_keyCache.constEnd() ? *cached : participants::searchKey(name);
        keys.insert(name, r.key);
        const auto role = user->role();
        r.roleId = role ? role->Id() : participants::kNoRole;
        r.own = !context.myUniqueId.isEmpty() && user->uniqueId() == context.myUniqueId;
        r.ownButton = participants::ownRowButton(context.mode, context.myRoleId, r.own, context.tokenModerator);
        r.state = r.ownButton != OwnRowButton::None ? RowState::OwnButton : RowState::Collapsed;
        r.hidden = !participants::searchMatches(r.key, m_query);
        m_rows.push_back(std::move(r));
    }
    // The cache is replaced with the names of this list only, so names no longer listed drop out;
    // a repeated name just stores the same key again.
    m_keyCache = std::move(keys);
    m_selected = selectedId.isEmpty() ? -1 : indexOfUser(selectedId);
    relayout();
}

void ParticipantRowModel::setQuery(const QString& typed)
{
    m_query = participants::searchQuery(typed);
    for (Row& r : m_rows) {
        r.hidden = !participants::searchMatches(r.key, m_query);
        // The selection is left as it is; OwnButton rows keep their state.
        if (r.state == RowState::Open) {
            r.state = RowState::Collapsed;
            r.view = RoleView::None;
        }
    }
    relayout();
}

void ParticipantRowModel::setSelectedRow(qsizetype row)
{
    m_selected = row >= 0 && row < count() ? row : -1;
}

void ParticipantRowModel::open(qsizetype index, RoleView view)
{
    if (index < 0 || index >= count() || view == RoleView::None) {
        return;
    }
    for (qsizetype i = 0; i < count(); ++i) {
        Row& r = m_rows[std::size_t(i)];
        // Other open rows close even when the target row cannot open.
        if (i != index && r.state == RowState::Open) {
            r.state = RowState::Collapsed;
            r.view = RoleView::None;
        }
    }
    Row& r = m_rows[std::size_t(index)];
    // An own row with its promotion button never switches to a role view.
    if (r.state != RowState::OwnButton) {
        r.state = RowState::Open;
        r.view = view;
    }
    relayout();
}

void ParticipantRowModel::collapse(qsizetype index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    Row& r = m_rows[std::size_t(index)];
    if (r.state == RowState::Open) {
        r.state = RowState::Collapsed;
        r.view = RoleView::None;
        relayout();
    }
}

// A keep of -1 closes every open row; relayout runs only when some row changed.
void ParticipantRowModel::collapseAllOthers(qsizetype keep)
{
    bool changed = false;
    for (qsizetype i = 0; i < count(); ++i) {
        Row& r = m_rows[std::size_t(i)];
        if (i != keep && r.state == RowState::Open) {
            r.state = RowState::Collapsed;
            r.view = RoleView::None;
            changed = true;
        }
    }
    if (changed) {
        relayout();
    }
}

void ParticipantRowModel::dropOwnButton(qsizetype index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    Row& r = m_rows[std::size_t(index)];
    if (r.state == RowState::OwnButton) {
        // An own row without a role still reports 90 from height() after this.
        r.state = RowState::Collapsed;
        r.ownButton = participants::OwnRowButton::None;
        relayout();
    }
}

int ParticipantRowModel::height(qsizetype index) const
{
    const Row& r = row(index);
    if (r.hidden) {
        return 0;
    }
    // The local user without a role keeps the tall row in every mode.
    if (r.own && r.roleId == participants::kNoRole) {
        return kOpenHeight;
    }
    return r.state == RowState::Collapsed ? kCollapsedHeight : kOpenHeight;
}

int ParticipantRowModel::top(qsizetype index) const
{
    return m_tops[std::size_t(index)];
}

int ParticipantRowModel::totalHeight() const
{
    return m_tops.empty() ? 0 : m_tops.back();
}

void ParticipantRowModel::relayout()
{
    m_tops.resize(m_rows.size() + 1);
    int y = 0;
    // Spacing follows every shown row, the last included. Example: two shown collapsed rows give
    // tops 0 and 65 and a total of 130. A hidden row gets the top of the next shown row and adds
    // nothing.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        const int h = height(qsizetype(i));
        if (h > 0) {
            y += h + kRowSpacing;
        }
    }
    m_tops[m_rows.size()] = y;
}

qsizetype ParticipantRowModel::rowAt(int y) const
{
    if (y < 0 || y >= totalHeight()) {
        return -1;
    }
    // The last row whose top is at or above y, skipping hidden rows that share that top.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    qsizetype i = qsizetype(it - m_tops.begin()) - 1;
    while (i >= 0 && row(i).hidden) {
        --i;
    }
    return i;
}

qsizetype ParticipantRowModel::nextShownRow(qsizetype from, int step) const
{
    // Stops at either end of the list without wrapping.
    for (qsizetype i = from + step; i >= 0 && i < count(); i += step) {
        if (!row(i).hidden) {
            return i;
        }
    }
    return -1;
}

qsizetype ParticipantRowModel::indexOfUser(const QString& uniqueId) const
{
    for (qsizetype i = 0; i < count(); ++i) {
        if (row(i).user->uniqueId() == uniqueId) {
            return i;
        }
    }
    return -1;
}
