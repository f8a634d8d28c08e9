#pragma once

#include <QColor>

// Colours the shell itself defines. Screens that own other named colours keep them with their code.
namespace Colors {

// Plain black text (the PIN screen's title and other dark texts).
inline QColor calibratedBlack()
{
    return QColor::fromRgbF(0, 0, 0, 1);
}
inline QColor calibratedWhite()
{
    return QColor::fromRgbF(1, 1, 1, 1);
}
// The avatars' ground (a dark blue).
inline QColor uiDarkBlueColor()
{
    return QColor::fromRgbF(0.014f, 0.172f, 0.367f, 1.0f);
}
// The avatars' initial.
inline QColor avatarTextColor()
{
    return QColor::fromRgbF(0.042f, 0.355f, 0.722f, 1.0f);
}

}  // namespace Colors
