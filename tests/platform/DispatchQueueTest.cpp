#include "platform/DispatchQueue.h"
#include "logging/Message.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a sync on a thread of the test's own: true once it has returned, false when it has not
// within the limit (the thread is then left waiting, and the queue must stay for it).
bool syncReturns(platform::SerialQueue& queue, const std::function<void()>& fn)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread caller([&queue, fn, returned] {
        queue.sync(fn);
        *returned = true;
    });
    if (!testsupport::waitUntil([&] { return returned->load(); }, 10s)) {
        caller.detach();
        return false;
    }
    caller.join();
    return true;
}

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

// Work given to a queue that has ended, or whose thread stopped before the work's turn, is not run:
// a sync returns instead of waiting for ever, and the log says so each time; an async is dropped,
// and the log says so once for the queue however many come.
TEST(SerialQueueTest, WorkGivenAfterTheEndIsNotRunAndTheLogSaysSo)
{
    struct Case {
        const char* name;
        // Ends the queue; `waiting` is a sync given meanwhile, which is never to run.
        std::function<void(platform::SerialQueue&, const std::function<void()>& waiting)> end;
    };
    const std::vector<Case> cases = {
        {"ended", [](platform::SerialQueue& queue, const std::function<void()>&) { queue.end(); }},
        {"its thread stopped with a sync waiting",
         [](platform::SerialQueue& queue, const std::function<void()>& waiting) {
             // The work in hand holds the thread while a sync queues behind it and the loop is told to
             // stop: the loop stops after the work in hand, before the sync's turn.
             std::atomic<bool> inHand{false};
             std::atomic<bool> release{false};
             queue.async([&] {
                 inHand = true;
                 while (!release) {
                     QThread::yieldCurrentThread();
                 }
             });
             ASSERT_TRUE(testsupport::waitUntil([&] { return inHand.load(); }));
             auto returned = std::make_shared<std::atomic<bool>>(false);
             std::thread caller([&queue, waiting, returned] {
                 queue.sync(waiting);
                 *returned = true;
             });
             queue.thread()->quit();
             release = true;
             ASSERT_TRUE(queue.thread()->wait(10000));
             if (testsupport::waitUntil([&] { return returned->load(); }, 10s)) {
                 caller.join();
             } else {
                 caller.detach();
                 ADD_FAILURE() << "a sync waiting as the thread stopped waits for ever";
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 0, false, false, false);
        const auto log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        // Left behind when a sync does not return: the waiting thread still holds it.
        auto* queue = new platform::SerialQueue(QStringLiteral("ended-queue"));
        std::atomic<int> ran{0};
        c.end(*queue, [&ran] { ++ran; });
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(queue->hasEnded());

        EXPECT_TRUE(syncReturns(*queue, [&ran] { ++ran; })) << "a sync after the end waits for ever";
        for (int i = 0; i < 3; ++i) {
            queue->async([&ran] { ++ran; });
        }
        EXPECT_EQ(ran, 0);
        const QString syncLine = QStringLiteral("[Warn] SerialQueue: Work the caller waits for is not run: the queue "
                                                "ended-queue has ended; the caller goes on");
        const QString asyncLine = QStringLiteral("[Warn] SerialQueue: Work given to the queue ended-queue after its "
                                                 "end is dropped (said once for this queue)");
        const int syncs = c.name == std::string("ended") ? 1 : 2;  // the one waiting at the end, too
        EXPECT_TRUE(testsupport::waitUntil([&] { return log->lines().count(syncLine) == syncs; }, 10s))
            << log->lines().join('\n').toStdString();
        EXPECT_EQ(log->lines().count(asyncLine), 1) << log->lines().join('\n').toStdString();
        Message::unregisterConsumer(log.get());
        if (!HasFailure()) {
            delete queue;
        }
    }
}

// The application's end: the named queues run the work given to them before (a large payload
// still being read finishes while what it uses is there), then none of their threads runs, and
// what is given to them afterwards (or to a queue first named afterwards) is not run. In a child
// process, whose queues end.
TEST(SerialQueueTest, TheEndOfTheNamedQueuesRunsTheWorkInHandThenNoThreadRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string failures;
            const auto check = [&failures](bool ok, const char* what) {
                if (!ok) {
                    failures += std::string(what) + "\n";
                }
            };
            const auto reading = platform::SerialQueue::named(QStringLiteral("reading"));
            const auto other = platform::SerialQueue::named(QStringLiteral("other"));
            std::atomic<bool> inHand{false};
            std::atomic<int> finished{0};
            // In hand when the end comes, and held until the end has begun.
            reading->async([&] {
                inHand = true;
                while (!reading->hasEnded()) {
                    QThread::yieldCurrentThread();
                }
                ++finished;
            });
            reading->async([&] { ++finished; });  // given before the end, behind the work in hand
            other->async([&] { ++finished; });
            while (!inHand) {
                QThread::yieldCurrentThread();
            }
            platform::SerialQueue::endNamed();
            check(finished == 3, "the work given before the end did not all run");
            for (const auto& queue : {reading, other, platform::SerialQueue::named(QStringLiteral("named-after"))}) {
                check(queue->hasEnded(), "a queue takes work after the end");
                check(queue->thread()->isFinished(), "a queue's thread runs after the end");
            }
            std::atomic<bool> ranAfter{false};
            reading->async([&] { ranAfter = true; });
            platform::SerialQueue::named(QStringLiteral("named-after"))->sync([&] { ranAfter = true; });
            check(!ranAfter, "work given after the end ran");
            std::fputs(failures.c_str(), stderr);
            std::exit(failures.empty() ? 0 : 1);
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
