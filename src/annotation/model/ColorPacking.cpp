/*
 * Converts colours to and from the packed ARGB form. toARGB rounds each component, rgbValue
 * truncates a single one, and fromARGB reads only the low 32 bits.
 */
#include "annotation/model/ColorPacking.h"

#include <cmath>

namespace ColorPacking {

namespace {

quint32 packedComponent(float component)
{
    if (std::isnan(component)) {
        return 0;
    }
    // For example, 0.5 scales to 127.5 and rounds to 128.
    const double scaled = std::round(static_cast<double>(component) * 255.0);
    return static_cast<quint32>(qBound(0.0, scaled, 255.0));
}

}  // namespace

quint32 toARGB(const QColor& color)
{
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
    // Any colour (HSV, CMYK, extended RGB) is read through its RGB form.
    color.getRgbF(&red, &green, &blue, &alpha);
    return (packedComponent(alpha) << 24) | (packedComponent(red) << 16) | (packedComponent(green) << 8)
        | packedComponent(blue);
}

QColor fromARGB(qint64 value)
{
    // Shifting the unsigned form takes a negative value's two's-complement bits; -1 gives 0xFF in
    // every channel, opaque white.
    const auto bits = static_cast<quint64>(value);
    return QColor(static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 24) & 0xFF));
}

quint32 rgbValue(double c)
{
    if (std::isnan(c)) {
        return 0;
    }
    // For example, 0.5 gives 127.5, cut to 127.
    return static_cast<quint32>(qBound(0.0, std::trunc(c * 255.0), 255.0));
}

}  // namespace ColorPacking
