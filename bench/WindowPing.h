#pragma once

// How long another program's GUI thread is held, measured from outside as a window manager
// measures it: a _NET_WM_PING client message to the program's window every few milliseconds,
// from a thread and an X connection of the probe's own. Qt answers each ping on its GUI thread (it
// sends the message back to the root window), so the longest wait for an answer is the longest
// time that thread did not turn its event loop, within a few milliseconds.
#include <xcb/xcb.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace benchping {

class WindowPing {
public:
    using Clock = std::chrono::steady_clock;

    WindowPing(const QString& display, quint32 window, std::chrono::milliseconds every = std::chrono::milliseconds(5))
        : m_window(window), m_every(every)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &m_screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < m_screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        m_root = screens.data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // Qt sends its answers to the root window, for those who listen for the root's own changes.
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    ~WindowPing()
    {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
    }
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool isValid() const { return m_running; }

    // Starts a new span: the longest wait from now on, pings still unanswered counting with their
    // age.
    void restart()
    {
        std::lock_guard lock(m_mutex);
        m_longest = 0;
        m_answers = 0;
        m_spanStart = Clock::now();
        m_longestAt = m_spanStart;
    }
    // The longest wait for an answer in the span so far, in milliseconds.
    double longest() const
    {
        std::lock_guard lock(m_mutex);
        double longest = m_longest;
        const auto now = Clock::now();
        for (const auto& [tag, sent] : m_waiting) {
            longest = std::max(longest, ms(now - std::max(sent, m_spanStart)));
        }
        return longest;
    }
    // When the longest wait of the span ended (the answer came), or the span's start.
    Clock::time_point longestEndedAt() const
    {
        std::lock_guard lock(m_mutex);
        return m_longestAt;
    }
    int answers() const
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    void run()
    {
        quint32 tag = 0;
        auto next = Clock::now();
        while (m_running) {
            if (Clock::now() >= next) {
                next += m_every;
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = m_window;
                event.type = m_protocols;
                event.data.data32[0] = m_ping;
                event.data.data32[1] = ++tag;
                event.data.data32[2] = m_window;
                {
                    std::lock_guard lock(m_mutex);
                    m_waiting[tag] = Clock::now();
                }
                xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                xcb_flush(m_connection);
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    if (message->type == m_protocols && message->data.data32[0] == m_ping) {
                        answered(message->data.data32[1]);
                    }
                }
                free(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void answered(quint32 tag)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_waiting.find(tag);
        if (found == m_waiting.end()) {
            return;
        }
        const auto now = Clock::now();
        const double wait = ms(now - std::max(found->second, m_spanStart));
        if (wait > m_longest) {
            m_longest = wait;
            m_longestAt = now;
        }
        ++m_answers;
        m_waiting.erase(found);
    }

    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    std::chrono::milliseconds m_every;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<quint32, Clock::time_point> m_waiting;
    Clock::time_point m_spanStart = Clock::now();
    double m_longest = 0;
    Clock::time_point m_longestAt = m_spanStart;
    int m_answers = 0;
};

// How long the X server itself keeps a client waiting: a round trip every few milliseconds from a
// thread and a connection of the probe's own; the longest since restart(). Beside a WindowPing, it
// tells the server's share of a hold from the program's.
class ServerRoundTrip {
public:
    using Clock = std::chrono::steady_clock;

    explicit ServerRoundTrip(const QString& display, std::chrono::milliseconds every = std::chrono::milliseconds(5))
        : m_every(every)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running) {
                const auto start = Clock::now();
                std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
                const double wait = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                {
                    std::lock_guard lock(m_mutex);
                    m_longest = std::max(m_longest, wait);
                }
                std::this_thread::sleep_for(m_every);
            }
        });
    }
    ~ServerRoundTrip()
    {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
    }
    ServerRoundTrip(const ServerRoundTrip&) = delete;
    ServerRoundTrip& operator=(const ServerRoundTrip&) = delete;

    void restart()
    {
        std::lock_guard lock(m_mutex);
        m_longest = 0;
    }
    double longest() const
    {
        std::lock_guard lock(m_mutex);
        return m_longest;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    std::chrono::milliseconds m_every;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    double m_longest = 0;
};

}  // namespace benchping
