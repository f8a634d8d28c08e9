#pragma once

// Pictures as a hostile participant or hub would send them, for the tests and benchmarks of the
// picture decoder and of the views that show pictures.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace testsupport {

inline QByteArray encodedPicture(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray solidPng(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedPicture(image, "PNG");
}

// A small valid PNG with, after its image data, a text chunk whose length field claims
// 0x7fffffff bytes while a few dozen follow: a reader that trusted the length would allocate
// and clear 2 GiB. About 360 bytes in all.
inline QByteArray pngWithLyingTextChunk()
{
    QByteArray png = solidPng(48, 48, QColor(200, 30, 30));
    const qsizetype iend = png.size() - 12;
    QByteArray chunk(8, '\0');
    qToBigEndian<quint32>(0x7fffffffu, chunk.data());
    chunk.replace(4, 4, "tEXt");
    chunk += QByteArray("Comment\0", 8) + QByteArray(200, 'x');
    png.insert(iend, chunk);
    return png;
}

}  // namespace testsupport
