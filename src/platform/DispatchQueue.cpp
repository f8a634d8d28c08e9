#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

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

SerialQueue::SerialQueue(const QString& label) : m_label(label), m_thread(std::make_unique<QThread>())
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
    // Its thread has ended: nothing runs on the context any more.
    delete m_context;
}

namespace {

// The named queues. Never destroyed: work on one queue may look up another, or post to it, until
// the process ends (as the routing is put back at quit, the volume watchers move to another device
// on theirs). At exit their threads end, each after the work in hand, while the queues stay to be
// found; what is posted to them then is never run.
struct NamedQueues {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<SerialQueue>> queues;
};

NamedQueues& namedQueues()
{
    static auto* const registry = new NamedQueues;
    static const struct Ending {
        ~Ending()
        {
            std::vector<std::shared_ptr<SerialQueue>> all;
            {
                std::lock_guard lock(registry->mutex);
                for (const auto& [label, queue] : registry->queues) {
                    all.push_back(queue);
                }
            }
            for (const auto& queue : all) {
                queue->thread()->quit();
            }
            for (const auto& queue : all) {
                queue->thread()->wait();
            }
        }
    } ending;
    return *registry;
}

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::named(const QString& label)
{
    NamedQueues& named = namedQueues();
    std::lock_guard lock(named.mutex);
    auto& slot = named.queues[label];
    if (!slot) {
        slot = std::make_shared<SerialQueue>(label);
    }
    return slot;
}

void SerialQueue::async(std::function<void()> fn)
{
    post(m_context, std::move(fn));
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    postAndWait(m_context, fn);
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
