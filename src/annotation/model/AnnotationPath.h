#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <functional>

// One drawable stroke of a canvas: its outline in canvas coordinates and the colour it is stroked
// in. The opacity is kept apart as a double, so that fading steps of 0.08 land where they should
// (a QColor would round each step to 16 bits). Every stroke made gets a number of its own, which
// its copies keep: what is kept of a stroke elsewhere (its drawn picture) is found by it.
class AnnotationPath {
public:
    AnnotationPath(QPainterPath path, const QColor& color);

    quint64 id() const { return m_id; }
    // The colour with the current opacity.
    QColor color() const;
    // The colour at full opacity.
    QColor opaqueColor() const { return m_color; }
    // Replaces colour and opacity.
    void setColor(const QColor& color);

    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) { m_alpha = alpha; }

    QPainterPath path;

private:
    quint64 m_id;
    QColor m_color;  // opaque
    double m_alpha = 1.0;
};

// The rules by which a canvas's strokes fade and are bounded.
namespace AnnotationFading {

// Opacity taken off at each step.
inline constexpr double kStrokeFadeDegradeAlphaDecrement = 0.08;
// Seconds between two steps.
inline constexpr double kStrokeFadeTimerInterval = 0.5;
// Strokes a list keeps; older ones are dropped first.
inline constexpr qsizetype kMaxStrokesPerList = 1000;

// Hears each stroke a fade step changes: after its opacity went down (removed false), or just
// before it goes (removed true), with its opacity before the step.
using FadeObserver = std::function<void(const AnnotationPath& path, double alphaBefore, bool removed)>;

// One fade step over a list, oldest first. A stroke below full opacity loses one decrement; one at
// full opacity starts fading only while no stroke is being captured and the canvas is not
// persistent; one at or below zero is removed, and the stroke that moves into its place waits for
// the next step. True when any stroke changed or went.
bool fadeStep(QList<AnnotationPath>& paths, bool capturing, bool persistent, const FadeObserver& observer = {});

// Appends and drops the oldest strokes beyond kMaxStrokesPerList; returns how many were dropped.
qsizetype appendBounded(QList<AnnotationPath>& paths, AnnotationPath path);

}  // namespace AnnotationFading
