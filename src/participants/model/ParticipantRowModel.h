#pragma once

#include "participants/model/ParticipantRules.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "session/ConnectedUser.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// The participants table without widgets: one row per user in the hub's list order, each with its
// search key, its state and its height, and the selected row. Widgets are made only for the rows
// in view (ConnectedUsersTableView); everything a keystroke or a users update changes is here.
class ParticipantRowModel {
public:
    static constexpr int kRowWidth = 332;
    static constexpr int kCollapsedHeight = 60;
    static constexpr int kOpenHeight = 90;
    static constexpr int kRowSpacing = 5;

    enum class RowState {
        Collapsed,
        Open,       // showing its role view's buttons
        OwnButton,  // the local user's row with its promotion button
    };

    struct Row {
        std::shared_ptr<const ConnectedUser> user;
        QString key;  // search key of the name
        qint64 roleId = participants::kNoRole;
        bool own = false;
        bool hidden = false;  // left out by the search
        RowState state = RowState::Collapsed;
        participants::RoleView view = participants::RoleView::None;   // while Open
        participants::OwnRowButton ownButton = participants::OwnRowButton::None;
    };

    // What the rows depend on besides the users.
    struct Context {
        ModeratedMode mode = ModeratedMode::UNMANAGED;
        QString myUniqueId;  // empty: the local user is not in the list
        qint64 myRoleId = participants::kNoRole;
        bool tokenModerator = false;
    };

    // Rebuilds every row collapsed (the own row with its button), keeping the query and the
    // selection (by user ID) when that user is still listed.
    void setUsers(const ConnectedUserList& users, const Context& context);
    // Filters by the query; every open row closes (the own row keeps its button).
    void setQuery(const QString& typed);
    const QString& query() const { return m_query; }

    qsizetype count() const { return qsizetype(m_rows.size()); }
    const Row& row(qsizetype i) const { return m_rows[std::size_t(i)]; }
    const Context& context() const { return m_context; }

    // -1: none.
    qsizetype selectedRow() const { return m_selected; }
    void setSelectedRow(qsizetype row);

    // Opens the row with the view (closing every other open row), or closes it.
    void open(qsizetype row, participants::RoleView view);
    void collapse(qsizetype row);
    void collapseAllOthers(qsizetype keep);
    // The own row after its promotion request: back to a plain collapsed row.
    void dropOwnButton(qsizetype row);

    // 0 for a hidden row; otherwise 60, or 90 open and for the own row with its button.
    int height(qsizetype row) const;
    // Top edge of a row in the table, rows laid out with kRowSpacing under each shown row.
    int top(qsizetype row) const;
    int totalHeight() const;
    // The row whose band (row and spacing below it) holds y; -1 outside every row.
    qsizetype rowAt(int y) const;
    // The next shown row after (step 1) or before (step -1) the row; -1 when there is none.
    qsizetype nextShownRow(qsizetype from, int step) const;
    qsizetype indexOfUser(const QString& uniqueId) const;

private:
    void relayout();

    std::vector<Row> m_rows;
    std::vector<int> m_tops;  // m_tops[i]: top of row i; m_tops[count]: total height
    Context m_context;
    QString m_query;  // normalised
    qsizetype m_selected = -1;
    QHash<QString, QString> m_keyCache;  // name -> key, so a reordered list makes no new keys
};
