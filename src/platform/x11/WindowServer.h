#pragma once

#include "platform/x11/ScreenGrabber.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {

// A window's rectangle in root coordinates. Values may carry fractions where a list comes from
// elsewhere than the X server; readers drop them.
struct WindowBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One client window as a window list reports it: a small record, so that what is done with
// lists can run without an X server. Optional values are those a window may lack.
struct WindowInfo {
    qint64 number = 0;                  // the client window's XID
    std::optional<QString> name;        // _NET_WM_NAME, else WM_NAME; none when it has neither
    qint64 layer = 0;                   // from _NET_WM_WINDOW_TYPE (normal 0, dock 20, menus 25, desktop -1)
    QString ownerName;                  // class of WM_CLASS, else the process's name
    qint64 ownerPID = 0;                // _NET_WM_PID, else the X-Resource client PID; 0 unknown
    bool onScreen = false;              // viewable, on the current desktop, not hidden
    std::optional<WindowBounds> bounds; // the client rectangle on the root window
    bool fullscreen = false;            // _NET_WM_STATE_FULLSCREEN
    bool skipTaskbar = false;           // _NET_WM_STATE_SKIP_TASKBAR
    bool dock = false;                  // _NET_WM_WINDOW_TYPE_DOCK
};

// Window titles and class names of other programs are cut to this many characters.
constexpr int kMaxWindowTextLength = 1024;
// The largest side of an icon taken from _NET_WM_ICON.
constexpr int kMaxIconSide = 512;

// The icon nearest `preferredSide` in a _NET_WM_ICON value (32-bit items: width, height, then
// width x height ARGB pixels, repeated). Null when the value is malformed: a side of 0 or above
// kMaxIconSide, or items left over or missing for the declared sizes.
QImage iconFromNetWmIcon(const quint32* items, std::size_t count, int preferredSide = 64);

// /proc/<pid>/exe and /proc/<pid>/comm; empty when unknown.
QString executablePathOfProcess(qint64 pid);
QString nameOfProcess(qint64 pid);

// Asks the window manager to raise and activate the window (_NET_RESTACK_WINDOW and
// _NET_ACTIVE_WINDOW as a pager, source 2).
bool activateWindow(Connection& connection, qint64 window);

// The windows of the X screen, read through EWMH over a connection of its own (the one of its
// screen grabber), and pictures of them. Used by one thread at a time.
class WindowServer {
public:
    enum class ListOption { All = 0, OnScreenOnly = 1 };

    WindowServer();
    ~WindowServer();
    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;

    bool isValid() const;
    Connection& connection() { return m_grabber.connection(); }

    // The managed client windows, front-most first (_NET_CLIENT_LIST_STACKING read from the top,
    // in the server's stacking order of their frames);
    // with OnScreenOnly, those on screen. All requests go out before the first reply is read.
    std::vector<WindowInfo> windowList(ListOption option = ListOption::All);
    // The window's _NET_WM_ICON nearest 64 pixels; null when it has none or a malformed one.
    QImage icon(qint64 window);
    // _NET_ACTIVE_WINDOW and its process; 0 when none.
    qint64 activeWindow();
    qint64 activeWindowPID();
    // Asks the window manager to activate the window (a pager's request).
    bool activate(qint64 window);

    // Keeps the pictures of top-level windows off screen (automatic redirection) while the
    // server lives. False without the Composite extension.
    bool redirectWindows();
    // The picture of the client rectangle `area` (root coordinates) of the window: cut from its
    // top-level's own pixmap, so windows covering it do not show. Without Composite, the root
    // window's rectangle. Null when it cannot be read.
    QImage windowPicture(qint64 window, const QRect& area);
    QImage displayPicture(qint64 displayID) { return m_grabber.grabDisplay(displayID); }

    // Whether the window list, or the place, size or state of `watchedWindow`, may have changed
    // since the previous call: true on the first call, for another watched window, and after the
    // server reported a window made, destroyed, mapped, moved or restacked, or a property of the
    // root window or the watched one changed. True on every call when that cannot be followed.
    bool windowsChanged(qint64 watchedWindow);
    // The areas (root coordinates) drawn on in the window's picture since the previous call for
    // it (DAMAGE on its top-level), possibly more. Nothing on the first call for a window, or when
    // the server cannot tell: the caller then reads the whole picture.
    std::optional<std::vector<QRect>> takeWindowDamage(qint64 window);

private:
    // The window's ancestor that is a child of the root (the manager's frame), or None.
    uint32_t topLevelOf(qint64 window);
    // Puts the clients (bottom first) in the server's stacking order of their top-level windows.
    void orderByStacking(std::vector<uint32_t>& clients);

    struct Private;
    ScreenGrabber m_grabber;
    std::unique_ptr<Private> d;
};

}  // namespace platform::x11
