/*
 * Drives the process-wide PluginManager through privatePluginUIUpdatedEvent and checks the list
 * that plugins() returns, plus the lines a RecordingConsumer collects from Message. Each test
 * starts from a reset logger and a destroyed instance, so the manager a test inspects is the one
 * its own getInstance call creates. Together the tests fix these rules: identifier and name
 * together pick the entry; a match replaces the entry in its place and anything new is appended; a
 * null update is ignored; the list stops at kMaxPlugins with one warning per instance; and
 * getInstance and destroy may run concurrently.
 */
#include "logging/Message.h"
#include "plugins/PluginManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::RecordingConsumer;

namespace {

// Builds a fresh PluginUI whose info carries only the identifier and name, the two values matching
// goes by. A non-empty group argument adds one group with a single Button element and indicator
// count 2. That lets tests tell updates of the same plug-in apart by group name. An empty group
// leaves pluginGroups empty.
std::shared_ptr<PluginUI> pluginUI(const QString& id, const QString& name, const QString& group = {})
{
    QList<PluginUIElementGroup> groups;
    if (!group.isEmpty()) {
        groups.append(PluginUIElementGroup(group, {PluginUIElement(QStringLiteral("b1"), QStringLiteral("Button"),
                                                                   QStringLiteral("Press"), "aW1n", {})},
                                           "aWNvbg==", 2, QStringLiteral("desc")));
    }
    return std::make_shared<PluginUI>(PluginInfo(id, name, {}, {}, {}), groups);
}

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logger is reset and any leftover instance destroyed before the consumer registers.
        // That way counts such as the single instantiation line start from this test alone.
        testsupport::resetLoggerAndDefaults();
        PluginManager::destroy();
        consumer = std::make_shared<RecordingConsumer>();
        Message::registerConsumer(consumer);
    }
    void TearDown() override
    {
        // Destroying here means the next test's getInstance builds a new manager instead of
        // inheriting this test's entries.
        PluginManager::destroy();
        testsupport::resetLoggerAndDefaults();
    }

    std::shared_ptr<RecordingConsumer> consumer;
};

TEST_F(PluginManagerTest, SingleInstanceLogsCreationAndDestroy)
{
    // Switches on the debug settings under which the Debug and StackTrace lines checked below are
    // expected to reach the consumer.
    Message::setDebugSettings(true, 0, true, false, false);
    const auto first = PluginManager::getInstance();
    EXPECT_EQ(PluginManager::getInstance(), first);
    // Exactly one line: the second getInstance returned the existing object without instantiating
    // again.
    EXPECT_EQ(consumer->lines().count(QStringLiteral("[Debug] PluginManager: Instantiating PluginManager")), 1);

    first->privatePluginUIUpdatedEvent(pluginUI(QStringLiteral("p"), QStringLiteral("P")));
    EXPECT_TRUE(consumer->contains(QStringLiteral("[StackTrace] PluginManager.privatePLuginUIUpdatedEvent()")));

    PluginManager::destroy();
    EXPECT_TRUE(consumer->contains(QStringLiteral("[StackTrace] PluginManager.destroy()")));
    // After destroy, getInstance builds a new manager rather than handing back the old one. first
    // stays alive only through this test's shared_ptr.
    const auto second = PluginManager::getInstance();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->plugins().isEmpty());
    // A holder of the old instance keeps what it had.
    EXPECT_EQ(first->plugins().size(), 1);
}

TEST_F(PluginManagerTest, ReplacesInPlaceAndAppendsNewPlugins)
{
    const auto manager = PluginManager::getInstance();
    const auto a1 = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("g1"));
    const auto b = pluginUI(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("g"));
    const auto a2 = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("g2"));
    const auto aOtherName = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha 2"), QStringLiteral("g3"));
    const auto aNoGroup = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha"));

    manager->privatePluginUIUpdatedEvent(a1);
    manager->privatePluginUIUpdatedEvent(b);
    manager->privatePluginUIUpdatedEvent(a2);
    // Trace: a1 is appended at index 0 and b at index 1. a2 has a1's identifier and name, so it
    // takes index 0. The result is {a2, b}, not {b, a2}.
    EXPECT_EQ(manager->plugins(), (QList<std::shared_ptr<const PluginUI>>{a2, b}));

    // Same identifier, another name: another plug-in.
    manager->privatePluginUIUpdatedEvent(aOtherName);
    EXPECT_EQ(manager->plugins(), (QList<std::shared_ptr<const PluginUI>>{a2, b, aOtherName}));

    // An update without groups still replaces its entry.
    manager->privatePluginUIUpdatedEvent(aNoGroup);
    // aNoGroup replaces a2 at index 0 and not aOtherName, because its name "Alpha" matches a2's.
    EXPECT_EQ(manager->plugins(), (QList<std::shared_ptr<const PluginUI>>{aNoGroup, b, aOtherName}));
    EXPECT_TRUE(manager->plugins().front()->pluginGroups.isEmpty());
}

TEST_F(PluginManagerTest, MatchesTextsExactlyButCanonically)
{
    const auto manager = PluginManager::getInstance();
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    const auto first = pluginUI(QStringLiteral("id"), composed);
    const auto canonical = pluginUI(QStringLiteral("id"), decomposed);
    const auto otherCase = pluginUI(QStringLiteral("ID"), composed);
    const auto padded = pluginUI(QStringLiteral("id "), composed);
    manager->privatePluginUIUpdatedEvent(first);
    manager->privatePluginUIUpdatedEvent(canonical);
    manager->privatePluginUIUpdatedEvent(otherCase);
    manager->privatePluginUIUpdatedEvent(padded);
    // canonical's decomposed name normalises to first's composed one, so it replaces first at
    // index 0. "ID" differs only in case and "id " only by a trailing space, and each is appended
    // as a separate plug-in.
    EXPECT_EQ(manager->plugins(), (QList<std::shared_ptr<const PluginUI>>{canonical, otherCase, padded}));
}

TEST_F(PluginManagerTest, KeepsPluginsUpToTheLimitWithOneWarningPerConnection)
{
    // Debug settings under which the Warn line is expected to be recorded.
    Message::setDebugSettings(true, 1, false, false, false);
    const QString warning =
        QStringLiteral("[Warn] PluginManager: Plug-ins over the limit of %1 left out").arg(PluginManager::kMaxPlugins);
    const auto plugin = [](qsizetype n, const QString& group = QStringLiteral("g")) {
        return pluginUI(QStringLiteral("id-%1").arg(n), QStringLiteral("Plug-in %1").arg(n), group);
    };
    // Two rounds with destroy in between show that the warning is issued once per instance, not
    // once per process.
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        PluginManager::destroy();
        consumer->clear();
        const auto manager = PluginManager::getInstance();
        // kMaxPlugins + 50 distinct identifiers arrive. The first kMaxPlugins are kept in arrival
        // order, so the last kept is id-(kMaxPlugins - 1), and the 50 rejected ones yield a single
        // warning.
        for (qsizetype n = 0; n < PluginManager::kMaxPlugins + 50; ++n) {
            manager->privatePluginUIUpdatedEvent(plugin(n));
        }
        QList<std::shared_ptr<const PluginUI>> kept = manager->plugins();
        ASSERT_EQ(kept.size(), PluginManager::kMaxPlugins);
        EXPECT_EQ(kept.last()->pluginInfo.pluginId, QStringLiteral("id-%1").arg(PluginManager::kMaxPlugins - 1));
        EXPECT_EQ(consumer->lines().count(warning), 1);

        // A kept plug-in is still updated in place; one left out stays out, also when it moves.
        const auto updated = plugin(3, QStringLiteral("g2"));
        manager->privatePluginUIUpdatedEvent(updated);
        // plugin(kMaxPlugins + 1) brings a new group but is still rejected. It adds no second
        // warning.
        const auto over = plugin(PluginManager::kMaxPlugins + 1, QStringLiteral("g2"));
        manager->privatePluginUIUpdatedEvent(over);
        EXPECT_FALSE(manager->holds(over));
        // kept[3] mirrors the in-place replacement, so the whole list, order included, must match.
        kept[3] = updated;
        EXPECT_EQ(manager->plugins(), kept);
        EXPECT_EQ(consumer->lines().count(warning), 1);
    }
}

// holds matches by identifier and name, not by pointer. a1 still counts as held after a2 replaced
// it, while the same identifier under another name does not.
TEST_F(PluginManagerTest, AnUpdateKeepsThePlaceOfFirstArrivalWithTheNewestInterface)
{
    // The interface hears of an update after the model has merged it, and maybe a later one too:
    // the plug-in is held in its place with the newest interface.
    const auto manager = PluginManager::getInstance();
    const auto a1 = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("g1"));
    const auto b = pluginUI(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("g"));
    const auto a2 = pluginUI(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("g2"));
    manager->privatePluginUIUpdatedEvent(a1);
    manager->privatePluginUIUpdatedEvent(b);
    manager->privatePluginUIUpdatedEvent(a2);
    EXPECT_TRUE(manager->holds(a1));
    EXPECT_TRUE(manager->holds(b));
    EXPECT_EQ(manager->plugins(), (QList<std::shared_ptr<const PluginUI>>{a2, b}));
    EXPECT_FALSE(manager->holds(pluginUI(QStringLiteral("a"), QStringLiteral("Alpha 2"))));
}

TEST_F(PluginManagerTest, StoresAnyValueUnchanged)
{
    const auto manager = PluginManager::getInstance();
    // Empty identifier and name are accepted as an ordinary key. The returned PluginUI is mutable,
    // so the group's count can be forced negative before it is stored.
    auto ui = pluginUI(QString(), QString(), QStringLiteral("g"));
    ui->pluginGroups[0].indicatorCount = -5;
    manager->privatePluginUIUpdatedEvent(ui);
    // A null update changes nothing, so exactly one entry remains.
    manager->privatePluginUIUpdatedEvent(nullptr);
    ASSERT_EQ(manager->plugins().size(), 1);
    const auto& group = manager->plugins().front()->pluginGroups.front();
    EXPECT_EQ(group.indicatorCount, -5);
    EXPECT_EQ(group.groupImageData, QByteArray("aWNvbg=="));
    EXPECT_EQ(group.pluginUIElements.front().imageData, QByteArray("aW1n"));
    EXPECT_EQ(group.pluginUIElements.front().elementType, QStringLiteral("Button"));
}

TEST_F(PluginManagerTest, InstanceSlotIsSafeAcrossThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Each of the four threads destroys on every seventh iteration, offset by t: for t
                // = 0 that is i = 0, 7, 14 and so on. All other iterations update one of the keys
                // "0", "1" or "2" under name "n".
                if ((i + t) % 7 == 0) {
                    PluginManager::destroy();
                } else {
                    PluginManager::getInstance()->privatePluginUIUpdatedEvent(
                        pluginUI(QString::number(i % 3), QStringLiteral("n")));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Only three identifier/name pairs ever arrive, so whichever instance is current after the
    // joins holds at most three entries.
    EXPECT_LE(PluginManager::getInstance()->plugins().size(), 3);
}

}  // namespace
