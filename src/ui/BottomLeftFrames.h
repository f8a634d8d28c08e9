#pragma once

#include <QRectF>

class QWidget;

// Places a child by a frame measured from its parent's lower left corner, y growing upwards, as
// the layout rules of the sheets and tiles are written; Qt's own origin is the upper left.
void setFrameFromBottomLeft(QWidget* child, const QRectF& frame, qreal parentHeight);
// The child's frame in the same terms.
QRectF frameFromBottomLeft(const QWidget* child, qreal parentHeight);
