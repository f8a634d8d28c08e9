#pragma once

#include <QImage>
#include <QtGlobal>

struct xcb_connection_t;

// The shapes of the application's own windows: where they show and where they take the pointer.
// On the application's connection (main thread only) unless another is given; without an X
// server or its SHAPE extension nothing happens.
namespace platform::x11 {

// Lets the pointer pass through the window everywhere (true), or lets the window take it over its
// whole rectangle, whatever size it has now or later (false).
void setPassesPointerThrough(quint32 window, bool through);
void setPassesPointerThrough(xcb_connection_t* connection, quint32 window, bool through);
// The window shows where `mask` (QImage::Format_MonoLSB, the window's size) has a set bit, and
// nowhere else; a null mask: nowhere.
void setShownPixels(quint32 window, const QImage& mask);
void setShownPixels(xcb_connection_t* connection, quint32 window, const QImage& mask);

}  // namespace platform::x11
