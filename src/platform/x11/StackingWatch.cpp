/*
 * Follows structure changes of the root window's children on a connection of its own, leaving the
 * application's event stream untouched. A socket notifier on that connection's descriptor drives
 * readEvents. readEvents drains every queued event and, if any was a configure, map, unmap,
 * reparent or circulate, posts one zero-delay callback. m_posted folds bursts spread over several
 * reads into a single call.
 */
#include "platform/x11/StackingWatch.h"

#include "logging/Message.h"
#include "platform/x11/X11Connection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::x11 {

StackingWatch::StackingWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), m_changed(std::move(changed)), m_connection(std::make_unique<Connection>())
{
    if (!m_connection->isValid()) {
        Message::debug(2, QStringLiteral("StackingWatch"), QStringLiteral("No X connection to follow the windows"));
        m_connection.reset();
        return;
    }
    // Substructure notify on the root reports only its direct children, the top-level windows and
    // frames, not deeper descendants.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection->get(), m_connection->screen()->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection->get());
    m_notifier = new QSocketNotifier(qintptr(m_connection->fileDescriptor()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StackingWatch::readEvents);
}

StackingWatch::~StackingWatch() = default;

void StackingWatch::readEvents()
{
    xcb_connection_t* c = m_connection->get();
    bool changed = false;
    // Drains everything: the notifier fires only on new socket data, so events already read into
    // xcb's buffer would otherwise wait for the next activation.
    while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(c), &std::free}) {
        switch (event->response_type & ~0x80) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            changed = true;
            break;
        default:
            break;
        }
    }
    // A broken connection keeps its descriptor readable, so the notifier is switched off to stop
    // it firing endlessly.
    if (xcb_connection_has_error(c)) {
        m_notifier->setEnabled(false);
        return;
    }
    if (changed && !m_posted) {
        m_posted = true;
        QTimer::singleShot(0, this, [this] {
            m_posted = false;
            if (m_changed) {
                m_changed();
            }
        });
    }
}

}  // namespace platform::x11
