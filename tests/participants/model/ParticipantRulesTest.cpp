// The participants panel's rules without widgets: the selection decision, the own row's button,
// the session controls, banners, role words, search keys and the invite address; and the row model.
#include "participants/model/ParticipantRowModel.h"
#include "participants/model/ParticipantRules.h"
#include "session/Role.h"

#include <gtest/gtest.h>

using namespace participants;

namespace {

// Short names for the three moderation modes keep each case table to a single line.
constexpr auto S = ModeratedMode::STRICT;
constexpr auto P = ModeratedMode::SELFPROMOTED;
constexpr auto U = ModeratedMode::UNMANAGED;

// Builds a connected user with only its id, its display name and its role id set; the other
// constructor arguments are left empty.
std::shared_ptr<const ConnectedUser> user(const QString& id, const QString& name, Roles role = Roles::guest)
{
    auto u = std::make_shared<ConnectedUser>(id, QString(), name, QByteArray(), false);
    u->role()->setId(role);
    return u;
}

}  // namespace

TEST(ParticipantRules, SelectionDecision)
{
    struct Case {
        ModeratedMode mode;
        qint64 me, them;
        bool own;
        RoleView view;
    };
    // Each case gives the mode, the local role id, the other user's role id and whether the row is
    // the user's own. In STRICT mode only role 2 may open another user's row: ids 0, 1 and 2 give
    // Guest, Presenter and Moderator, an unknown 5 gives Guest and -1 gives None. In SELFPROMOTED
    // mode two users without a role give Unmanaged. In UNMANAGED mode every other row gives
    // Unmanaged. The own row always gives None.
    const Case cases[] = {
        {S, 2, 0, false, RoleView::Guest},     {S, 2, 1, false, RoleView::Presenter},
        {S, 2, 2, false, RoleView::Moderator}, {S, 2, 5, false, RoleView::Guest},
        {S, 2, -1, false, RoleView::None},     {S, 2, 2, true, RoleView::None},
        {S, 0, 0, false, RoleView::None},      {S, 1, 1, false, RoleView::None},
        {P, -1, -1, false, RoleView::Unmanaged}, {P, -1, -1, true, RoleView::None},
        {P, 2, -1, false, RoleView::None},     {P, 2, 1, false, RoleView::Presenter},
        {P, 0, 1, false, RoleView::None},      {P, -1, 0, false, RoleView::None},
        {U, 0, 2, false, RoleView::Unmanaged}, {U, -1, -1, false, RoleView::Unmanaged},
        {U, 2, 0, true, RoleView::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectionDecision(c.mode, c.me, c.them, c.own), c.view)
            << int(c.mode) << " me " << c.me << " them " << c.them << " own " << c.own;
    }
}

TEST(ParticipantRules, OwnRowButtonAndItsWidth)
{
    struct Case {
        ModeratedMode mode;
        qint64 me;
        bool own, token;
        OwnRowButton button;
    };
    // Each case gives the mode, the local role id, whether the row is the user's own and whether a
    // token is present. Only the own row gets a button. In SELFPROMOTED mode a user without a role
    // gets Become Moderator. In STRICT mode a viewer without a token gets the invite request, and
    // role 1 with a token gets Become Moderator. Role 2 or -1 in STRICT mode gets nothing, and so
    // does UNMANAGED.
    const Case cases[] = {
        {P, -1, true, false, OwnRowButton::BecomeModerator},   {P, 0, true, false, OwnRowButton::None},
        {P, -1, false, false, OwnRowButton::None},             {S, 0, true, false, OwnRowButton::RequestModeratorInvite},
        {S, 1, true, true, OwnRowButton::BecomeModerator},     {S, 2, true, true, OwnRowButton::None},
        {S, -1, true, true, OwnRowButton::None},               {U, -1, true, true, OwnRowButton::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ownRowButton(c.mode, c.me, c.own, c.token), c.button) << int(c.mode) << " " << c.me;
    }
    // The default 24-character label and a 44-character one both give the 312 minimum; 50
    // characters give 350.
    EXPECT_EQ(requestInviteButtonWidth(QStringLiteral("Request Moderator Invite")), 312);
    EXPECT_EQ(requestInviteButtonWidth(QString(44, QLatin1Char('x'))), 312);
    EXPECT_EQ(requestInviteButtonWidth(QString(50, QLatin1Char('x'))), 350);
    // Characters as the reader sees them: 50 accented letters written decomposed are 50.
    EXPECT_EQ(requestInviteButtonWidth(QStringLiteral("e\u0301").repeated(50)), 350);
}

TEST(ParticipantRules, SessionControls)
{
    struct Case {
        qsizetype users;
        qint64 hub;
        bool permission;
        std::optional<bool> enabled;
    };
    // The cases pair user count, hub version and permission with the expected result. With no
    // users there is no decision (nullopt), and a single user can never end the session. With two
    // or more users, hub 2 and hub -1 allow it without permission, while hub 3 needs the
    // permission.
    const Case cases[] = {
        {0, 3, true, std::nullopt}, {1, 2, true, false}, {1, 3, true, false}, {2, 2, false, true},
        {2, 3, false, false},       {2, 3, true, true},  {5, -1, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endSessionEnabled(c.users, c.hub, c.permission), c.enabled) << c.users << " " << c.hub;
    }
    // With 2 as the first argument the lock is allowed without permission; with 3 it needs true.
    EXPECT_TRUE(lockEnabled(2, false));
    EXPECT_FALSE(lockEnabled(3, false));
    EXPECT_TRUE(lockEnabled(3, true));
}

TEST(ParticipantRules, BannersAndRoleWords)
{
    // Role -1 gives no banner. Every id other than 1 and 2, including 0 and the unknown 5, gives
    // the viewer text.
    EXPECT_FALSE(roleBanner(-1));
    EXPECT_EQ(roleBanner(0), QStringLiteral("Your role has changed to viewer"));
    EXPECT_EQ(roleBanner(5), QStringLiteral("Your role has changed to viewer"));
    EXPECT_EQ(roleBanner(1), QStringLiteral("You've been promoted as presenter"));
    EXPECT_EQ(roleBanner(2), QStringLiteral("You've been promoted as moderator"));
    // Known role names are matched without regard to case, and "guest" is shown as "Viewer". An
    // unknown name such as "Auditor" is kept as it is, and empty text stays empty.
    const std::pair<const char*, const char*> words[] = {
        {"MODERATOR", "Moderator"}, {"moderator", "Moderator"}, {"Presenter", "Presenter"},
        {"guest", "Viewer"},        {"Auditor", "Auditor"},     {"", ""},
    };
    for (const auto& [name, word] : words) {
        EXPECT_EQ(roleWord(QLatin1String(name)), QLatin1String(word)) << name;
    }
}

TEST(ParticipantRules, Search)
{
    struct Case {
        const char16_t* name;
        const char16_t* query;
        bool shown;
    };
    // Matching ignores case, so "AN" finds both Planner and Sandbox. Spaces in the query count: a
    // leading space matches only before "Annex", and a trailing space makes "echo " fail. The
    // composed and decomposed forms of é match each other, but a plain e does not match é. An
    // empty query shows every row.
    const Case cases[] = {
        {u"Planner", u"AN", true},       {u"Sandbox", u"AN", true},        {u"Echo", u"AN", false},
        {u"West Annex", u" an", true},   {u"Planner", u" an", false},      {u"Jos\u00e9", u"jose", false},
        {u"Jos\u00e9", u"e\u0301", true}, {u"Jose\u0301", u"\u00e9", true}, {u"Jos\u00e9", u"JOS\u00c9", true},
        {u"Echo", u"", true},            {u"Echo", u"echo ", false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString query = QString::fromUtf16(c.query);
        EXPECT_EQ(searchMatches(searchKey(name), searchQuery(query)), c.shown)
            << name.toStdString() << " / " << query.toStdString();
    }
}

TEST(ParticipantRules, InviteEndpoint)
{
    // Each host, with or without a port, and a bracketed IPv6 literal becomes an https URL with
    // the fixed service path.
    const std::pair<const char*, const char*> good[] = {
        {"lookup.example.com", "https://lookup.example.com/Plexa/CCService.asmx"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/Plexa/CCService.asmx"},
        {"[::1]:443", "https://[::1]:443/Plexa/CCService.asmx"},
    };
    for (const auto& [server, url] : good) {
        const auto endpoint = inviteEndpoint(QLatin1String(server));
        ASSERT_TRUE(endpoint) << server;
        EXPECT_EQ(endpoint->toString(), QLatin1String(url));
    }
    // Rejected input covers empty text, paths, queries, user info, port 0 and ports above 65535, a
    // bad IPv6 literal, spaces and fragments. Each rejection must also fill in the reason.
    for (const char* bad : {"", "evil.com/x?y=", "user@host", "host:0", "host:70000", "[zz::1]", "a b", "host/..",
                            "127.0.0.1:443/Plexa#"}) {
        QString reason;
        EXPECT_FALSE(inviteEndpoint(QLatin1String(bad), &reason)) << bad;
        EXPECT_FALSE(reason.isEmpty()) << bad;
    }
}

TEST(ParticipantRowModel, RowsFollowTheListAndTheSearch)
{
    ParticipantRowModel model;
    ParticipantRowModel::Context context;
    context.mode = S;
    context.myUniqueId = QStringLiteral("me");
    context.myRoleId = 0;
    // The own user is listed first as a STRICT viewer, so its row holds the invite request button.
    const ConnectedUserList list = {user("me", "Me"), user("a", "Planner"), user("b", "Echo"), user("c", "Sandbox")};
    model.setUsers(list, context);
    ASSERT_EQ(model.count(), 4);
    EXPECT_EQ(model.row(0).state, ParticipantRowModel::RowState::OwnButton);
    EXPECT_EQ(model.row(0).ownButton, OwnRowButton::RequestModeratorInvite);
    // Rows are laid out with a 5-point gap: the own row is 90 high, so the next row starts at 95.
    // Each other row takes 65, giving 95 + 195 = 290 in all.
    EXPECT_EQ(model.height(0), 90);
    EXPECT_EQ(model.top(1), 95);
    EXPECT_EQ(model.totalHeight(), 95 + 3 * 65);

    // The selection is set before the query, so Sandbox stays selected while the rows around it
    // hide.
    model.setSelectedRow(3);
    model.setQuery(QStringLiteral("AN"));
    EXPECT_TRUE(model.row(0).hidden);
    EXPECT_FALSE(model.row(1).hidden);
    EXPECT_TRUE(model.row(2).hidden);
    // Hidden rows take no room: Planner at the top, Sandbox right under it.
    EXPECT_EQ(model.top(1), 0);
    // Only Planner and Sandbox contain "an". Each takes 65, so Sandbox starts at 65 and the total
    // is 130.
    EXPECT_EQ(model.top(3), 65);
    EXPECT_EQ(model.totalHeight(), 130);
    // y = 70 falls past 65, inside Sandbox's slot, so the row number returned is 3.
    EXPECT_EQ(model.rowAt(70), 3);
    // Going down from row 1 skips the hidden Echo at row 2; going up finds no shown row and
    // returns -1.
    EXPECT_EQ(model.nextShownRow(1, 1), 3);
    EXPECT_EQ(model.nextShownRow(1, -1), -1);

    // A new list in another order keeps the query and the selected user.
    model.setUsers({list[3], list[2], list[1], list[0]}, context);
    // The reversed list puts Sandbox at row 0, and the selection follows the user, not the row
    // number.
    EXPECT_EQ(model.selectedRow(), 0);
    EXPECT_FALSE(model.row(0).hidden);
    EXPECT_TRUE(model.row(1).hidden);

    model.setQuery(QString());
    model.open(1, RoleView::Guest);
    model.open(2, RoleView::Presenter);
    // Opening row 2 leaves row 1 Collapsed, so only the row opened last is Open.
    EXPECT_EQ(model.row(1).state, ParticipantRowModel::RowState::Collapsed);
    EXPECT_EQ(model.row(2).state, ParticipantRowModel::RowState::Open);
    model.setQuery(QStringLiteral("e"));
    // Planner still matches "e", yet a change of query collapses its open row. The own row keeps
    // its button state.
    EXPECT_EQ(model.row(2).state, ParticipantRowModel::RowState::Collapsed);
    EXPECT_EQ(model.row(3).state, ParticipantRowModel::RowState::OwnButton);
}

TEST(ParticipantRowModel, OwnRowHeightByModeAndRole)
{
    struct Case {
        ModeratedMode mode;
        Roles myRole;
        int ownHeight;
    };
    // The local user without a role keeps the tall row in every mode; a viewer only where it
    // gets a promotion button.
    const Case cases[] = {
        {U, Roles::unassigned, 90}, {P, Roles::unassigned, 90}, {S, Roles::unassigned, 90},
        {U, Roles::guest, 60}, {S, Roles::guest, 90}, {S, Roles::moderator, 60},
    };
    for (const Case& c : cases) {
        ParticipantRowModel model;
        ParticipantRowModel::Context context;
        context.mode = c.mode;
        context.myUniqueId = QStringLiteral("me");
        // The context takes the local role as a plain number, while the user record takes the
        // enum.
        context.myRoleId = rawValue(c.myRole);
        model.setUsers({user("me", "Me", c.myRole), user("a", "Ann", Roles::unassigned)}, context);
        EXPECT_EQ(model.height(0), c.ownHeight) << int(c.mode) << " " << context.myRoleId;
        EXPECT_EQ(model.height(1), 60) << "another user without a role";
        // The second row starts 5 points below the end of the own row, whatever its height.
        EXPECT_EQ(model.top(1), c.ownHeight + 5);
    }
}
