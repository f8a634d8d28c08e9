/*
 * Pure geometry for the viewer. constrainBoundsRect scales the content insets to the proposed
 * width, grows the picture frame by them, then centres or stops each axis with centredOrigin and
 * snaps the origin to device pixels. dragOrigin and arrowKeyOrigin give new origins for panning
 * without constraining them. placeFirstPicture sizes and places the window for the first picture.
 */
#include "viewer/model/PanningRules.h"

#include <Qt>

#include <algorithm>
#include <cmath>

namespace PanningRules {

namespace {

// One axis of the centring rule: the origin for a visible span [cMin, cMin + cLength) over a
// document span [dMin, dMin + dLength).
double centredOrigin(double cMin, double cLength, double dMin, double dLength)
{
    // A shorter document is centred. For example, cLength 800 over dLength 600 at dMin 0 gives
    // -100, which leaves 100 on each side.
    if (dLength < cLength) {
        return dMin - (cLength - dLength) / 2.0;
    }
    // A longer document is stopped at whichever edge would come inside the view. For example, dMin
    // 0, dLength 1000, cMin 300, cLength 800 gives 200, so the right edges meet. Equal lengths
    // keep the proposed origin.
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
    // A zero, negative, NaN or infinite scale leaves the value unaligned.
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) {
        return value;
    }
    // For example, 10.3 at 2 pixels per unit rounds 20.6 to 21 and gives 10.5.
    return std::round(value * pixelsPerUnit) / pixelsPerUnit;
}

}  // namespace

QMarginsF convertedContentInsets(double proposedWidth, double currentBoundsWidth, const QMarginsF& insets)
{
    // For example, insets of 40 at a current width of 1000 become 20 at a proposed width of 500. A
    // zero or negative current width keeps the insets unscaled.
    const double scale = currentBoundsWidth > 0 ? proposedWidth / currentBoundsWidth : 1.0;
    return insets * scale;
}

QRectF constrainBoundsRect(const QRectF& proposed, double currentBoundsWidth, const QMarginsF& insets,
                           const std::optional<QRectF>& document, double pixelsPerUnit)
{
    // With no document, the proposed bounds come back unchanged and are not pixel-aligned.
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
    // For example, origin (100, 100), press at (50, 50) and pointer now at (60, 50) give (90,
    // 100).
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
    // The picture's room is the available area less the toolbar beside it (and the extra height).
    const QSize room(std::max(1, available.width() - toolbarWidth), std::max(1, available.height() - extraHeight));
    // An empty picture is never one to one and keeps windowSize.
    placement.oneToOne = !picture.isEmpty() && picture.width() <= room.width() && picture.height() <= room.height();
    QSize size = windowSize;
    if (placement.oneToOne) {
        size = QSize(picture.width() + toolbarWidth, picture.height() + extraHeight);
    } else if (!picture.isEmpty()) {
        // Fitted: as large as the room allows at the picture's proportions.
        const QSize fitted = picture.scaled(room, Qt::KeepAspectRatio);
        size = QSize(fitted.width() + toolbarWidth, fitted.height() + extraHeight);
    }
    // The centre comes from the whole screen geometry; the clamp below then uses the available
    // area.
    int x = static_cast<int>(std::lround(screen.x() + screen.width() * 0.5 - size.width() * 0.5));
    int y = static_cast<int>(std::lround(screen.y() + screen.height() * 0.5 - size.height() * 0.5));
    // Centred on the screen, but never under its panels or past its edges.
    x = std::clamp(x, available.left(), std::max(available.left(), available.left() + available.width() - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.top() + available.height() - size.height()));
    placement.frame = QRect(QPoint(x, y), size);
    return placement;
}

}  // namespace PanningRules
