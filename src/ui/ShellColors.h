#pragma once

#include <QColor>

// Colours the shell defines besides the program-wide ones of ui/Colors.h.

// Plain black and white texts (the PIN screen's title, the footer).
inline QColor calibratedBlack()
{
    return QColor::fromRgbF(0, 0, 0, 1);
}
inline QColor calibratedWhite()
{
    return QColor::fromRgbF(1, 1, 1, 1);
}
// The avatars' ground (a dark blue); the initial is drawn in uiBlue().
inline QColor uiDarkBlueColor()
{
    return QColor::fromRgbF(0.014f, 0.172f, 0.367f, 1.0f);
}
