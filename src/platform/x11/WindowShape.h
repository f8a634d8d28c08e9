#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <vector>

// The shape of one of the application's own windows: the part of it that shows. The shape is
// kept on the X server and changed a rectangle at a time, each change from a 1-bit picture of that
// rectangle, so that a small change costs little however much the window shows, and each set of
// changes reaches the window at once (parts that stay shown are never uncovered in between).
// Main thread only, on the application's connection; without an X server, or one lacking the
// SHAPE or XFIXES extensions, nothing happens.
namespace platform::x11 {

class WindowShape {
public:
    // One rectangle of the window (its pixels, as the server counts them) and what shows there: a
    // picture of the rectangle's size in QImage::Format_MonoLSB, a set bit showing the pixel.
    struct Piece {
        QRect area;
        QImage mask;
    };

    // The window shows nothing from now on, until pieces show.
    explicit WindowShape(quint32 window);
    ~WindowShape();
    WindowShape(const WindowShape&) = delete;
    WindowShape& operator=(const WindowShape&) = delete;

    bool isValid() const { return m_region != 0; }
    quint32 window() const { return m_window; }

    // Replaces what shows in each piece's rectangle by the piece's picture.
    void replace(const std::vector<Piece>& pieces);
    // Shows nothing.
    void clear();

private:
    quint32 m_window = 0;
    quint32 m_region = 0;  // the server's copy of the shape (an XFIXES region)
};

// Lets the pointer pass through the window everywhere (true), or lets the window take it over its
// whole rectangle, whatever size it has now or later (false). Nothing without X or SHAPE.
void setPassesPointerThrough(quint32 window, bool through);

}  // namespace platform::x11
