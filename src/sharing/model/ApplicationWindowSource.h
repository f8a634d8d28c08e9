#pragma once

#include "sharing/model/ApplicationWindow.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {
class WindowServer;
}

// What the application capture asks of the window system: the window list, icons, processes,
// the active program and pictures. The X11 one is the default; tests give scripted lists.
// Used by one thread at a time.
class ApplicationWindowSource {
public:
    virtual ~ApplicationWindowSource() = default;

    // Every managed window, front-most first.
    virtual WindowInfoList windowList() = 0;
    // The displays, when this source has its own (nothing: the X screen's monitors).
    virtual std::optional<QList<AttachedDisplay>> displays() { return std::nullopt; }
    // The program icon of a window; null when it has none.
    virtual QImage icon(qint64 window) = 0;
    // The executable of a process; empty when unknown.
    virtual QString executablePath(qint64 pid) = 0;
    // The process of the active window; 0 when none.
    virtual qint64 frontmostApplicationPID() = 0;
    // The picture of the window's area (root coordinates) without what covers it; null when none.
    virtual QImage windowPicture(qint64 window, const QRect& area) = 0;
    // The picture of a whole display; null when none.
    virtual QImage displayPicture(qint64 displayID) = 0;
    // Asks the window manager to bring the window forward.
    virtual bool activate(qint64 window) = 0;
    // Whether the window list or the watched window may have changed since the previous call
    // (this one cannot tell: always).
    virtual bool windowsChanged(qint64 /*watchedWindow*/) { return true; }
    // The areas (root coordinates) drawn on in the window's picture since the previous call;
    // nothing when unknown (this one cannot tell).
    virtual std::optional<std::vector<QRect>> windowDamage(qint64 /*window*/) { return std::nullopt; }
};

// The X server that DISPLAY names, over a connection of its own opened on first use (on the
// thread that uses the source). While it lives, window pictures are kept off screen.
class X11ApplicationWindowSource : public ApplicationWindowSource {
public:
    X11ApplicationWindowSource();
    ~X11ApplicationWindowSource() override;

    WindowInfoList windowList() override;
    QImage icon(qint64 window) override;
    QString executablePath(qint64 pid) override;
    qint64 frontmostApplicationPID() override;
    QImage windowPicture(qint64 window, const QRect& area) override;
    QImage displayPicture(qint64 displayID) override;
    bool activate(qint64 window) override;
    bool windowsChanged(qint64 watchedWindow) override;
    std::optional<std::vector<QRect>> windowDamage(qint64 window) override;

private:
    platform::x11::WindowServer* server();
    std::unique_ptr<platform::x11::WindowServer> m_server;
};
