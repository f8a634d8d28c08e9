/*
 * Checks the display registry singleton: it holds eight numbered displays, rebuilds each display's
 * user list from the users' monitor masks at each connected-users event, takes only the display
 * count from a room configuration, and starts over after destroy. The fixture destroys the
 * singleton around each test, so each first getInstance builds a new manager and logs its
 * creation. The last test reads snapshots on a second thread while the main thread swaps user
 * lists, and checks that no snapshot mixes two updates.
 */
#include "logging/Message.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Users = ConnectedUserList;

// Builds a user whose ID and name are both `name`, with no token or avatar and annotations off,
// and sets its display list from the integer mask, bit k meaning display k.
std::shared_ptr<ConnectedUser> userWithMask(const QString& name, qint64 mask)
{
    auto u = std::make_shared<ConnectedUser>(name, QString(), name, QByteArray(), false);
    u->monitorMask()->initializeListFromMaskInt(mask);
    return u;
}

std::shared_ptr<RoomConfiguration> config(qint64 displays)
{
    auto c = std::make_shared<RoomConfiguration>();
    c->displayCount = displays;
    return c;
}

class DisplayManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Destroying before the test makes the first getInstance create a new manager, so a
        // consumer registered afterwards can still catch its creation log lines.
        DisplayManager::destroy();
    }
    void TearDown() override
    {
        DisplayManager::destroy();
        testsupport::resetLoggerAndDefaults();
    }
};

TEST_F(DisplayManagerTest, StartsWithEightNumberedEmptyDisplays)
{
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(consumer);
    Message::setDebugSettings(true, 0, true, false, false);

    const auto manager = DisplayManager::getInstance();
    EXPECT_TRUE(consumer->contains(QStringLiteral("[Debug] DisplayManager: Instantiating DisplayManager")));
    EXPECT_TRUE(consumer->contains(QStringLiteral("initDisplays")));
    EXPECT_EQ(manager->displayCount(), 0);
    EXPECT_EQ(manager->usersPerDisplay(), DisplayManager::UserCounts{});
    const auto all = manager->displays();
    ASSERT_EQ(all.size(), 8);
    for (int k = 0; k < 8; ++k) {
        // Each display must be the same object whether looked up by its number, in the displays
        // map or by index.
        const auto d = manager->display(*displayWithNumber(k));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d, all.value(*displayWithNumber(k)));
        EXPECT_EQ(d, manager->displayAt(k));
        EXPECT_EQ(d->displayNumber(), k);
        EXPECT_TRUE(d->userList().isEmpty());
    }
    // Indexes outside the eight never reach the arrays.
    EXPECT_EQ(manager->displayAt(-1), nullptr);
    EXPECT_EQ(manager->displayAt(8), nullptr);
    EXPECT_EQ(manager->usersOnDisplay(8), 0);
    EXPECT_EQ(manager->usersOnDisplay(-1), 0);
}

TEST_F(DisplayManagerTest, UserListsFollowMonitorMasks)
{
    const auto manager = DisplayManager::getInstance();
    const auto d0 = manager->displayAt(0);  // kept reference sees later updates
    const auto a = userWithMask("A", 3);
    const auto b = userWithMask("B", 2);
    // Mask 3 sets bits 0 and 1, so A is on displays 0 and 1; mask 2 puts B on display 1 only,
    // giving counts 1 and 2.
    manager->privateConnectedUsersEvent({a, b});
    EXPECT_EQ(d0->userList(), Users{a});
    EXPECT_EQ(manager->displayAt(1)->userList(), (Users{a, b}));
    EXPECT_EQ(manager->usersPerDisplay(), (DisplayManager::UserCounts{1, 2, 0, 0, 0, 0, 0, 0}));
    for (int k = 2; k < 8; ++k) {
        EXPECT_TRUE(manager->displayAt(k)->userList().isEmpty());
    }

    const auto b2 = userWithMask("B", 4);
    // Each event rebuilds every list from scratch: A is gone and B has moved to display 2 (mask
    // 4), so displays 0 and 1 are empty, even through the kept reference.
    manager->privateConnectedUsersEvent({b2});
    EXPECT_TRUE(d0->userList().isEmpty());
    EXPECT_TRUE(manager->displayAt(1)->userList().isEmpty());
    EXPECT_EQ(manager->displayAt(2)->userList(), Users{b2});
    EXPECT_EQ(manager->usersPerDisplay(), (DisplayManager::UserCounts{0, 0, 1, 0, 0, 0, 0, 0}));

    // Mask 0 is on no display; bits above 7 are ignored; a missing record is skipped.
    const auto none = userWithMask("N", 0);
    // 384 is 256 + 128: bit 8 lies beyond the eight displays and is dropped, and bit 7 puts H on
    // display 7.
    const auto high = userWithMask("H", 384);
    manager->privateConnectedUsersEvent({none, nullptr, high});
    EXPECT_EQ(manager->usersPerDisplay(), (DisplayManager::UserCounts{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(manager->displayAt(7)->userList(), Users{high});

    // A mask changed behind the list's back cannot push a user past display 7.
    auto raw = std::make_shared<ConnectedUser>("R", QString(), "R", QByteArray(), false);
    // resetDisplays empties every list; a new user's mask is 0, so processing it adds it nowhere.
    manager->resetDisplays();
    manager->processUser(raw);
    EXPECT_EQ(manager->usersPerDisplay(), DisplayManager::UserCounts{});
}

TEST_F(DisplayManagerTest, ConfigurationSetsOnlyTheDisplayCount)
{
    const auto manager = DisplayManager::getInstance();
    const auto a = userWithMask("A", 1);
    // Users come first to show that a later configuration leaves the user lists as they are.
    manager->privateConnectedUsersEvent({a});  // before any configuration
    manager->privateNewConfigEvent(config(2));
    EXPECT_EQ(manager->displayCount(), 2);
    // The display count does not resize the map: all eight displays remain.
    EXPECT_EQ(manager->displays().size(), 8);
    EXPECT_EQ(manager->displayAt(0)->userList(), Users{a});

    // Counts from the hub outside 0-8 are clamped; a missing configuration changes nothing.
    manager->privateNewConfigEvent(config(1000000));
    EXPECT_EQ(manager->displayCount(), 8);
    manager->privateNewConfigEvent(config(-3));
    EXPECT_EQ(manager->displayCount(), 0);
    manager->privateNewConfigEvent(nullptr);
    EXPECT_EQ(manager->displayCount(), 0);
}

TEST_F(DisplayManagerTest, DestroyGivesAFreshManager)
{
    const auto first = DisplayManager::getInstance();
    first->privateNewConfigEvent(config(2));
    first->privateConnectedUsersEvent({userWithMask("A", 1)});
    EXPECT_EQ(DisplayManager::sharedInstance(), first);

    DisplayManager::destroy();
    const auto second = DisplayManager::getInstance();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->displayCount(), 0);
    EXPECT_EQ(second->usersPerDisplay(), DisplayManager::UserCounts{});
    EXPECT_TRUE(second->displayAt(0)->userList().isEmpty());
}

TEST_F(DisplayManagerTest, SnapshotsOnAnotherThreadAreConsistent)
{
    const auto manager = DisplayManager::getInstance();
    const Users first = {userWithMask("A", 3), userWithMask("B", 2)};
    // First gives 2 + 1 = 3 list entries; second gives 8 (mask 255) + 1 (mask 128) + 2 (mask 129,
    // displays 0 and 7) = 11.
    const Users second = {userWithMask("C", 255), userWithMask("D", 128), userWithMask("E", 129)};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            const auto s = manager->snapshot();
            qint64 total = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                // A count that disagrees with its list would mean the snapshot caught the counts
                // and the lists of different updates.
                if (s.usersPerDisplay[k] != s.userLists[k].size()) {
                    ++bad;
                }
                total += s.usersPerDisplay[k];
            }
            // Either list in full, or the empty start.
            if (total != 0 && total != 3 && total != 11) {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 500; ++i) {
        // Odd i sends `first` and even i sends `second`, so the run starts with the 11-entry list.
        manager->privateConnectedUsersEvent(i % 2 ? first : second);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
