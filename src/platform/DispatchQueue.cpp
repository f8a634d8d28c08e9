#include "platform/DispatchQueue.h"

#include "platform/ThreadAnnotations.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <map>

namespace platform {

namespace {

// One queue's ordering for the thread sanitizer: a post happens before every run that follows it.
char g_mainQueueOrder;
char g_globalQueueOrder;

void post(QObject* context, void* order, std::function<void()> fn)
{
    ZP_HAPPENS_BEFORE(order);
    QMetaObject::invokeMethod(
        context,
        [order, fn = std::move(fn)] {
            ZP_HAPPENS_AFTER(order);
            fn();
        },
        Qt::QueuedConnection);
}

void postAndWait(QObject* context, const std::function<void()>& fn)
{
    ZP_HAPPENS_BEFORE(&fn);
    QMetaObject::invokeMethod(
        context,
        [&fn] {
            ZP_HAPPENS_AFTER(&fn);
            fn();
            ZP_HAPPENS_BEFORE(&fn);
        },
        Qt::BlockingQueuedConnection);
    ZP_HAPPENS_AFTER(&fn);
}

}  // namespace

void MainQueue::async(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;  // no event loop to run it: the process is starting up or shutting down
    }
    post(app, &g_mainQueueOrder, std::move(fn));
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
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    // The finished signal deletes the context on its own thread as the loop ends.
    m_thread->quit();
    m_thread->wait();
}

std::shared_ptr<SerialQueue> SerialQueue::named(const QString& label)
{
    static std::mutex mutex;
    static std::map<QString, std::shared_ptr<SerialQueue>> queues;
    std::lock_guard lock(mutex);
    auto& slot = queues[label];
    if (!slot) {
        slot = std::make_shared<SerialQueue>(label);
    }
    return slot;
}

void SerialQueue::async(std::function<void()> fn)
{
    post(m_context, this, std::move(fn));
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
    ZP_HAPPENS_BEFORE(&g_globalQueueOrder);
    QThreadPool::globalInstance()->start([fn = std::move(fn)] {
        ZP_HAPPENS_AFTER(&g_globalQueueOrder);
        fn();
    });
}

}  // namespace platform
