#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>

class QScreen;
class QWidget;

// Where Qt's device-independent coordinates meet the X server's pixels, mapped as Qt maps them.
// Qt scales each screen about its own top left corner: that corner is the same point in both, and
// a point within the screen lies its distance from the corner times the screen's device pixel
// ratio away from it. Two monitors side by side at ratio 2 (1600 pixels wide each) thus begin at
// x 0 and x 1600 in both, though each is only 800 wide in Qt's coordinates. Whatever hands a
// position or an area from the one to the other goes through here.
namespace ScreenPixels {

// A screen's place: its top left corner (the same in both) and its device pixel ratio.
struct Screen {
    QPoint origin;
    qreal ratio = 1.0;
};

// The place of a screen; null: the origin at ratio 1.
Screen placementOf(const QScreen* screen);
// The place of the screen Qt puts a top-level window on: the window's screen while that holds
// the middle of the window's rectangle, else the screen that does (as Qt picks it when the window
// is placed).
Screen placementOf(const QWidget* window);

// A logical point in the server's pixels, and back.
QPointF toNative(QPointF logical, Screen screen);
QPointF toLogical(QPointF native, Screen screen);
// A window's logical rectangle in the server's pixels: its corner mapped, its size scaled, each
// rounded to the pixel as Qt rounds them.
QRect toNative(const QRect& logical, Screen screen);
// The rectangle of a top-level window in the server's pixels, as Qt makes its X window (asked of
// Qt, not of the server, which learns a hidden window's size only as it is shown).
QRect nativeGeometry(const QWidget* window);
// The logical rectangle Qt gives a screen that shows these pixels at `ratio`: the same corner,
// the size scaled down and rounded.
QRect screenGeometry(const QRect& native, qreal ratio);
// The pixels of a window (or of a picture drawn at its ratio) that a part of it touches, the part
// in the window's logical coordinates.
QRect coveringPixels(const QRect& local, qreal ratio);

}  // namespace ScreenPixels
