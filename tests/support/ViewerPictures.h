#pragma once

// Pictures for the viewer's tests: solid blocks that survive JPEG within a few levels, their JPEG
// bytes, and comparisons with a tolerance.
#include "sharing/model/ImageTile.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdlib>

namespace testsupport {

// A grey of its own for neighbouring block indexes. Greys only: the decoder smooths colour
// differences across block edges (chroma is stored at half resolution), not brightness.
inline QColor blockColor(int index)
{
    const int level = (index * 67 + 40) % 216 + 20;
    return QColor(level, level, level);
}

// Solid blocks of `block` pixels (keep it a multiple of 16 so JPEG keeps them flat), numbered
// row by row from `firstIndex`.
inline QImage blockPicture(int width, int height, int block = 32, int firstIndex = 0)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int columns = (width + block - 1) / block;
    for (int y = 0; y < height; y += block) {
        for (int x = 0; x < width; x += block) {
            painter.fillRect(x, y, block, block, blockColor(firstIndex + (y / block) * columns + x / block));
        }
    }
    return picture;
}

inline QImage solidPicture(int width, int height, const QColor& color)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(color);
    return picture;
}

inline QByteArray jpegOf(const QImage& picture, int quality = 80)
{
    return ImageTile(picture, 0, 0).jpegData(quality).value_or(QByteArray());
}

// The JPEG bytes with the size in their frame header replaced (a header that lies).
inline QByteArray withDeclaredSize(QByteArray jpeg, int width, int height)
{
    for (qsizetype i = 0; i + 8 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Largest difference of one colour channel between the two pictures over `area` (in both);
// `offset` is where `area` of `actual` lies in `expected`.
inline int largestDifference(const QImage& actual, const QImage& expected, const QRect& area,
                             const QPoint& offset = QPoint())
{
    int largest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x + offset.x(), y + offset.y());
            largest = std::max({largest, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                std::abs(qBlue(a) - qBlue(e))});
        }
    }
    return largest;
}

}  // namespace testsupport
