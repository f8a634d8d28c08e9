#include "platform/DispatchQueue.h"

#include "logging/Message.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Under the thread sanitizer a hand-over to another thread is ordered by a lock it can see. Qt's
// event queue and thread pool order a post before its run, but their locks are invisible to the
// sanitizer, and so are the writes Qt makes as it queues the work (its event, the work itself).
// The poster holds this lock until the work is queued, and the work takes it before it reads
// anything, so everything the poster wrote, the queued work included, is seen to come first.
// Elsewhere the lock is left out: Qt's own locks do the ordering.
#if defined(__SANITIZE_THREAD__)
std::mutex g_handOver;
using PostGuard = std::lock_guard<std::mutex>;
PostGuard postGuard() { return PostGuard(g_handOver); }  // NOLINT: held for the post's scope
void awaitPost()
{
    const PostGuard guard(g_handOver);
}
#else
struct PostGuard {};
PostGuard postGuard() { return {}; }
void awaitPost() {}
#endif

void post(QObject* context, std::function<void()> fn)
{
    [[maybe_unused]] const auto guard = postGuard();
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)] {
            awaitPost();
            fn();
        },
        Qt::QueuedConnection);
}

// Runs fn on the context's thread and returns once it has run. The promise (which the sanitizer
// sees) orders what fn wrote before the return.
void postAndWait(QObject* context, const std::function<void()>& fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post(context, [&fn, done] {
        fn();
        done->set_value();
    });
    finished.wait();
}

}  // namespace

void MainQueue::async(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;  // no event loop to run it: the process is starting up or shutting down
    }
    post(app, std::move(fn));
}

void MainQueue::sync(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || isCurrent()) {
        fn();
        return;
    }
    postAndWait(app, fn);
}

bool MainQueue::isCurrent()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The queue's thread: its event loop runs the work; once the loop has stopped, the queue hears
// of it on the thread, before the thread counts as finished.
class SerialQueue::Thread : public QThread {
public:
    explicit Thread(SerialQueue* queue) : m_queue(queue) {}

protected:
    void run() override
    {
        exec();
        m_queue->threadEnded();
    }

private:
    SerialQueue* const m_queue;
};

// What a sync waits for: whether its work ran, told once, when the work has run, when the thread
// stops before the work's turn, or when the work goes unrun (Qt delivers no posted work once the
// application object has gone).
class SerialQueue::Completion {
public:
    ~Completion() { settle(false); }
    std::future<bool> future() { return m_promise.get_future(); }
    void settle(bool ran)
    {
        if (!m_settled.exchange(true)) {
            m_promise.set_value(ran);
        }
    }

private:
    std::promise<bool> m_promise;
    std::atomic<bool> m_settled{false};
};

SerialQueue::SerialQueue(const QString& label) : m_label(label), m_thread(std::make_unique<Thread>(this))
{
    m_thread->setObjectName(label);  // Qt names the OS thread after the object name
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    m_thread->quit();
    m_thread->wait();
    // What the thread wrote as it ended, under the lock, comes before the members go: taking the
    // lock once shows that order to the thread sanitizer too, which does not see the wait's.
    {
        const std::lock_guard lock(m_mutex);
    }
    // Its thread has ended: nothing runs on the context any more.
    delete m_context;
}

namespace {

// The named queues. Never destroyed: work on one queue may look up another, or post to it, until
// the process ends (as the routing is put back at quit, the volume watchers move to another device
// on theirs). Ended, they stay to be found; what is given to them then is refused.
struct NamedQueues {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<SerialQueue>> queues;
    bool ended = false;  // queues named after the end are made ended
};

NamedQueues& registry()
{
    static auto* const named = new NamedQueues;
    return *named;
}

NamedQueues& namedQueues()
{
    NamedQueues& named = registry();
    // The fallback for a program that never ends them itself: at exit, after the work in hand.
    static const struct Ending {
        ~Ending() { SerialQueue::endNamed(); }
    } ending;
    return named;
}

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::named(const QString& label)
{
    NamedQueues& named = namedQueues();
    std::lock_guard lock(named.mutex);
    auto& slot = named.queues[label];
    if (!slot) {
        slot = std::make_shared<SerialQueue>(label);
        if (named.ended) {
            slot->end();
        }
    }
    return slot;
}

void SerialQueue::endNamed()
{
    std::vector<std::shared_ptr<SerialQueue>> all;
    {
        NamedQueues& named = registry();
        std::lock_guard lock(named.mutex);
        named.ended = true;
        for (const auto& [label, queue] : named.queues) {
            all.push_back(queue);
        }
    }
    // All refuse new work first, then each runs what it was given: work on one queue that gives
    // work to another finds that one ended, whichever of the two comes first in the table.
    for (const auto& queue : all) {
        queue->beginEnd();
    }
    for (const auto& queue : all) {
        queue->waitForEnd();
    }
}

void SerialQueue::end()
{
    beginEnd();
    waitForEnd();
}

void SerialQueue::beginEnd()
{
    std::lock_guard lock(m_mutex);
    if (std::exchange(m_ended, true)) {
        return;
    }
    if (QCoreApplication::instance()) {
        // The last piece of work: everything given before runs first.
        post(m_context, [thread = m_thread.get()] { thread->quit(); });
    } else {
        // Without the application object Qt delivers no posted work (the fallback at exit): the
        // thread stops after the work in hand.
        m_thread->quit();
    }
}

void SerialQueue::waitForEnd()
{
    if (!isCurrent()) {
        m_thread->wait();
    }
}

bool SerialQueue::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void SerialQueue::threadEnded()
{
    std::vector<std::weak_ptr<Completion>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        waiting = std::exchange(m_waiters, {});
    }
    // Their work will never run (the thread stopped before its turn): the callers go on.
    for (const auto& weak : waiting) {
        if (const auto completion = weak.lock()) {
            completion->settle(false);
        }
    }
}

void SerialQueue::async(std::function<void()> fn)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) {
            post(m_context, std::move(fn));
            return;
        }
        first = !std::exchange(m_asyncRefusalLogged, true);
    }
    if (first) {
        Message::debug(2, QStringLiteral("SerialQueue"),
                       QStringLiteral("Work given to the queue %1 after its end is dropped (said once for this queue)")
                           .arg(m_label));
    }
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    // After the end the work is not run, not even here on the caller's thread: it was written for
    // the queue's thread, to run after everything given to the queue before it and never beside
    // other work of the queue. Here it could run beside another caller's and after work that was
    // dropped, on objects that belong to the ended thread; at exit the caller loses nothing by it.
    // The promise (which the thread sanitizer sees) orders what fn wrote before the return.
    auto completion = std::make_shared<Completion>();
    std::future<bool> ran = completion->future();
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) {
            std::erase_if(m_waiters, [](const std::weak_ptr<Completion>& weak) { return weak.expired(); });
            m_waiters.push_back(completion);
            post(m_context, [&fn, completion] {
                fn();
                completion->settle(true);
            });
        }
    }
    // The posted work holds it alone now: dropped unrun, it settles as it goes.
    completion.reset();
    if (!ran.get()) {
        Message::debug(2, QStringLiteral("SerialQueue"),
                       QStringLiteral("Work the caller waits for is not run: the queue %1 has ended; the caller "
                                      "goes on")
                           .arg(m_label));
    }
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread.get();
}

void GlobalQueue::async(std::function<void()> fn)
{
    [[maybe_unused]] const auto guard = postGuard();
    QThreadPool::globalInstance()->start([fn = std::move(fn)] {
        awaitPost();
        fn();
    });
}

}  // namespace platform
