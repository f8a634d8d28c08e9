/*
 * Converts between bottom-left frames and Qt geometry by flipping y: a 20-high frame at y 10 in a
 * 100-high parent goes to Qt y 70.
 */
#include "ui/BottomLeftFrames.h"

#include <QWidget>

void setFrameFromBottomLeft(QWidget* child, const QRectF& frame, qreal parentHeight)
{
    child->setGeometry(QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height()).toRect());
}

QRectF frameFromBottomLeft(const QWidget* child, qreal parentHeight)
{
    const QRect g = child->geometry();
    return QRectF(g.x(), parentHeight - g.y() - g.height(), g.width(), g.height());
}
