/*
 * Watches one drawable for drawing through the X DAMAGE extension and reports the drawn areas as
 * rectangles. The constructor checks both extensions, agrees on their versions, and creates an
 * empty XFIXES region plus a damage object that reports only when the damage turns non-empty. Both
 * ids are stored only once both exist, so after any failure isValid stays false and the destructor
 * frees nothing. drawingPending and takeDamage first drain the connection's event queue, turning
 * notify events or protocol errors into the shared pending flag. takeDamage then moves the damage
 * into the region, fetches its rectangles, and clears the flag only when that fetch succeeds.
 */
#include "platform/x11/DamageWatch.h"

#include "logging/Message.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("DamageWatch");

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* raw)
{
    return {raw, &std::free};
}

// A null reply, as when the extension query itself failed, counts as absent.
bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, extension);
    return ext && ext->present;
}

}  // namespace

DamageWatch::DamageWatch(Connection& connection, quint32 drawable) : m_connection(connection)
{
    if (!connection.isValid()) {
        return;
    }
    xcb_connection_t* c = connection.get();
    if (!extensionPresent(c, &xcb_damage_id) || !extensionPresent(c, &xcb_xfixes_id)) {
        Message::debug(2, kClass, QStringLiteral("The X server has no DAMAGE or XFIXES"));
        return;
    }
    // Both extensions must be told the version the client speaks before any other request.
    auto fixes = owned(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
    auto damage = owned(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!fixes || fixes->major_version < 2 || !damage) {
        Message::debug(2, kClass, QStringLiteral("The X server's DAMAGE or XFIXES is too old"));
        return;
    }
    // Notify events carry the extension's event base plus the DAMAGE notify offset, and readEvents
    // compares incoming event types against this code.
    m_notifyEvent = quint8(xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    const xcb_damage_damage_t object = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 0, nullptr);
    // Created checked so that a bad drawable fails here rather than as a later asynchronous error;
    // on failure the region already made is freed and m_damage stays 0.
    auto error = owned(xcb_request_check(
        c, xcb_damage_create_checked(c, object, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (error) {
        Message::debug(2, kClass, QStringLiteral("No damage object for drawable %1").arg(drawable));
        xcb_xfixes_destroy_region(c, region);
        xcb_flush(c);
        return;
    }
    m_region = region;
    m_damage = object;
}

DamageWatch::~DamageWatch()
{
    if (m_damage == 0 || !m_connection.isValid()) {
        return;
    }
    xcb_connection_t* c = m_connection.get();
    xcb_damage_destroy(c, m_damage);
    xcb_xfixes_destroy_region(c, m_region);
    // Flushed because these requests expect no reply and would otherwise wait in the output
    // buffer.
    xcb_flush(c);
}

void DamageWatch::readEvents()
{
    xcb_connection_t* c = m_connection.get();
    while (auto event = owned(xcb_poll_for_event(c))) {
        // The top bit marks events sent with SendEvent; masking it off lets those match too.
        const quint8 type = event->response_type & 0x7F;
        if (type == m_notifyEvent &&
            reinterpret_cast<const xcb_damage_notify_event_t*>(event.get())->damage == m_damage) {
            m_pending = true;
        } else if (type == 0) {
            // An error of an unchecked request: the damage may be lost, so look again.
            m_pending = true;
        }
    }
}

bool DamageWatch::drawingPending()
{
    if (!isValid() || !m_connection.isValid()) {
        return false;
    }
    readEvents();
    return m_pending;
}

std::optional<std::vector<QRect>> DamageWatch::takeDamage()
{
    if (!isValid() || !m_connection.isValid()) {
        return std::nullopt;
    }
    readEvents();
    if (!m_pending) {
        return std::vector<QRect>();
    }
    xcb_connection_t* c = m_connection.get();
    // Moves all damage into the region and empties it, so the next drawing notifies again.
    xcb_damage_subtract(c, m_damage, XCB_NONE, m_region);
    auto reply = owned(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, m_region), nullptr));
    // m_pending stays true on this path, so the next call fetches again.
    if (!reply) {
        return std::nullopt;
    }
    m_pending = false;
    std::vector<QRect> areas;
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    // A negative length from a malformed reply reserves nothing.
    areas.reserve(std::size_t(std::max(0, count)));
    for (int k = 0; k < count; ++k) {
        // Empty rectangles are skipped, so the list can be empty even after a notify.
        if (rects[k].width > 0 && rects[k].height > 0) {
            areas.emplace_back(rects[k].x, rects[k].y, rects[k].width, rects[k].height);
        }
    }
    return areas;
}

}  // namespace platform::x11
