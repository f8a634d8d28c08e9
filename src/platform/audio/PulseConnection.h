#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace platform::audio {

// The process's one connection to the sound server: a libpulse context on a
// pa_threaded_mainloop of its own. Requests are synchronous for their caller and bounded: a
// request that has not finished within the timeout is cancelled and counts as failed.
// Never call from the main loop's own thread (the server-event handler runs there).
class PulseConnection {
public:
    static std::shared_ptr<PulseConnection> shared();

    // The bound of every wait (connecting, each request); 2 s unless changed.
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects when not connected (again after a lost connection). False, with the reason in
    // error, when the server cannot be reached in time.
    bool ensureConnected(QString* error = nullptr);

    // Starts a request with start(context) under the main-loop lock and waits for it to finish.
    // The request's callbacks run on the main-loop thread with the lock held; their userdata must
    // live until request() returns. False when not connected, when start gives no operation, or
    // when the request was cancelled or timed out (error says which).
    bool request(const std::function<pa_operation*(pa_context*)>& start, QString* error = nullptr);

    // Server events (sinks, sources, server, modules changed), on the main-loop thread. Keep the
    // handler short and never make a request from it.
    using EventHandler = std::function<void()>;
    void setEventHandler(EventHandler handler);

    // The text of the context's last error.
    QString lastError() const;

private:
    static void onContextState(pa_context* context, void* userdata);
    static void onSubscription(pa_context* context, int type, unsigned int index, void* userdata);
    void disconnectLocked();

    std::mutex m_connectMutex;  // one connect attempt at a time
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    int m_stateSerial = 0;

    std::mutex m_handlerMutex;
    EventHandler m_handler;
};

}  // namespace platform::audio
