#pragma once

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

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
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // The process-wide queue with this label, created on first use. It stays until the process
    // ends; its thread ends at exit, after the work in hand.
    static std::shared_ptr<SerialQueue> named(const QString& label);

    const QString& label() const { return m_label; }
    void async(std::function<void()> fn);
    // Blocks until fn has run on the queue; runs it inline when called from the queue itself.
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;
    QThread* thread() const { return m_thread.get(); }

private:
    QString m_label;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;  // lives on m_thread; receives the queued calls
};

// The background global queue: a thread pool without ordering between submissions.
class GlobalQueue {
public:
    static void async(std::function<void()> fn);
};

}  // namespace platform
