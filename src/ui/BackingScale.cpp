/*
 * Holds the largest ratio in an atomic, so any thread may read it; updates only ever raise it.
 */
#include "ui/BackingScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace BackingScale {

namespace {
std::atomic<double> g_max{1.0};
}

void getMainDisplayBackingRatio()
{
    // No GUI application, no screens to ask.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        const double ratio = screen->devicePixelRatio();
        double current = g_max.load();
        // A failed compare-exchange reloads current; the loop ends once the stored maximum is at
        // least this ratio.
        while (ratio > current && !g_max.compare_exchange_weak(current, ratio)) {
        }
    }
}

qreal maxBackingScaleFactor()
{
    return g_max.load();
}

qreal inverseBackingScaleFactor()
{
    const double max = g_max.load();
    return max == 1.0 ? 1.0 : 1.0 / max;
}

void setMaxBackingScaleFactorForTests(qreal factor)
{
    g_max.store(factor > 0 ? factor : 1.0);
}

}  // namespace BackingScale
