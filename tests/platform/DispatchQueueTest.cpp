#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

TEST(SerialQueueTest, RunsInOrderOnItsOwnNamedThread)
{
    auto queue = platform::SerialQueue::named("com.zorvo.screensharing");
    EXPECT_EQ(queue, platform::SerialQueue::named("com.zorvo.screensharing"));
    EXPECT_NE(queue, platform::SerialQueue::named("hotkey_queue"));

    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> sameThread{true};
    QThread* first = nullptr;
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            std::lock_guard lock(mutex);
            if (!first) {
                first = QThread::currentThread();
            }
            sameThread = sameThread && QThread::currentThread() == first;
            order.push_back(i);
        });
    }
    QString threadName;
    bool onQueue = false;
    queue->sync([&] {
        threadName = QThread::currentThread()->objectName();
        onQueue = queue->isCurrent();
        // A sync from the queue onto itself runs inline instead of deadlocking.
        queue->sync([&] { onQueue = onQueue && queue->isCurrent(); });
    });
    EXPECT_EQ(threadName, "com.zorvo.screensharing");
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(sameThread);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(queue->isCurrent());
}

// Work on a named queue may look queues up while the process ends (the volume watchers do, as the
// routing is put back at quit): the end waits for that work, and the process exits cleanly. Run in
// a child process, which ends while its work goes on.
TEST(SerialQueueTest, WorkThatLooksQueuesUpAsTheProcessEndsLetsItEndCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kIdle = 32;
            const auto idle = [](int n) { return platform::SerialQueue::named(QStringLiteral("idle-%1").arg(n)); };
            for (int n = 0; n < kIdle; ++n) {
                idle(n);
            }
            std::atomic<bool> started{false};
            // Its label sorts before the others': a table of queues ended in key order, from the
            // last, would end the idle queues while this one still looks them up.
            platform::SerialQueue::named(QStringLiteral("a-queue-looking-up"))->async([&started, idle] {
                started = true;
                for (int round = 0; round < 5000; ++round) {
                    for (int n = 0; n < kIdle; ++n) {
                        idle(n);
                    }
                }
            });
            while (!started) {
                QThread::yieldCurrentThread();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MainQueueTest, AsyncFromWorkerRunsOnMainThread)
{
    auto queue = platform::SerialQueue::named("hotkey_queue");
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    queue->async([&] {
        platform::MainQueue::async([&] {
            onMain = platform::MainQueue::isCurrent();
            ran = true;
        });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);

    // sync from a worker waits for the main thread; sync on the main thread runs inline.
    bool syncRan = false;
    platform::MainQueue::sync([&] { syncRan = true; });
    EXPECT_TRUE(syncRan);
}

TEST(GlobalQueueTest, RunsWork)
{
    std::atomic<int> count{0};
    for (int i = 0; i < 10; ++i) {
        platform::GlobalQueue::async([&] { ++count; });
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return count.load() == 10; }));
}

TEST(UserDefaultsTest, TypedReadsAndRedirection)
{
    testsupport::resetLoggerAndDefaults();
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_TRUE(defaults.storageLocation().startsWith(testsupport::scratchDir()));
    EXPECT_FALSE(defaults.contains("DebugLevel"));
    EXPECT_EQ(defaults.integerForKey("DebugLevel"), 0);
    EXPECT_FALSE(defaults.boolForKey("EnableDebugging"));
    EXPECT_EQ(defaults.stringForKey("DisplayName"), QString());

    defaults.setValue("DebugLevel", -1);
    defaults.setValue("EnableDebugging", true);
    defaults.setValue("DisplayName", "Ann <B>");
    defaults.setValue("ProfilePicture", QByteArray("\x00\x01\xff", 3));
    defaults.synchronize();
    EXPECT_EQ(defaults.integerForKey("DebugLevel"), -1);
    EXPECT_TRUE(defaults.boolForKey("EnableDebugging"));
    EXPECT_EQ(defaults.stringForKey("DisplayName"), "Ann <B>");
    EXPECT_EQ(defaults.dataForKey("ProfilePicture"), QByteArray("\x00\x01\xff", 3));

    // Values typed into the file by hand.
    defaults.setValue("A", "YES");
    defaults.setValue("B", "0");
    defaults.setValue("C", "1e300");
    EXPECT_TRUE(defaults.boolForKey("A"));
    EXPECT_FALSE(defaults.boolForKey("B"));
    EXPECT_EQ(defaults.integerForKey("C"), 0);
    defaults.removeObjectForKey("A");
    EXPECT_FALSE(defaults.contains("A"));
}

}  // namespace
