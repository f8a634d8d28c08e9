// The reading thread hands its work to the main thread and the thread pool through the dispatch
// queues. Under the thread sanitizer these fail on a report when a task's hand-over is not seen
// to order the posting thread's writes before the run. The main thread takes the task without a
// wake-up of the posting thread's, as it does when it was woken already while the task was posted.
#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Runs `post` on a thread of its own and returns once it has posted, without a join or a lock
// between the two threads that the sanitizer could take for the hand-over itself.
void postFromAnotherThread(const std::function<void()>& post)
{
    // A wake-up of the main thread's own already waits: the posting thread's post writes none
    // (which the sanitizer would take for the hand-over).
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    std::atomic<bool> posted{false};
    std::thread thread([&] {
        post();
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    QCoreApplication::processEvents();
    thread.join();
}

}  // namespace

TEST(HandOver, ATaskSeesWhatThePostingThreadWrote)
{
    int written = 0;
    int seenOnMain = -1;
    postFromAnotherThread([&] {
        written = 42;
        platform::MainQueue::async([&] { seenOnMain = written; });
    });
    EXPECT_EQ(seenOnMain, 42);

    // A task the posting thread waits for: what the task wrote is the posting thread's to read.
    std::atomic<bool> done{false};
    int readAfterTheTask = -1;
    std::thread waiting([&] {
        written = 43;
        platform::MainQueue::sync([&] { seenOnMain = written + 1; });
        readAfterTheTask = seenOnMain;
        done.store(true, std::memory_order_relaxed);
    });
    while (!done.load(std::memory_order_relaxed)) {
        QCoreApplication::processEvents();
    }
    waiting.join();
    EXPECT_EQ(readAfterTheTask, 44);

    std::atomic<int> seenInPool{-1};
    postFromAnotherThread([&] {
        written = 45;
        platform::GlobalQueue::async([&] { seenInPool.store(written); });
    });
    while (seenInPool.load() < 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(seenInPool.load(), 45);
}
