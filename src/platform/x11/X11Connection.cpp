/*
 * Connection holds an xcb connection to the default display and its screen, and caches what it
 * learns from the server: whether RandR 1.5 is present, the list of monitors, and the XInput
 * opcode once raw pointer motion is selected. Events are read only in readEvents, which monitors()
 * and takePointerMotion() call. RandR change events drop the cached monitors and mark the pointer
 * as moved, and XInput generic events also mark the pointer as moved. monitors() additionally
 * drops its list after an interval that is shared by every connection. The free functions build
 * Monitor records with the primary monitor first, pick the monitor for a display ID, and query the
 * pointer's position and whether a compositing manager is running.
 */
#include "platform/x11/X11Connection.h"

#include <xcb/randr.h>
#include <xcb/xinput.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::x11 {

namespace {

// This interval is shared by all connections on all threads. It is atomic because
// setMonitorsKeptFor and monitors() may run on different threads.
std::atomic<std::chrono::milliseconds::rep> g_monitorsKeptMs{2000};

// xcb replies are malloc'd and the caller frees them; this pointer frees them with std::free. A
// failed request gives a null reply, which becomes an empty pointer.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw)
{
    return Reply<T>(raw, &std::free);
}

// Returns the raw bytes of the output's EDID property. The result is empty when the atom is None,
// when the request fails or when the property is not made of 8-bit items.
QByteArray outputEdid(xcb_connection_t* c, xcb_randr_output_t output, xcb_atom_t edidAtom)
{
    if (edidAtom == XCB_ATOM_NONE) {
        return {};
    }
    // 256 units of 32 bits: the base block and up to seven extensions.
    auto property = reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, 256, false, false), nullptr));
    if (!property || property->format != 8) {
        return {};
    }
    const int length = xcb_randr_get_output_property_data_length(property.get());
    return QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(property.get())), length);
}

QString outputName(xcb_connection_t* c, xcb_randr_output_t output)
{
    auto info = reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    if (!info) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                             xcb_randr_get_output_info_name_length(info.get()));
}

}  // namespace

// xcb_connect with no display name uses DISPLAY and sets the default screen number. m_screen stays
// unset when the connection has an error or when that number is not among the screen roots, and
// isValid() then returns false.
Connection::Connection()
{
    m_connection = xcb_connect(nullptr, &m_screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int k = 0; it.rem > 0; xcb_screen_next(&it), ++k) {
        if (k == m_screenNumber) {
            m_screen = it.data;
            break;
        }
    }
}

Connection::~Connection()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

bool Connection::isValid() const
{
    return m_connection && !xcb_connection_has_error(m_connection) && m_screen;
}

// Each call makes a blocking round trip to the server. With onlyIfExists set, an atom the server
// does not know yet comes back as None.
quint32 Connection::atom(const char* name, bool onlyIfExists) const
{
    if (!isValid()) {
        return XCB_ATOM_NONE;
    }
    auto r = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Connection* Connection::forCurrentThread()
{
    // Each thread gets its own connection. A connection that has broken is replaced on the next
    // call, and null is returned while no valid connection can be made.
    thread_local std::unique_ptr<Connection> connection;
    if (!connection || !connection->isValid()) {
        connection = std::make_unique<Connection>();
    }
    return connection->isValid() ? connection.get() : nullptr;
}

bool Connection::hasRandr15()
{
    if (!isValid()) {
        return false;
    }
    // A missing extension is cached as false. A failed version query is not cached, so the check
    // is repeated on the next call.
    if (!m_randr15) {
        xcb_connection_t* c = m_connection;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
        if (!ext || !ext->present) {
            m_randr15 = false;
            return false;
        }
        auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (!version) {
            return false;  // asked again next time
        }
        m_randr15 = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
        if (*m_randr15) {
            // Monitor, output and mode changes come as events from here on.
            m_randrFirstEvent = ext->first_event;
            xcb_randr_select_input(c, m_screen->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
            xcb_flush(c);
        }
    }
    return *m_randr15;
}

void Connection::readEvents()
{
    while (auto event = reply(xcb_poll_for_event(m_connection))) {
        // The high bit marks events sent with SendEvent; it is masked off so that those events
        // count as well.
        const quint8 type = event->response_type & 0x7F;
        if (m_randrFirstEvent != 0 &&
            (type == m_randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == m_randrFirstEvent + XCB_RANDR_NOTIFY)) {
            m_monitors.reset();
            // The pointer's place on a monitor may have changed with it.
            m_pointerMoved = true;
        } else if (type == XCB_GE_GENERIC && m_inputOpcode != 0 &&
                   reinterpret_cast<const xcb_ge_generic_event_t*>(event.get())->extension == m_inputOpcode) {
            m_pointerMoved = true;
        }
    }
}

bool Connection::watchPointerMotion()
{
    // Once raw motion has been selected, later calls return true at once. A failed selection
    // leaves the opcode at 0, so selecting can be tried again.
    if (m_inputOpcode != 0) {
        return true;
    }
    if (!isValid()) {
        return false;
    }
    xcb_connection_t* c = m_connection;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) {
        return false;
    }
    auto version = reply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    if (!version || version->major_version < 2) {
        return false;
    }
    // Raw motion of every pointer, reported on the root window wherever the pointer is.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    // The request is checked synchronously, so the opcode is only recorded after the server has
    // accepted the selection.
    auto error = reply(xcb_request_check(c, xcb_input_xi_select_events_checked(c, m_screen->root, 1, &mask.head)));
    if (error) {
        return false;
    }
    m_inputOpcode = ext->major_opcode;
    return true;
}

bool Connection::takePointerMotion()
{
    // When motion is not being watched there is no way to tell, so every call reports motion.
    // Otherwise the pending events are read and the flag is returned and cleared.
    if (m_inputOpcode == 0) {
        return true;
    }
    readEvents();
    return std::exchange(m_pointerMoved, false);
}

int Connection::fileDescriptor() const
{
    return m_connection ? xcb_get_file_descriptor(m_connection) : -1;
}

void Connection::setMonitorsKeptFor(std::chrono::milliseconds interval)
{
    g_monitorsKeptMs = interval.count();
}

const std::vector<Monitor>& Connection::monitors()
{
    if (hasRandr15()) {
        readEvents();
    }
    // Monitors set by hand (RandR 1.5 monitor objects) change without an event: the list is also
    // renewed now and then.
    const auto now = std::chrono::steady_clock::now();
    // For example, with the default 2000 ms, a list read at t = 0 is read again on the first call
    // made at or after t = 2000. The reference returned below stays valid only until a later call
    // renews or drops the list.
    if (m_monitors && now - m_monitorsRead >= std::chrono::milliseconds(g_monitorsKeptMs.load())) {
        m_monitors.reset();
    }
    if (!m_monitors) {
        m_monitorsRead = now;
        std::vector<Monitor> fresh = listMonitors(*this, false);
        // An empty answer (an error) is not kept.
        if (fresh.empty()) {
            // m_monitors stays unset, so the next call asks the server again.
            static const std::vector<Monitor> none;
            return none;
        }
        m_monitors = std::move(fresh);
    }
    return *m_monitors;
}

std::vector<Monitor> listMonitors(Connection& connection, bool withDetails)
{
    std::vector<Monitor> monitors;
    if (!connection.isValid() || !connection.hasRandr15()) {
        return monitors;
    }
    xcb_connection_t* c = connection.get();
    // The last argument asks only for active monitors.
    auto r = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.screen()->root, 1), nullptr));
    if (!r) {
        return monitors;
    }
    const xcb_atom_t edidAtom = withDetails ? connection.atom("EDID", true) : xcb_atom_t(XCB_ATOM_NONE);
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Monitor monitor;
        monitor.geometry = QRect(info->x, info->y, info->width, info->height);
        monitor.primary = info->primary != 0;
        const int outputs = xcb_randr_monitor_info_outputs_length(info);
        const xcb_randr_output_t* output = xcb_randr_monitor_info_outputs(info);
        // A monitor's id is the XID of its first output; a monitor with no outputs falls back to
        // its name atom.
        monitor.id = outputs > 0 ? output[0] : info->name;
        // With details, each monitor that has an output costs two more round trips, one for the
        // output's name and one for its EDID.
        if (withDetails && outputs > 0) {
            monitor.connector = outputName(c, output[0]);
            monitor.edid = outputEdid(c, output[0], edidAtom);
        }
        // Primary monitors go to the front and the rest keep the server's order, so front() is the
        // primary monitor whenever there is one.
        if (monitor.primary) {
            monitors.insert(monitors.begin(), monitor);
        } else {
            monitors.push_back(monitor);
        }
    }
    return monitors;
}

// The ID -1 is never searched for a second time. Both -1 and an ID that is still unknown after the
// list has been read again fall back to the first monitor; nullopt is returned only when there are
// no monitors.
std::optional<Monitor> monitorForDisplay(Connection& connection, qint64 displayID)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Monitor& monitor : connection.monitors()) {
            if (qint64(monitor.id) == displayID) {
                return monitor;
            }
        }
        if (displayID == -1 || attempt == 1) {
            break;
        }
        // An unknown monitor: the kept list may be older than the change that brought it.
        connection.forgetMonitors();
    }
    const std::vector<Monitor>& monitors = connection.monitors();
    if (monitors.empty()) {
        return std::nullopt;
    }
    return monitors.front();
}

std::optional<QPoint> pointerPosition(Connection& connection)
{
    if (!connection.isValid()) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection.get();
    auto r = reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.screen()->root), nullptr));
    // When the pointer is on another screen, the root coordinates do not refer to this screen, so
    // nullopt is returned.
    if (!r || !r->same_screen) {
        return std::nullopt;
    }
    return QPoint(r->root_x, r->root_y);
}

bool hasCompositingManager(Connection& connection)
{
    if (!connection.isValid()) {
        return false;
    }
    // Under EWMH, a compositing manager owns the selection _NET_WM_CM_S<screen number>; this
    // checks whether that selection has an owner.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(connection.screenNumber());
    const xcb_atom_t selection = connection.atom(name.constData());
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

}  // namespace platform::x11
