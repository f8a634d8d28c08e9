#pragma once

#include "support/TestHub.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRandomGenerator>
#include <QTimer>

#include <array>
#include <chrono>

namespace testsupport {

// A room that draws a lot, as the hub relays it to a presenter: an ordinary stroke (a 300-point
// walk) every 0.1 s, a zigzag across the picture every 3 s, and at 1, 3 and 5 s from the start a
// stroke of 10,000 points (the most a received stroke may carry), the first and the last of them
// crossing the picture from top to bottom at every point. The strokes go to `target` from the
// hub's thread (its event loop), until stop() or the storm's end.
//
//     StrokeStorm storm(client.hub(), RunningClient::kOwnID);
//     storm.start();
//     waitUntil([&] { return storm.sent() >= 30; });
class StrokeStorm {
public:
    static constexpr quint32 kDrawStroke = 0x0200000C;
    // The colours of the ordinary strokes, the zigzags and the large strokes (opaque ARGB).
    static constexpr quint32 kOrdinary = 0xFFE62828;
    static constexpr quint32 kZigzag = 0xFF2878FF;
    static constexpr quint32 kLarge = 0xFF28C85A;

    StrokeStorm(TestHub& hub, QByteArray target);
    void start();
    void stop();
    // Strokes sent so far.
    int sent() const { return m_sent; }

    // A stroke's frame: points are fractions of the picture, y from the top, with five decimals,
    // or as a client writes them (15 significant digits: a 10,000-point walk takes some 700 KB).
    static HubFrame strokeFrame(const QByteArray& target, const QList<QPointF>& points, quint32 argb,
                                bool asClientsWrite = false);
    // A hand's walk of `count` points, each a few thousandths of the picture from the one before.
    static QList<QPointF> walk(QRandomGenerator& random, int count);
    // Left to right, up and down a fifth of the picture every 66 points.
    static QList<QPointF> zigzag(int count);
    // Left to right, each point at the top or the bottom fifth of the picture in turn.
    static QList<QPointF> crossing(int count);

private:
    void send(const QList<QPointF>& points, quint32 argb);

    TestHub& m_hub;
    QByteArray m_target;
    QRandomGenerator m_random{7};
    QTimer m_ordinary;
    QTimer m_zigzags;
    std::array<QTimer, 3> m_large;  // at 1, 3 and 5 s
    int m_sent = 0;
};

}  // namespace testsupport
