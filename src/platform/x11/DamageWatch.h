#pragma once

#include "platform/x11/X11Connection.h"

#include <QRect>

#include <optional>
#include <vector>

namespace platform::x11 {

// Follows what the X server draws on one drawable (the root window, or a window and what lies
// inside it) with the DAMAGE extension. The server tells when the damage turns from empty to
// non-empty; only then does takeDamage ask for the damaged areas, and it empties the damage in
// the same request, so drawing that comes later is reported again. The connection's events are
// read here: give it a connection that nothing else reads events from, used on one thread.
class DamageWatch {
public:
    DamageWatch(Connection& connection, quint32 drawable);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // The server has DAMAGE and XFIXES regions, and the damage object exists.
    bool isValid() const { return m_damage != 0; }
    // The areas (drawable coordinates) drawn on since the previous call, possibly more; an empty
    // list without any request when nothing was drawn. Nothing when the server could not tell:
    // the caller must then treat everything as changed.
    std::optional<std::vector<QRect>> takeDamage();
    // Drawing was reported since the last takeDamage: a report on the socket, or one the
    // connection already read off it while waiting for a reply.
    bool drawingPending();

private:
    void readEvents();

    Connection& m_connection;
    quint32 m_damage = 0;
    quint32 m_region = 0;
    quint8 m_notifyEvent = 0;
    bool m_pending = true;  // the first call reads the damage the server has gathered so far
};

}  // namespace platform::x11
