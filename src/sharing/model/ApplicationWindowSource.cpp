/*
 * Forwards each ApplicationWindowSource request to an X11 WindowServer, created on the first call
 * that needs it and kept for the source's lifetime. When the server is not valid, each forwarding
 * method returns an empty answer: an empty list, a null image, 0, false or no damage.
 * windowsChanged instead reports true, so callers read the window list again.
 */
#include "sharing/model/ApplicationWindowSource.h"

#include "platform/x11/WindowServer.h"

X11ApplicationWindowSource::X11ApplicationWindowSource() = default;

// Defined here, where WindowServer is a complete type, as unique_ptr's deleter requires.
X11ApplicationWindowSource::~X11ApplicationWindowSource() = default;

platform::x11::WindowServer* X11ApplicationWindowSource::server()
{
    // Created once. A server that is not valid is kept and never retried, so every later call gets
    // nullptr.
    if (!m_server) {
        m_server = std::make_unique<platform::x11::WindowServer>();
    }
    return m_server->isValid() ? m_server.get() : nullptr;
}

WindowInfoList X11ApplicationWindowSource::windowList()
{
    auto* s = server();
    return s ? s->windowList() : WindowInfoList();
}

QImage X11ApplicationWindowSource::icon(qint64 window)
{
    auto* s = server();
    return s ? s->icon(window) : QImage();
}

QString X11ApplicationWindowSource::executablePath(qint64 pid)
{
    // Looks the process up directly, without the server connection, so it still answers when the
    // server is not valid.
    return platform::x11::executablePathOfProcess(pid);
}

qint64 X11ApplicationWindowSource::frontmostApplicationPID()
{
    auto* s = server();
    return s ? s->activeWindowPID() : 0;
}

QImage X11ApplicationWindowSource::windowPicture(qint64 window, const QRect& area)
{
    auto* s = server();
    return s ? s->windowPicture(window, area) : QImage();
}

QImage X11ApplicationWindowSource::displayPicture(qint64 displayID)
{
    auto* s = server();
    return s ? s->displayPicture(displayID) : QImage();
}

bool X11ApplicationWindowSource::activate(qint64 window)
{
    auto* s = server();
    return s && s->activate(window);
}

bool X11ApplicationWindowSource::windowsChanged(qint64 watchedWindow)
{
    auto* s = server();
    // With no server, the window list is reported as possibly changed.
    return !s || s->windowsChanged(watchedWindow);
}

std::optional<std::vector<QRect>> X11ApplicationWindowSource::windowDamage(qint64 window)
{
    auto* s = server();
    return s ? s->takeWindowDamage(window) : std::nullopt;
}
