#include "viewer/model/PanningRules.h"

#include <Qt>

#include <cmath>

namespace PanningRules {

namespace {

// One axis of the centring rule: the origin for a visible span [cMin, cMin + cLength) over a
// document span [dMin, dMin + dLength).
double centredOrigin(double cMin, double cLength, double dMin, double dLength)
{
    if (dLength < cLength) {
        return dMin - (cLength - dLength) / 2.0;
    }
    if (dLength > cLength) {
        if (dMin + dLength < cMin + cLength) {
            return dMin + dLength - cLength;
        }
        if (dMin > cMin) {
            return dMin;
        }
    }
    return cMin;
}

double alignToPixel(double value, double pixelsPerUnit)
{
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) {
        return value;
    }
    return std::round(value * pixelsPerUnit) / pixelsPerUnit;
}

}  // namespace

QMarginsF convertedContentInsets(double proposedWidth, double currentBoundsWidth, const QMarginsF& insets)
{
    const double scale = currentBoundsWidth > 0 ? proposedWidth / currentBoundsWidth : 1.0;
    return insets * scale;
}

QRectF constrainBoundsRect(const QRectF& proposed, double currentBoundsWidth, const QMarginsF& insets,
                           const std::optional<QRectF>& document, double pixelsPerUnit)
{
    if (!document) {
        return proposed;
    }
    const QRectF& c = proposed;
    const QMarginsF scaled = convertedContentInsets(c.width(), currentBoundsWidth, insets);
    const QRectF d = document->marginsAdded(scaled);
    const double x = centredOrigin(c.x(), c.width(), d.x(), d.width());
    const double y = centredOrigin(c.y(), c.height(), d.y(), d.height());
    return QRectF(alignToPixel(x, pixelsPerUnit), alignToPixel(y, pixelsPerUnit), c.width(), c.height());
}

QPointF dragOrigin(const QPointF& originalOrigin, const QPointF& clickPoint, const QPointF& now)
{
    return originalOrigin + (clickPoint - now);
}

std::optional<QPointF> arrowKeyOrigin(int key, const QPointF& origin)
{
    switch (key) {
    case Qt::Key_Left:
        return origin + QPointF(-kArrowStep, 0);
    case Qt::Key_Right:
        return origin + QPointF(kArrowStep, 0);
    case Qt::Key_Up:
        return origin + QPointF(0, -kArrowStep);
    case Qt::Key_Down:
        return origin + QPointF(0, kArrowStep);
    default:
        return std::nullopt;
    }
}

FirstPicturePlacement placeFirstPicture(QSize picture, int toolbarWidth, int extraHeight, const QRect& available,
                                        const QRect& screen, QSize windowSize)
{
    FirstPicturePlacement placement;
    placement.oneToOne = picture.width() <= available.width() && picture.height() <= available.height();
    const QSize size = placement.oneToOne ? QSize(picture.width() + toolbarWidth, picture.height() + extraHeight)
                                          : windowSize;
    const int x = static_cast<int>(std::lround(screen.x() + screen.width() * 0.5 - size.width() * 0.5));
    const int y = static_cast<int>(std::lround(screen.y() + screen.height() * 0.5 - size.height() * 0.5));
    placement.frame = QRect(QPoint(x, y), size);
    return placement;
}

}  // namespace PanningRules
