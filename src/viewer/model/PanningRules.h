#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

// Where the viewer's scroll view may show its picture, and where the first picture puts the
// window. Coordinates are Qt's (y grows downward); a view's "bounds" is the part of the picture
// it shows, in picture pixels. Pure functions.
namespace PanningRules {

// The centring rule of the viewer's clip view. `proposed` is the bounds asked for;
// `currentBoundsWidth` the width of the bounds shown now (a zoom under way proposes another
// width); `insets` the content insets at the current bounds; `document` the picture's frame, none
// when the view shows nothing. A picture narrower (shorter) than the bounds is centred in them; a
// wider (taller) one is stopped at its edges. The origin is aligned to the nearest device pixel,
// `pixelsPerUnit` device pixels making one unit of the bounds.
QRectF constrainBoundsRect(const QRectF& proposed, double currentBoundsWidth, const QMarginsF& insets,
                           const std::optional<QRectF>& document, double pixelsPerUnit);

// The content insets at bounds of the proposed width.
QMarginsF convertedContentInsets(double proposedWidth, double currentBoundsWidth, const QMarginsF& insets);

// The bounds origin while dragging: the origin at the press moved against the pointer, so the
// picture follows it. Distances are taken in window points and applied to the bounds unscaled.
QPointF dragOrigin(const QPointF& originalOrigin, const QPointF& clickPoint, const QPointF& now);

// Distance an arrow key pans the picture.
inline constexpr double kArrowStep = 25.0;

// The visible origin after an arrow key (Qt::Key_Left/Right/Up/Down); nothing for any other key.
std::optional<QPointF> arrowKeyOrigin(int key, const QPointF& origin);

// Where the first picture puts the viewer window.
struct FirstPicturePlacement {
    bool oneToOne = false;  // true: window sized to the picture at 1.0; false: fit to window
    QRect frame;            // the window's new frame (client area)
};

// A picture that fits the available area beside the toolbar is shown one to one: the window becomes
// the picture's size plus the toolbar's width (and `extraHeight`). A larger one is fitted, and the
// window takes the largest size of the picture's proportions that the available area holds. Either
// is centred on the screen's whole geometry and kept inside the available area. `windowSize` stays
// for a picture without a size.
FirstPicturePlacement placeFirstPicture(QSize picture, int toolbarWidth, int extraHeight, const QRect& available,
                                        const QRect& screen, QSize windowSize);

}  // namespace PanningRules
