/*
 * Tests DelegateRegistry, the ordered list of stream delegates. Each test gets a fresh registry
 * from a fixture that sends log output to a recording consumer. Recorder delegates write
 * "<name>:<event>" into one shared journal, so a single list shows the order in which every
 * delegate heard every event. The cases cover duplicate objects, order kept on removal, methods a
 * delegate does not implement, file blocks, private-before-stream order, and fan-outs walking a
 * snapshot while handlers change the list. They also cover batch scopes, unowned entries and
 * registration from several threads.
 */
#include "hub/connection/DelegateRegistry.h"

#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Appends "<name>:<event>" for every event it implements to a shared journal.
class Recorder : public ClientDataStreamDelegate {
public:
    Recorder(QString name, std::shared_ptr<QStringList> journal) : m_name(std::move(name)), m_journal(std::move(journal)) {}

    void streamDidEnd(const QString& reason) override { note("streamDidEnd " + reason); }
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>&) override { note("privateNewConfigEvent"); }
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>&) override { note("streamNewConfigEvent"); }
    void streamHubResetEvent() override { note("streamHubResetEvent"); }

    // Optional hook that note runs after writing a streamDidEnd entry; tests use it to change the
    // registry in the middle of a fan-out.
    std::function<void()> onDidEnd;

protected:
    // Writes the journal entry first and only then runs onDidEnd, so a handler's changes to the
    // list always come after this delegate's own entry; e.g. "first:streamDidEnd end" is logged
    // before first's hook unregisters the others.
    void note(const QString& event)
    {
        m_journal->append(m_name + ":" + event);
        if (event.startsWith("streamDidEnd") && onDidEnd) {
            onDidEnd();
        }
    }

private:
    QString m_name;
    std::shared_ptr<QStringList> m_journal;
};

// Implements only streamDidEnd.
class EndOnly : public ClientDataStreamDelegate {
public:
    // Has no journal, so it shows up only through this count; the fan-out test uses it to check
    // that it is reached for streamDidEnd while the journal shows the recorders' order.
    void streamDidEnd(const QString&) override { ++ends; }
    int ends = 0;
};

class DelegateRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts and ends with the logger reset, and the recording consumer lets tests
        // count exact log lines.
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, true, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::setPrintHandler(std::make_shared<testsupport::RecordingHandler>());
        Message::registerConsumer(log);
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    // Every recorder shares the fixture's journal, which is what lets one list show the order
    // across delegates.
    std::shared_ptr<Recorder> recorder(const QString& name) { return std::make_shared<Recorder>(name, journal); }

    std::shared_ptr<testsupport::RecordingConsumer> log;
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    DelegateRegistry registry;
};

TEST_F(DelegateRegistryTest, RefusesSecondRegistrationOfOneObjectWithOneWarning)
{
    const auto a = recorder("a");
    const auto b = recorder("b");  // same class, distinct object: kept
    registry.registerDelegate(a);
    registry.registerDelegate(b, "second");
    // Registering the same object again is refused, while b, another Recorder object, was kept;
    // the warning line is expected exactly once.
    registry.registerDelegate(a);

    EXPECT_EQ(registry.consumers(), (DelegateRegistry::DelegateList{a, b}));
    EXPECT_EQ(log->lines().count("[Warn] ClientDataStream: Attempting to add a second instance of the same delegate"), 1);
    EXPECT_TRUE(log->lines().contains("[Debug] ClientDataStream: RegisterDelegate(): Registering second"));
    EXPECT_TRUE(log->lines().contains("[StackTrace] ClientDataStream.registerDelegate()"));
    EXPECT_TRUE(log->lines().contains("[StackTrace] ClientDataStream.checkForDelegate()"));
    EXPECT_TRUE(registry.checkForDelegate(a));

    // A null registration adds nothing: the count stays at 2.
    registry.registerDelegate(nullptr);
    EXPECT_EQ(registry.consumers().size(), 2u);
}

TEST_F(DelegateRegistryTest, UnregisterKeepsTheOrderOfTheRest)
{
    const auto a = recorder("a");
    const auto b = recorder("b");
    const auto c = recorder("c");
    for (const auto& d : {a, b, c}) {
        registry.registerDelegate(d);
    }
    // Unregistering an object that was never registered leaves the list untouched.
    registry.unregisterDelegate(recorder("stranger"));
    EXPECT_EQ(registry.consumers(), (DelegateRegistry::DelegateList{a, b, c}));
    registry.unregisterDelegate(b);
    EXPECT_EQ(registry.consumers(), (DelegateRegistry::DelegateList{a, c}));
    EXPECT_FALSE(registry.checkForDelegate(b));

    // setConsumers drops the repeated c and keeps its first place, so {c, a, c} becomes {c, a}.
    registry.setConsumers({c, a, c});
    EXPECT_EQ(registry.consumers(), (DelegateRegistry::DelegateList{c, a}));
}

TEST_F(DelegateRegistryTest, FanOutReachesOnlyImplementedMethodsInOrder)
{
    const auto endOnly = std::make_shared<EndOnly>();
    registry.registerDelegate(recorder("first"));
    registry.registerDelegate(endOnly);
    registry.registerDelegate(recorder("last"));

    // Recorder does not override streamLockStatusChangeEvent, so the second fan-out adds no
    // journal entries; entries follow registration order, first before last.
    registry.fanOut(&ClientDataStreamDelegate::streamHubResetEvent);
    registry.fanOut(&ClientDataStreamDelegate::streamLockStatusChangeEvent, true);
    registry.fanOut(&ClientDataStreamDelegate::streamDidEnd, QString("x"));

    EXPECT_EQ(*journal, (QStringList{"first:streamHubResetEvent", "last:streamHubResetEvent", "first:streamDidEnd x",
                                     "last:streamDidEnd x"}));
    EXPECT_EQ(endOnly->ends, 1);
}

// Records file blocks, or says it has nothing to do with them.
class BlockRecorder : public Recorder {
public:
    BlockRecorder(QString name, std::shared_ptr<QStringList> journal, bool handles)
        : Recorder(std::move(name), std::move(journal)), m_handles(handles)
    {
    }
    // Returns the flag given at construction, so one class can stand for both kinds of delegate.
    bool handlesFileBlocks() const override { return m_handles; }
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>&) override { note("streamFileBlockEvent"); }

private:
    bool m_handles;
};

// A block passes by the delegates that ignore blocks (owned or unowned, in or outside a batch);
// they still hear every other event.
TEST_F(DelegateRegistryTest, FileBlocksReachOnlyTheDelegatesThatHandleThem)
{
    const auto block = [&](const QString& name, bool handles) {
        return std::make_shared<BlockRecorder>(name, journal, handles);
    };
    const auto unownedSkip = block("unownedSkip", false);
    const auto unownedTake = block("unownedTake", true);
    registry.registerUnownedDelegate(unownedSkip);
    // The registry is the only owner of this temporary, so its entries below also show that an
    // owned delegate stays alive.
    registry.registerDelegate(block("ownedSkip", false));
    registry.registerUnownedDelegate(unownedTake);
    registry.registerDelegate(block("ownedTake", true));

    // Runs the same checks alone and inside a BatchScope held in an optional, which is destroyed
    // at the end of each pass, so the batch never spans both passes.
    for (const bool inBatch : {false, true}) {
        SCOPED_TRACE(inBatch ? "in a batch" : "alone");
        journal->clear();
        std::optional<DelegateRegistry::BatchScope> batch;
        if (inBatch) {
            batch.emplace();
        }
        // The block reaches only the two handling delegates, owned and unowned mixed in
        // registration order; the reset after it reaches all four.
        registry.fanOut(&ClientDataStreamDelegate::streamFileBlockEvent, std::shared_ptr<const FileBlock>());
        registry.fanOut(&ClientDataStreamDelegate::streamHubResetEvent);
        EXPECT_EQ(*journal, (QStringList{"unownedTake:streamFileBlockEvent", "ownedTake:streamFileBlockEvent",
                                         "unownedSkip:streamHubResetEvent", "ownedSkip:streamHubResetEvent",
                                         "unownedTake:streamHubResetEvent", "ownedTake:streamHubResetEvent"}));
    }
}

TEST_F(DelegateRegistryTest, PrivateEventReachesEveryDelegateBeforeTheStreamEvent)
{
    registry.registerDelegate(recorder("connection"));
    registry.registerDelegate(recorder("model"));
    registry.registerDelegate(recorder("ui"));
    // Every delegate gets the private event before any delegate gets the stream event, rather than
    // the two events being paired per delegate.
    registry.fanOutPrivateThenStream(&ClientDataStreamDelegate::privateNewConfigEvent,
                                     &ClientDataStreamDelegate::streamNewConfigEvent,
                                     std::shared_ptr<RoomConfiguration>());
    EXPECT_EQ(*journal, (QStringList{"connection:privateNewConfigEvent", "model:privateNewConfigEvent",
                                     "ui:privateNewConfigEvent", "connection:streamNewConfigEvent",
                                     "model:streamNewConfigEvent", "ui:streamNewConfigEvent"}));
}

TEST_F(DelegateRegistryTest, FanOutWalksTheSnapshotWhateverTheDelegatesDoToTheList)
{
    const auto first = recorder("first");
    const auto second = recorder("second");
    const auto third = recorder("third");
    const auto latecomer = recorder("latecomer");
    // Runs during first's streamDidEnd; second and third still hear the event because the walk
    // uses the list as it stood when it began, while latecomer does not, yet the list afterwards
    // is {first, latecomer}.
    first->onDidEnd = [&] {
        registry.unregisterDelegate(second);
        registry.unregisterDelegate(third);
        registry.registerDelegate(latecomer);
    };
    for (const auto& d : {first, second, third}) {
        registry.registerDelegate(d);
    }

    registry.fanOut(&ClientDataStreamDelegate::streamDidEnd, QString("end"));
    EXPECT_EQ(*journal, (QStringList{"first:streamDidEnd end", "second:streamDidEnd end", "third:streamDidEnd end"}));
    EXPECT_EQ(registry.consumers(), (DelegateRegistry::DelegateList{first, latecomer}));
}

// Within a batch the list is kept between fan-outs, yet every fan-out still starts from the list
// published last; a walk under way keeps its own list even when a nested fan-out takes the new
// one, and what the batch kept is let go when it ends.
TEST_F(DelegateRegistryTest, BatchFanOutsSeeEveryPublishedChangeAndLetGoAtTheEnd)
{
    auto first = recorder("first");
    auto second = recorder("second");
    const auto latecomer = recorder("latecomer");
    // Watches when second is freed without keeping it alive.
    const std::weak_ptr<Recorder> secondGone = second;
    registry.registerDelegate(first);
    registry.registerDelegate(second);
    {
        const DelegateRegistry::BatchScope batch;
        registry.fanOut(&ClientDataStreamDelegate::streamHubResetEvent);
        bool changed = false;
        // std::exchange makes the list change happen only on the first call. Trace: the nested
        // fan-out logs first and latecomer; then the outer walk goes on with second; the fan-out
        // at the end logs first and latecomer again.
        first->onDidEnd = [&] {
            if (std::exchange(changed, true)) {
                return;
            }
            registry.unregisterDelegate(second);
            registry.registerDelegate(latecomer);
            registry.fanOut(&ClientDataStreamDelegate::streamHubResetEvent);  // nested, on the new list
        };
        registry.fanOut(&ClientDataStreamDelegate::streamDidEnd, QString("end"));
        // Drops the test's own reference; what keeps second alive now is the list the batch
        // walked.
        second.reset();
        registry.fanOut(&ClientDataStreamDelegate::streamHubResetEvent);
        EXPECT_FALSE(secondGone.expired());  // still on a list the batch walked
    }
    EXPECT_TRUE(secondGone.expired());
    EXPECT_EQ(*journal, (QStringList{"first:streamHubResetEvent", "second:streamHubResetEvent", "first:streamDidEnd end",
                                     "first:streamHubResetEvent", "latecomer:streamHubResetEvent",
                                     "second:streamDidEnd end", "first:streamHubResetEvent",
                                     "latecomer:streamHubResetEvent"}));
}

// A connection that lists itself without owning itself and whose own handler drops the only
// other reference to it, as a connection's cleanup does.
class SelfListingConnection : public ClientDataStreamDelegate {
public:
    // The one owning reference outside the fan-out; the registry lists the object unowned, so
    // there is no ownership cycle through its own consumers.
    static std::shared_ptr<SelfListingConnection> instance;
    DelegateRegistry consumers;
    std::shared_ptr<QStringList> journal;

    void streamDidEnd(const QString&) override
    {
        journal->append("connection");
        // Drops the last owner while the object's own registry is being walked.
        instance.reset();  // cleanup: the single instance goes
    }
};
std::shared_ptr<SelfListingConnection> SelfListingConnection::instance;

TEST_F(DelegateRegistryTest, ConnectionDroppedByItsOwnHandlerStillLetsTheOthersHearTheEvent)
{
    auto connection = std::make_shared<SelfListingConnection>();
    connection->journal = journal;
    SelfListingConnection::instance = connection;
    connection->consumers.registerUnownedDelegate(connection);
    connection->consumers.registerDelegate(recorder("ui1"));
    connection->consumers.registerDelegate(recorder("ui2"));
    std::weak_ptr<SelfListingConnection> weak = connection;
    // From here the static instance is the connection's only owner.
    connection.reset();

    // The raiser holds the connection only as long as the call (the frame reader's reference).
    SelfListingConnection::instance->consumers.fanOut(&ClientDataStreamDelegate::streamDidEnd, QString("gone"));
    EXPECT_EQ(*journal, (QStringList{"connection", "ui1:streamDidEnd gone", "ui2:streamDidEnd gone"}));
    // The fan-out has finished and nothing holds the connection any longer.
    EXPECT_TRUE(weak.expired());
}

TEST_F(DelegateRegistryTest, UnownedEntryDoesNotKeepItsDelegateAlive)
{
    auto self = recorder("self");
    registry.registerUnownedDelegate(self);
    // A second unowned registration of the same object adds no entry.
    registry.registerUnownedDelegate(self);
    EXPECT_EQ(registry.consumers().size(), 1u);
    const ClientDataStreamDelegate* raw = self.get();
    // Once the only owner is gone, the unowned entry disappears from consumers and the raw pointer
    // is no longer found.
    self.reset();
    EXPECT_TRUE(registry.consumers().empty());
    EXPECT_FALSE(registry.checkForDelegate(raw));
}

TEST_F(DelegateRegistryTest, RegistrationsFromSeveralThreads)
{
    Message::setDebugSettings(false, 0, false, false, false);
    const auto shared = recorder("shared");
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> fanOuts{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each of the 8 threads registers 50 fresh EndOnly objects plus the shared recorder, and
        // walks the list, all at the same time.
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                registry.registerDelegate(std::make_shared<EndOnly>());
                registry.registerDelegate(shared);
                registry.forEach([&](ClientDataStreamDelegate&) { ++fanOuts; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto list = registry.consumers();
    // 8 × 50 = 400 distinct objects plus one entry for shared gives 401; every repeated
    // registration of shared was refused.
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kThreads * kEach + 1));
    EXPECT_EQ(std::count(list.begin(), list.end(), shared), 1);
    EXPECT_GT(fanOuts.load(), 0);
}

}  // namespace
