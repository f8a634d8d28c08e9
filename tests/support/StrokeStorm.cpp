/*
 * Sends drawing strokes to a TestHub from Qt timers: each timeout makes a point list with walk(),
 * zigzag() or crossing(), wraps it as stroke XML with strokeFrame() and hands it to the hub.
 * Nothing is sent until start(), and stop() halts every timer.
 */
#include "support/StrokeStorm.h"

#include <algorithm>
#include <utility>

namespace testsupport {

StrokeStorm::StrokeStorm(TestHub& hub, QByteArray target) : m_hub(hub), m_target(std::move(target))
{
    QObject::connect(&m_ordinary, &QTimer::timeout, [this] { send(walk(m_random, 300), kOrdinary); });
    QObject::connect(&m_zigzags, &QTimer::timeout, [this] { send(zigzag(1000), kZigzag); });
    for (std::size_t i = 0; i < m_large.size(); ++i) {
        QTimer& timer = m_large[i];
        timer.setSingleShot(true);
        // Intervals of 1 + 2i seconds give 1, 3 and 5 s; the timers are single-shot, so each large
        // stroke goes once per start().
        timer.setInterval(std::chrono::seconds(1 + 2 * i));
        // The middle timer (i == 1) sends a random walk, and the other two send the up-and-down
        // crossing.
        QObject::connect(&timer, &QTimer::timeout, [this, i] { send(i == 1 ? walk(m_random, 10000) : crossing(10000), kLarge); });
    }
}

void StrokeStorm::start()
{
    m_ordinary.start(100);
    m_zigzags.start(3000);
    for (QTimer& timer : m_large) {
        timer.start();
    }
}

void StrokeStorm::stop()
{
    m_ordinary.stop();
    m_zigzags.stop();
    for (QTimer& timer : m_large) {
        timer.stop();
    }
}

void StrokeStorm::send(const QList<QPointF>& points, quint32 argb)
{
    m_hub.send(strokeFrame(m_target, points, argb));
    // Counts strokes handed to the hub, including ones the hub drops because it has no client.
    ++m_sent;
}

HubFrame StrokeStorm::strokeFrame(const QByteArray& target, const QList<QPointF>& points, quint32 argb, bool asClientsWrite)
{
    const auto number = [asClientsWrite](double value) {
        // Fixed notation with five decimals writes 0.5 as 0.50000; the client form writes up to 15
        // significant digits, so 0.5 stays 0.5.
        return asClientsWrite ? QByteArray::number(value, 'g', 15) : QByteArray::number(value, 'f', 5);
    };
    QByteArray xml = "<?xml version=\"1.0\"?><QNCAnnotationStroke><TargetUserId>" + target + "</TargetUserId><ARGBColor>" +
                     QByteArray::number(argb) + "</ARGBColor><Points>";
    for (const QPointF& p : points) {
        xml += "<Point><X>" + number(p.x()) + "</X><Y>" + number(p.y()) + "</Y></Point>";
    }
    xml += "</Points></QNCAnnotationStroke>";
    return HubFrame{kDrawStroke, xml};
}

QList<QPointF> StrokeStorm::walk(QRandomGenerator& random, int count)
{
    // Starts inside the middle 90% of the picture; each step moves at most 0.002 along each axis
    // and is clamped to [0, 1].
    QPointF at(0.05 + 0.9 * random.generateDouble(), 0.05 + 0.9 * random.generateDouble());
    QList<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        at += QPointF(0.004 * (random.generateDouble() - 0.5), 0.004 * (random.generateDouble() - 0.5));
        at = QPointF(std::clamp(at.x(), 0.0, 1.0), std::clamp(at.y(), 0.0, 1.0));
        points.append(at);
    }
    return points;
}

QList<QPointF> StrokeStorm::zigzag(int count)
{
    constexpr int kHalfWave = 33;
    QList<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int phase = i % (2 * kHalfWave);
        // A triangle wave of period 66: i = 0 gives y 0.4, i = 33 gives 0.6, and i = 65 gives
        // about 0.406.
        const double rise = phase < kHalfWave ? phase : 2 * kHalfWave - phase;
        // std::max avoids dividing by zero when count is 1; otherwise x runs from 0 to exactly 1.
        points.append({double(i) / std::max(1, count - 1), 0.4 + 0.2 * rise / kHalfWave});
    }
    return points;
}

QList<QPointF> StrokeStorm::crossing(int count)
{
    QList<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        points.append({double(i) / std::max(1, count - 1), i % 2 ? 0.8 : 0.2});
    }
    return points;
}

}  // namespace testsupport
