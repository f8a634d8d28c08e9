/*
 * Keeps one process-wide connection to the sound server on a threaded main loop and turns its
 * asynchronous operations into blocking calls bounded by a shared timeout. ensureConnected starts
 * the loop once, replaces a context that is not ready, and waits for readiness through a serial
 * that the state callback bumps. It then subscribes to sink, source, server and module events, all
 * of which go to the one event handler. request starts an operation under the loop lock, waits on
 * a Waiter until it leaves the running state, and cancels it on timeout.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <atomic>

namespace platform::audio {

namespace {

// In milliseconds and shared by all connections. It applies separately to the connect wait and to
// each request wait, so a request that must connect first can block for about 2 s plus 2 s.
std::atomic<long long> g_timeoutMs{2000};

// Wakes the requester when its operation has finished or was cancelled.
struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;

    // Runs on the loop thread. Done and cancelled both end the wait, and the requester tells them
    // apart by reading the state again.
    static void onState(pa_operation* operation, void* userdata)
    {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            return;
        }
        auto* self = static_cast<Waiter*>(userdata);
        std::lock_guard lock(self->mutex);
        self->finished = true;
        self->changed.notify_all();
    }
};

}  // namespace

std::shared_ptr<PulseConnection> PulseConnection::shared()
{
    // Never destroyed: worker threads may still make requests while the process exits.
    static const auto* instance = new std::shared_ptr<PulseConnection>(std::make_shared<PulseConnection>());
    return *instance;
}

void PulseConnection::setTimeout(std::chrono::milliseconds timeout)
{
    // Takes effect for waits that start afterwards; callable from any thread.
    g_timeoutMs.store(timeout.count());
}

std::chrono::milliseconds PulseConnection::timeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection()
{
    // Nothing was started if the loop was never created.
    if (!m_loop) {
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    disconnectLocked();
    pa_threaded_mainloop_unlock(m_loop);
    // Stopped only after unlocking and after the context and its callbacks are gone.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::disconnectLocked()
{
    if (m_context) {
        // The callbacks are cleared before the context is released so neither can reach this
        // object afterwards. The caller must hold the loop lock.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void PulseConnection::onContextState(pa_context*, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    std::lock_guard lock(self->m_stateMutex);
    // A counter rather than the state itself, so a waiter that read the state earlier still
    // notices every change.
    ++self->m_stateSerial;
    self->m_stateChanged.notify_all();
}

void PulseConnection::onSubscription(pa_context*, int, unsigned int, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    EventHandler handler;
    {
        std::lock_guard lock(self->m_handlerMutex);
        // Copied under its mutex and called outside it, so the handler may call setEventHandler.
        // Event type and index are ignored, so any subscribed event triggers the handler.
        handler = self->m_handler;
    }
    if (handler) {
        handler();
    }
}

void PulseConnection::setEventHandler(EventHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

bool PulseConnection::ensureConnected(QString* error)
{
    // Serialises connection attempts: a second caller waits here and then finds the context ready.
    std::lock_guard connectLock(m_connectMutex);
    if (!m_loop) {
        m_loop = pa_threaded_mainloop_new();
        // A loop that failed to start is freed, so the next call tries again.
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            if (m_loop) {
                pa_threaded_mainloop_free(m_loop);
                m_loop = nullptr;
            }
            if (error) {
                *error = QStringLiteral("Cannot start the sound-server main loop");
            }
            return false;
        }
    }

    pa_threaded_mainloop_lock(m_loop);
    // The fast path every request takes once connected.
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }
    // A context that failed or is still connecting is thrown away and replaced.
    disconnectLocked();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Zorvo Plexa");
    if (!m_context) {
        pa_threaded_mainloop_unlock(m_loop);
        if (error) {
            *error = QStringLiteral("Cannot create a sound-server context");
        }
        return false;
    }
    pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
    // A lambda converts the typed event argument to the int that onSubscription takes.
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
            onSubscription(c, static_cast<int>(type), index, userdata);
        },
        this);
    int serial = 0;
    {
        std::lock_guard lock(m_stateMutex);
        // Read before connecting, so a state change that happens before the wait starts is still
        // seen.
        serial = m_stateSerial;
    }
    // With PA_CONTEXT_NOAUTOSPAWN an absent server is reported, not started.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        disconnectLocked();
        pa_threaded_mainloop_unlock(m_loop);
        if (error) {
            *error = reason;
        }
        return false;
    }
    pa_threaded_mainloop_unlock(m_loop);

    const auto deadline = std::chrono::steady_clock::now() + timeout();
    pa_context_state_t state = PA_CONTEXT_CONNECTING;
    for (;;) {
        pa_threaded_mainloop_lock(m_loop);
        state = pa_context_get_state(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        // Leaves on ready, or on a failed or terminated context.
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
            break;
        }
        std::unique_lock lock(m_stateMutex);
        // A false result means the deadline passed with no further state change.
        if (!m_stateChanged.wait_until(lock, deadline, [&] { return m_stateSerial != serial; })) {
            break;
        }
        serial = m_stateSerial;
    }

    pa_threaded_mainloop_lock(m_loop);
    if (state != PA_CONTEXT_READY) {
        // A state that is still good here means the deadline passed while connecting.
        const QString reason = PA_CONTEXT_IS_GOOD(state)
                                   ? QStringLiteral("Timed out connecting to the sound server")
                                   : QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        disconnectLocked();
        pa_threaded_mainloop_unlock(m_loop);
        if (error) {
            *error = reason;
        }
        return false;
    }
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                          | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_MODULE);
    // Not waited for; a failed subscription leaves the connection usable but without events.
    if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return true;
}

bool PulseConnection::request(const std::function<pa_operation*(pa_context*)>& start, QString* error)
{
    if (!ensureConnected(error)) {
        return false;
    }
    Waiter waiter;
    pa_threaded_mainloop_lock(m_loop);
    // start runs under the loop lock with a ready context and must return its operation or
    // nullptr.
    pa_operation* op = (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) ? start(m_context) : nullptr;
    if (!op) {
        const QString reason = m_context ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))
                                         : QStringLiteral("Not connected to the sound server");
        pa_threaded_mainloop_unlock(m_loop);
        if (error) {
            *error = reason;
        }
        return false;
    }
    // The waiter lives in this stack frame; its callback is removed below, under the loop lock,
    // before the frame ends.
    pa_operation_set_state_callback(op, &Waiter::onState, &waiter);
    pa_threaded_mainloop_unlock(m_loop);

    {
        std::unique_lock lock(waiter.mutex);
        // The wait's result is ignored; the state read below decides the outcome.
        waiter.changed.wait_for(lock, timeout(), [&] { return waiter.finished; });
    }

    // Under the lock no callback can be running: after the cancel none will run again.
    pa_threaded_mainloop_lock(m_loop);
    const pa_operation_state_t state = pa_operation_get_state(op);
    if (state == PA_OPERATION_RUNNING) {
        // An operation still running after the timeout is cancelled, so its callbacks never fire
        // after this returns.
        pa_operation_cancel(op);
    }
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(m_loop);
    if (state != PA_OPERATION_DONE && error) {
        *error = state == PA_OPERATION_RUNNING ? QStringLiteral("The sound server did not answer in time")
                                               : QStringLiteral("The sound-server request was cancelled");
    }
    return state == PA_OPERATION_DONE;
}

QString PulseConnection::lastError() const
{
    if (!m_loop) {
        return QString();
    }
    pa_threaded_mainloop_lock(m_loop);
    // The error code of the current context, or empty when there is no loop or context.
    const QString text = m_context ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context))) : QString();
    pa_threaded_mainloop_unlock(m_loop);
    return text;
}

}  // namespace platform::audio
