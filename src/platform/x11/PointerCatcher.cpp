/*
 * Keeps one input-only X window on the application's own connection. The window is created on the
 * first cover and afterwards only moved, resized, mapped or unmapped. That first cover also
 * installs the object as a native event filter: pointer events for the window become Event values,
 * go to the handler and are consumed, while events of other windows pass through untouched.
 * uncover only unmaps, so the window id and the filter stay until destruction, which removes the
 * filter and destroys the window.
 */
#include "platform/x11/PointerCatcher.h"

#include "platform/x11/ApplicationWindows.h"

#include <QCoreApplication>

#include <xcb/xcb.h>


namespace platform::x11 {

PointerCatcher::PointerCatcher(std::function<void(const Event&)> handler) : m_handler(std::move(handler)) {}

PointerCatcher::~PointerCatcher()
{
    // The application object may already be gone at shutdown, so it is looked up here rather than
    // assumed.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
    xcb_connection_t* c = applicationConnection();
    if (c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
}

void PointerCatcher::cover(const QRect& rootArea)
{
    xcb_connection_t* c = applicationConnection();
    xcb_screen_t* screen = applicationScreen();
    // An empty area (zero width or height) or no X server means no cover at all: a shown window is
    // unmapped, because X refuses a zero-sized configure.
    if (!c || !screen || rootArea.isEmpty()) {
        uncover();
        return;
    }
    if (!m_window) {
        // The window starts as 1x1 at the origin; the configure below gives it its real place on
        // every call, whether the window is new or reused.
        m_window = xcb_generate_id(c);
        // Override-redirect: no window manager frames, places, raises or focuses it. It keeps the
        // cursor of what lies beneath.
        const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                          XCB_EVENT_MASK_LEAVE_WINDOW};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // Installed once, together with the window, so repeated covers never add the filter twice.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // X takes x, y, width and height rather than right and bottom, so QRect(100, 50, 800, 600) is
    // sent as 100, 50, 800, 600.
    const uint32_t values[] = {uint32_t(rootArea.x()), uint32_t(rootArea.y()), uint32_t(rootArea.width()),
                               uint32_t(rootArea.height())};
    xcb_configure_window(c, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (!m_mapped) {
        xcb_map_window(c, m_window);
        m_mapped = true;
    }
    xcb_flush(c);
}

void PointerCatcher::uncover()
{
    xcb_connection_t* c = applicationConnection();
    if (!c || !m_window || !m_mapped) {
        return;
    }
    xcb_unmap_window(c, m_window);
    xcb_flush(c);
    m_mapped = false;
}

bool PointerCatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (!m_window || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events another client sent with SendEvent; masking it out lets those count
    // as real ones.
    const int type = generic->response_type & ~0x80;
    Event event;
    switch (type) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(generic);
        // Presses and releases of other windows are left to Qt.
        if (e->event != m_window) {
            return false;
        }
        event = {type == XCB_BUTTON_PRESS ? Kind::Press : Kind::Release, e->detail, e->state, {e->event_x, e->event_y}};
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(generic);
        if (e->event != m_window) {
            return false;
        }
        event = {Kind::Motion, 0, e->state, {e->event_x, e->event_y}};
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(generic);
        if (e->event != m_window) {
            return false;
        }
        event = {type == XCB_ENTER_NOTIFY ? Kind::Enter : Kind::Leave, 0, e->state, {e->event_x, e->event_y}};
        break;
    }
    default:
        return false;
    }
    // Taken away before Qt handed the event on: nothing is under the pointer any more.
    if (m_mapped && m_handler) {
        m_handler(event);
    }
    // Returning true consumes the event even when the handler was not called, so Qt never sees the
    // catcher's events.
    return true;
}

}  // namespace platform::x11
