#pragma once

#include <QColor>
#include <QtGlobal>

// The 32-bit ARGB form in which a stroke's colour travels: alpha in bits 31-24, red 23-16,
// green 15-8, blue 7-0.
namespace ColorPacking {

// Packs the colour's RGB components, each scaled to 0..255 and rounded (halves away from zero).
// Components outside 0..1 (extended colours) are clamped; a component that is not a number packs as 0.
quint32 toARGB(const QColor& color);

// Unpacks the low 32 bits of the value; higher bits are ignored.
QColor fromARGB(qint64 value);

// c times 255 cut toward zero (no rounding), clamped to 0..255.
quint32 rgbValue(double c);

}  // namespace ColorPacking
