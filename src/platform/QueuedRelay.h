#pragma once

#include "platform/ThreadAnnotations.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace platform {

// Hands calls from any thread to a QObject on the object's own thread, queued, for as long as the
// object lives. Objects that are not QObjects (log consumers, connection delegates) hold one to
// reach a view or a bridge safely:
//
//     relay.post([line](DebugViewController& view) { view.appendLine(line); });
//
// The target calls detach() first thing in its destructor: detach waits for a call being handed
// over, and no call is posted after it. Calls already queued to a deleted object are dropped by Qt.
template <typename Target>
class QueuedRelay {
public:
    explicit QueuedRelay(Target* target) : m_target(target) {}
    QueuedRelay(const QueuedRelay&) = delete;
    QueuedRelay& operator=(const QueuedRelay&) = delete;

    // Runs fn(target) later on the target's thread; nothing once detached.
    template <typename Fn>
    void post(Fn&& fn)
    {
        std::lock_guard lock(m_mutex);
        if (!m_target) {
            return;
        }
        Target* target = m_target;
        ZP_HAPPENS_BEFORE(this);
        QMetaObject::invokeMethod(
            target,
            [this, target, fn = std::forward<Fn>(fn)]() mutable {
                ZP_HAPPENS_AFTER(this);
                fn(*target);
            },
            Qt::QueuedConnection);
    }

    // The same, only when heard(target) holds at the time of the call (asked under the lock, so
    // the target is alive): lets a relay skip queuing what nobody would hear.
    template <typename Heard, typename Fn>
    void postIf(Heard&& heard, Fn&& fn)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_target || !heard(*m_target)) {
                return;
            }
        }
        post(std::forward<Fn>(fn));
    }

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    Target* m_target;
};

}  // namespace platform
