#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <map>

namespace platform {

void MainQueue::async(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;  // no event loop to run it: the process is starting up or shutting down
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void MainQueue::sync(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || isCurrent()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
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
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(m_context, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread.get();
}

void GlobalQueue::async(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

}  // namespace platform
