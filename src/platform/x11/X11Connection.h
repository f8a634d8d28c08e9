#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace platform::x11 {

// One active RandR monitor of the screen.
struct Monitor {
    // The XID of the monitor's first output, or the monitor's name atom when it has none.
    quint32 id = 0;
    QRect geometry;  // on the root window, pixels
    bool primary = false;
    // Only when asked for the details: the first output's connector name and its EDID bytes.
    QString connector;
    QByteArray edid;
};

// One connection to the X server that DISPLAY names, and its default screen. A connection is used
// by one thread at a time.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connected, and no error has closed the connection since.
    bool isValid() const;
    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    int screenNumber() const { return m_screenNumber; }
    // The atom of a name; 0 (None) when onlyIfExists and the server has no such atom, or on error.
    quint32 atom(const char* name, bool onlyIfExists = false) const;

    // The calling thread's connection, opened on first use and again after the server went away;
    // null when no X server can be reached.
    static Connection* forCurrentThread();

    // Whether the server speaks RandR 1.5 (asked once).
    bool hasRandr15();
    // The active monitors without details, as listMonitors gives them, kept until the server
    // reports a RandR change, for two seconds at most. It reads this connection's events: use it
    // only on a connection whose events nothing else reads.
    const std::vector<Monitor>& monitors();
    // How long a monitor list is kept at most (2 s unless set).
    static void setMonitorsKeptFor(std::chrono::milliseconds interval);
    // Drops the kept monitors, so that the next call asks the server again.
    void forgetMonitors() { m_monitors.reset(); }

    // Asks the server (XInput 2) to report every movement of the pointer on this connection from
    // now on; false when it cannot (no XInput 2). Like monitors(), the reports are read among
    // this connection's events.
    bool watchPointerMotion();
    // Whether the pointer moved, or the monitors changed, since the previous call; reads the
    // events the connection holds. Always true when motion is not watched.
    bool takePointerMotion();
    // The connection's socket: readable when the server has sent something.
    int fileDescriptor() const;

private:
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
    std::optional<bool> m_randr15;
    quint8 m_randrFirstEvent = 0;
    std::optional<std::vector<Monitor>> m_monitors;
    std::chrono::steady_clock::time_point m_monitorsRead;
    quint8 m_inputOpcode = 0;  // XInput's major opcode once motion is watched
    bool m_pointerMoved = false;
};

// The active monitors of the screen, the primary one first, the others in the server's order.
// Empty when the server has none to tell (no RandR 1.5).
std::vector<Monitor> listMonitors(Connection& connection, bool withDetails);
// The monitor with this identifier; -1 or an unknown identifier gives the primary (or first) one.
// From the connection's kept monitors; an unknown identifier asks the server once more.
std::optional<Monitor> monitorForDisplay(Connection& connection, qint64 displayID);
// The pointer's position on the root window.
std::optional<QPoint> pointerPosition(Connection& connection);
// Whether a compositing manager runs: someone owns the selection _NET_WM_CM_S<screen>.
bool hasCompositingManager(Connection& connection);

}  // namespace platform::x11
