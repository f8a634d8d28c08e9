/*
 * Answers the annotation windows' questions about the desktop from replaceable sources, each held
 * in a function-local static that its setter overwrites. Each query calls its source when one is
 * set and otherwise falls back: -1 for the presented display, nothing for the window area, -1 for
 * a screen's number, and a direct X11 query for the compositing manager. targetScreen builds the
 * placement screens and lets AnnotationPlacement pick the one for the presented display.
 */
#include "annotation/ui/AnnotationDesktop.h"

#include "platform/x11/ApplicationWindows.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <memory>

namespace AnnotationDesktop {

namespace {

// Main thread only, like the windows that ask.
std::function<qint64()>& sharingSource()
{
    static std::function<qint64()> source;
    return source;
}

std::function<qint64(const QScreen*)>& numberResolver()
{
    static std::function<qint64(const QScreen*)> resolver;
    return resolver;
}

std::function<std::optional<QRect>()>& windowAreaSource()
{
    static std::function<std::optional<QRect>()> source;
    return source;
}

std::function<bool()>& compositorCheck()
{
    static std::function<bool()> check;
    return check;
}

bool x11CompositingManagerRuns()
{
    xcb_connection_t* connection = platform::x11::applicationConnection();
    if (!connection) {
        // No X connection (another platform, such as the offscreen one) counts as composited.
        return true;
    }
    // For screen 0 the selection is named _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(platform::x11::applicationScreenNumber());
    // only_if_exists is 1, so the atom is never created here: XCB_ATOM_NONE then means no client
    // ever interned the name.
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData());
    // XCB replies are malloc'ed and belong to the caller, hence free as the deleter; a failed
    // request gives a null reply, which counts as no manager.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(xcb_intern_atom_reply(connection, atomCookie, nullptr), &free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false;  // nobody ever claimed it
    }
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &free);
    // An existing atom is not enough: the selection must still have an owner window.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

qint64 displaySelectedForSharing()
{
    // -1 while no source is set, the same value as before a display is chosen.
    return sharingSource() ? sharingSource()() : -1;
}

void setDisplaySelectedForSharingSource(std::function<qint64()> source)
{
    sharingSource() = std::move(source);
}

void setScreenNumberResolver(std::function<qint64(const QScreen*)> resolver)
{
    numberResolver() = std::move(resolver);
}

std::optional<QRect> sharedWindowArea()
{
    return windowAreaSource() ? windowAreaSource()() : std::nullopt;
}

void setSharedWindowAreaSource(std::function<std::optional<QRect>()> source)
{
    windowAreaSource() = std::move(source);
}

QList<AnnotationPlacement::Screen> placementScreens()
{
    QList<AnnotationPlacement::Screen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        AnnotationPlacement::Screen entry;
        // Without a resolver every screen gets -1.
        entry.number = numberResolver() ? numberResolver()(screen) : -1;
        entry.geometry = screen->geometry();
        entry.availableGeometry = screen->availableGeometry();
        // A pointer comparison; if Qt reports no primary screen (null), no entry is marked
        // primary.
        entry.primary = screen == primary;
        result.append(entry);
    }
    return result;
}

AnnotationPlacement::Screen targetScreen()
{
    const QList<AnnotationPlacement::Screen> screens = placementScreens();
    const qsizetype index = AnnotationPlacement::targetScreenIndex(screens, displaySelectedForSharing());
    // A negative index from targetScreenIndex gives a default Screen, whose geometry is empty.
    return index < 0 ? AnnotationPlacement::Screen() : screens[index];
}

bool hasCompositingManager()
{
    // A set check wins over the X11 query, so a test can force either answer.
    if (compositorCheck()) {
        return compositorCheck()();
    }
    return x11CompositingManagerRuns();
}

void setCompositingManagerCheck(std::function<bool()> check)
{
    compositorCheck() = std::move(check);
}

}  // namespace AnnotationDesktop
