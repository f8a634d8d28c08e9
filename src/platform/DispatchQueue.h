#pragma once

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace platform {

// The main queue: the Qt main thread. Work posted here runs in the main event loop.
class MainQueue {
public:
    // Runs fn later on the main thread (also when called from the main thread).
    static void async(std::function<void()> fn);
    // Runs fn on the main thread and waits for it; runs it inline when already there.
    // Never call this from a thread the main thread is itself waiting for.
    static void sync(const std::function<void()>& fn);
    static bool isCurrent();
};

// A named serial queue: one worker thread with its own event loop, named after the label.
// Work submitted to it runs one piece at a time, in submission order.
//
// A queue ends once: its thread runs the work given to it before the end, then stops. Work given
// after the end is not run, and the log says so (for async once per queue, so that a storm of it
// does not flood the log).
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // The process-wide queue with this label, created on first use. It stays until the process
    // ends (to be found, and refuse work, after its end).
    static std::shared_ptr<SerialQueue> named(const QString& label);
    // Ends every named queue (and those named after this); returns when their threads have ended.
    // The application calls it as it terminates, while the application object and what the work
    // uses still exist; a program that never calls it has it done as the process exits.
    static void endNamed();

    const QString& label() const { return m_label; }
    void async(std::function<void()> fn);
    // Blocks until fn has run on the queue; runs it inline when called from the queue itself.
    // After the end (or when the thread ends before fn's turn) it returns without running fn.
    void sync(const std::function<void()>& fn);
    // Ends the queue: returns once the work given before has run and the thread has ended (at once
    // when called from the queue itself, whose thread ends when the work in hand is done).
    void end();
    // True once the queue takes no more work.
    bool hasEnded() const;
    bool isCurrent() const;
    QThread* thread() const { return m_thread.get(); }

private:
    class Thread;
    class Completion;

    void beginEnd();
    void waitForEnd();
    void threadEnded();

    QString m_label;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;  // lives on m_thread; receives the queued calls
    mutable std::mutex m_mutex;    // guards what follows, and orders each post against the end
    bool m_ended = false;
    bool m_asyncRefusalLogged = false;
    std::vector<std::weak_ptr<Completion>> m_waiters;  // the syncs given work (expired once it ran)
};

// The background global queue: a thread pool without ordering between submissions.
class GlobalQueue {
public:
    static void async(std::function<void()> fn);
};

}  // namespace platform
