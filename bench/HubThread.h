#pragma once

// Shared by the benchmarks that talk to the tests' hostile TLS hub: the hub's side of the loopback
// connection on a thread of its own, so that its encryption and its sockets are not counted as the
// client's work (and the client's main thread cannot starve it).
#include "support/HostileHub.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace benchhub {

class HubThread {
public:
    HubThread()
    {
        m_thread.start();
        m_anchor->moveToThread(&m_thread);
        run([this] {
            m_hub = std::make_unique<testsupport::HostileHub>();
            m_listening = m_hub->listen();
        });
    }
    ~HubThread()
    {
        run([this] {
            m_hub.reset();
            m_anchor->deleteLater();
        });
        m_thread.quit();
        m_thread.wait();
    }
    HubThread(const HubThread&) = delete;
    HubThread& operator=(const HubThread&) = delete;

    // Runs fn on the hub's thread and waits for it.
    void run(const std::function<void()>& fn) { QMetaObject::invokeMethod(m_anchor, fn, Qt::BlockingQueuedConnection); }
    bool listening() const { return m_listening; }
    // Made on the hub's thread; touch it there (through run), apart from what joinTestHub reads.
    testsupport::HostileHub& hub() { return *m_hub; }

private:
    QThread m_thread;
    QObject* m_anchor = new QObject;
    std::unique_ptr<testsupport::HostileHub> m_hub;
    bool m_listening = false;
};

}  // namespace benchhub
