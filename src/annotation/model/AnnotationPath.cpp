/*
 * Gives each stroke a number of its own from one process-wide counter, keeps its opacity as a
 * double beside an opaque colour, and runs the fade and bound rules over a list of strokes.
 * fadeStep is meant to be called once per timer step over the whole list; appendBounded trims the
 * oldest strokes from the front after each append.
 */
#include "annotation/model/AnnotationPath.h"

#include <atomic>
#include <utility>

namespace {

// Shared by every stroke; atomic, so strokes made on different threads still draw distinct
// numbers. The first stroke gets 1.
std::atomic<quint64> g_nextId{1};

}  // namespace

AnnotationPath::AnnotationPath(QPainterPath path, const QColor& color) : path(std::move(path)), m_id(g_nextId++)
{
    setColor(color);
}

QColor AnnotationPath::color() const
{
    QColor result = m_color;
    // Fade steps can push m_alpha below zero (0.04 - 0.08 = -0.04), so it is clamped before QColor
    // sees it.
    result.setAlphaF(static_cast<float>(qBound(0.0, m_alpha, 1.0)));
    return result;
}

void AnnotationPath::setColor(const QColor& color)
{
    m_color = color;
    m_color.setAlphaF(1.0f);
    // An invalid colour is taken at full opacity.
    m_alpha = color.isValid() ? color.alphaF() : 1.0;
}

namespace AnnotationFading {

bool fadeStep(QList<AnnotationPath>& paths, bool capturing, bool persistent, const FadeObserver& observer)
{
    bool changed = false;
    const qsizetype count = paths.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Removals shrink the list while count stays fixed, so indexes past the new end are
        // skipped.
        if (i >= paths.size()) {
            continue;
        }
        AnnotationPath& path = paths[i];
        const double a = path.alpha();
        // For example, 1.0 while capturing stays as it is; 0.04 drops to -0.04 here and is removed
        // on the next step.
        if ((a > 0.0 && a < 1.0) || (a == 1.0 && !capturing && !persistent)) {
            path.setAlpha(a - kStrokeFadeDegradeAlphaDecrement);
            if (observer) {
                observer(path, a, false);
            }
            changed = true;
        } else if (a <= 0.0) {
            if (observer) {
                observer(path, a, true);
            }
            // The next stroke moves into index i and the loop's ++i passes over it until the next
            // step.
            paths.removeAt(i);
            changed = true;
        }
    }
    return changed;
}

qsizetype appendBounded(QList<AnnotationPath>& paths, AnnotationPath path)
{
    paths.append(std::move(path));
    const qsizetype excess = paths.size() - kMaxStrokesPerList;
    if (excess > 0) {
        // For example, 1001 strokes give excess 1 and the oldest one is dropped.
        paths.remove(0, excess);
        return excess;
    }
    return 0;
}

}  // namespace AnnotationFading
