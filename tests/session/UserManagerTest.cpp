/*
 * Checks the connected-user registry singleton. It keeps the latest user list and finds the own
 * user in it by the ID from the authentication reply. It derives the own role from that entry and
 * reports each change of role once through the injected raiser. The fixture installs the reply
 * source and the raiser as lambdas that read and write the fixture's own fields, so a test can
 * change the own ID or hub version between calls and read the raised roles afterwards. Both hooks
 * are removed before destroy.
 */
#include "logging/Message.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// With a role, the user holds no permissions and has that role's ID; without one, it holds every
// permission and keeps the unassigned ID -1.
std::shared_ptr<ConnectedUser> user(const QString& id, const QString& name, std::optional<Roles> role)
{
    auto u = std::make_shared<ConnectedUser>(id, QString(), name, QByteArray(), false);
    if (role) {
        u->role()->disableAllPermissions();
        u->role()->setId(*role);
    } else {
        u->role()->setPre3_1Permissions();
    }
    return u;
}

class UserManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        UserManager::destroy();
        // The lambda is called anew on each use, so changing ownID or hubVersionMajor in a test
        // takes effect at the next lookup.
        UserManager::setAuthResponseSource([this] {
            auto auth = std::make_shared<AuthResponse>();
            auth->uniqueID = ownID;
            auth->hubVersionMajor = hubVersionMajor;
            return auth;
        });
        UserManager::setRoleChangedRaiser([this](qint64 role) { raised.push_back(role); });
    }
    void TearDown() override
    {
        UserManager::setAuthResponseSource({});
        UserManager::setRoleChangedRaiser({});
        UserManager::destroy();
        testsupport::resetLoggerAndDefaults();
    }

    QString ownID = QStringLiteral("ME");
    qint64 hubVersionMajor = -1;  // no authentication reply yet
    std::vector<qint64> raised;
};

TEST_F(UserManagerTest, SingleInstanceStartsEmptyAndIsRecreatedAfterDestroy)
{
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(consumer);
    Message::setDebugSettings(true, 0, false, false, false);

    const auto first = UserManager::getInstance();
    EXPECT_EQ(UserManager::sharedInstance(), first);
    EXPECT_TRUE(first->connectedUsers().isEmpty());
    EXPECT_EQ(first->myRole(), Roles::guest);
    // An own entry with the moderator role changes myRole from its initial guest.
    first->privateConnectedUsersEvent({user("ME", "me", Roles::moderator)});
    EXPECT_EQ(first->myRole(), Roles::moderator);

    UserManager::destroy();
    const auto second = UserManager::getInstance();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->connectedUsers().isEmpty());
    EXPECT_EQ(second->myRole(), Roles::guest);
    // The log shows one creation for the first manager and one for the recreated one.
    EXPECT_EQ(consumer->lines().count(QStringLiteral("[Debug] UserManager: Instantiating UserManager")), 2);
}

TEST_F(UserManagerTest, OwnUserMissingFromTheListHoldsPermissionsByHubVersion)
{
    // Hubs from major version 3 send roles: an own user they do not list holds nothing. Older
    // hubs (and an unknown version) send none: everything is allowed.
    const auto manager = UserManager::getInstance();
    manager->privateConnectedUsersEvent({user("B", "bob", Roles::moderator)});
    // Versions -1 and 2 grant everything, and 3 and 4 grant nothing; myUserHas agrees with the
    // role of the returned anonymous user.
    for (const auto& [major, granted] : std::vector<std::pair<qint64, bool>>{{-1, true}, {2, true}, {3, false}, {4, false}}) {
        SCOPED_TRACE(major);
        hubVersionMajor = major;
        const auto me = manager->myUser();
        EXPECT_EQ(me->username(), "Anonymous");
        EXPECT_EQ(me->role()->Id(), -1);
        for (const SessionPermissions p : allPermissions()) {
            EXPECT_EQ(me->role()->isGranted(p), granted);
            EXPECT_EQ(manager->myUserHas(p), granted);
        }
    }
    // Looking up the missing own user does not add it to the list.
    EXPECT_EQ(manager->connectedUsers().size(), 1);
    // Listed, the own user holds what its role grants.
    const auto listed = user("ME", "me", Roles::presenter);
    // The listed own user's permissions come from its role: after parseRole it holds Present and
    // nothing else.
    listed->role()->parseRole("Present");
    manager->privateConnectedUsersEvent({listed});
    EXPECT_TRUE(manager->myUserHas(SessionPermissions::CAN_PRESENT));
    EXPECT_FALSE(manager->myUserHas(SessionPermissions::CAN_LOCK_SESSION));
}

TEST_F(UserManagerTest, RoleChangesAreRaisedOnceWhenTheOwnRoleChanges)
{
    const auto manager = UserManager::getInstance();
    const ConnectedUserList withoutMe = {user("B", "bob", Roles::presenter)};
    manager->privateConnectedUsersEvent(withoutMe);
    // With no own entry the role becomes unassigned and -1 is raised; the same list sent again
    // raises nothing.
    EXPECT_EQ(manager->myRole(), Roles::unassigned);
    EXPECT_EQ(raised, std::vector<qint64>{-1});
    manager->privateConnectedUsersEvent(withoutMe);
    EXPECT_EQ(raised, std::vector<qint64>{-1});

    const auto meGuest = user("ME", "me", Roles::guest);
    manager->privateConnectedUsersEvent({meGuest, withoutMe[0]});
    EXPECT_EQ(manager->myUser(), meGuest);
    EXPECT_EQ(raised, (std::vector<qint64>{-1, 0}));

    const ConnectedUserList promoted = {user("ME", "me", Roles::moderator), withoutMe[0]};
    manager->privateConnectedUsersEvent(promoted);
    manager->privateConnectedUsersEvent(promoted);
    // Moderator's 2 is raised once although the list arrives twice, and the stored list is the one
    // passed in.
    EXPECT_EQ(raised, (std::vector<qint64>{-1, 0, 2}));
    EXPECT_EQ(manager->connectedUsers(), promoted);

    // An own entry without a role element has the unassigned ID.
    manager->privateConnectedUsersEvent({user("ME", "me", std::nullopt)});
    EXPECT_EQ(raised.back(), -1);
}

TEST_F(UserManagerTest, SetMyRoleRaisesNothing)
{
    const auto manager = UserManager::getInstance();
    // setMyRole changes the role directly, without calling the raiser.
    manager->setMyRole(Roles::moderator);
    EXPECT_EQ(manager->myRole(), Roles::moderator);
    EXPECT_TRUE(raised.empty());
}

TEST_F(UserManagerTest, MyUserMatchesTheOwnIdExactly)
{
    const auto manager = UserManager::getInstance();
    const auto lower = user("me", "lower", Roles::guest);
    const auto exact = user("ME", "exact", Roles::guest);
    // The ID match is case sensitive: "me" is skipped for "ME", and so is the null entry.
    manager->privateConnectedUsersEvent({lower, nullptr, exact});
    EXPECT_EQ(manager->myUser(), exact);
    // Before the authentication reply the own ID is empty: an entry without an ID matches.
    ownID.clear();
    const auto noID = user(QString(), "noid", Roles::guest);
    // lower's non-empty ID cannot match the empty own ID, so only noID does.
    manager->privateConnectedUsersEvent({lower, noID});
    EXPECT_EQ(manager->myUser(), noID);
}

TEST_F(UserManagerTest, ReadersOnAnotherThreadSeeWholeLists)
{
    const auto manager = UserManager::getInstance();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The first list is in place before the reader starts: every list it can see has three users.
    manager->privateConnectedUsersEvent({user("ME", "a", Roles::guest), user("B", "b", Roles::guest),
                                         user("C", "c", Roles::guest)});
    std::thread reader([&] {
        while (!stop) {
            const auto users = manager->connectedUsers();
            if (users.size() != 3) {
                ++bad;
            }
            // The reader also uses the own user's role while the writer replaces lists, so that
            // role object must stay usable across replacements.
            const auto me = manager->myUser();
            (void)me->role()->isGranted(SessionPermissions::CAN_PRESENT);
        }
    });
    for (int i = 0; i < 500; ++i) {
        // Only the own user's role alternates, so each event is a role change while the list size
        // stays at three.
        manager->privateConnectedUsersEvent({user("ME", "a", i % 2 ? Roles::presenter : Roles::guest),
                                             user("B", "b", Roles::guest), user("C", "c", Roles::guest)});
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
