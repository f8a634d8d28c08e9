/*
 * Maps points and rectangles between logical and native pixels. Each mapping scales the distance
 * from the screen's top-left origin by its device pixel ratio. A ratio of zero or below is treated
 * as 1.
 */
#include "ui/ScreenPixels.h"

#include <QGuiApplication>
#include <QRectF>
#include <QScreen>
#include <QWidget>

namespace ScreenPixels {

namespace {

// Guards the divisions and scalings below against a zero or negative ratio.
qreal usable(qreal ratio)
{
    return ratio > 0 ? ratio : 1.0;
}

}  // namespace

Screen placementOf(const QScreen* screen)
{
    if (!screen) {
        return {};
    }
    return {screen->geometry().topLeft(), usable(screen->devicePixelRatio())};
}

Screen placementOf(const QWidget* window)
{
    if (!window) {
        return {};
    }
    const QScreen* screen = window->screen();
    const QPoint middle = window->geometry().center();
    // The window's own screen is replaced only when it is missing or does not contain the window's
    // centre, and only if some screen does hold that centre.
    if (!screen || !screen->geometry().contains(middle)) {
        if (const QScreen* holding = QGuiApplication::screenAt(middle)) {
            screen = holding;
        }
    }
    return placementOf(screen);
}

QPointF toNative(QPointF logical, Screen screen)
{
    const QPointF origin(screen.origin);
    // For example, logical x 900 on a screen at origin 800 with ratio 2 maps to (900 - 800) * 2 +
    // 800 = 1000.
    return (logical - origin) * usable(screen.ratio) + origin;
}

QPointF toLogical(QPointF native, Screen screen)
{
    const QPointF origin(screen.origin);
    return (native - origin) / usable(screen.ratio) + origin;
}

QRect toNative(const QRect& logical, Screen screen)
{
    const qreal ratio = usable(screen.ratio);
    // QPoint and QSize round each coordinate when scaled.
    return QRect((logical.topLeft() - screen.origin) * ratio + screen.origin, logical.size() * ratio);
}

QRect nativeGeometry(const QWidget* window)
{
    return window ? toNative(window->geometry(), placementOf(window)) : QRect();
}

QRect screenGeometry(const QRect& native, qreal ratio)
{
    // Scaled by the inverse, as Qt scales it (a quotient may round the other way).
    return QRect(native.topLeft(), native.size() * (qreal(1) / usable(ratio)));
}

QRect coveringPixels(const QRect& local, qreal ratio)
{
    const qreal r = usable(ratio);
    // toAlignedRect rounds outward. At ratio 1.5, local x 1 with width 1 scales to 1.5 through 3.0
    // and so covers pixels 1 and 2.
    return QRectF(QPointF(local.topLeft()) * r, QSizeF(local.size()) * r).toAlignedRect();
}

}  // namespace ScreenPixels
