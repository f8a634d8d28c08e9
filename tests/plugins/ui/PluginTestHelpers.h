#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QtEndian>

#include "ui/ImageDecoder.h"

namespace plugintests {

// Base64 text of a small PNG of one colour, as a plug-in sends its pictures.
inline QByteArray pngBase64(const QColor& colour, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG whose header announces width x height pixels and whose data is one row's worth: a
// decoder that trusted the header would allocate the whole picture.
inline QByteArray hugePngBase64(quint32 width, quint32 height)
{
    QByteArray png = pngBase64(Qt::red, 1);
    png = QByteArray::fromBase64(png);
    // IHDR's data starts at byte 16 (signature 8, length 4, type 4); its CRC follows its 13 bytes.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png.toBase64();
}

// Asks the held decoder for more pictures than it lets wait (a picture of `colour`, at sizes not
// asked for before): the requests made before them are pushed out undecoded.
inline void pushOutWaitingDecodes(const QColor& colour)
{
    const QByteArray others = pngBase64(colour, 300);
    QObject othersContext;
    for (int i = 0; i < ImageDecoder::kMaxWaitingDecodes; ++i) {
        ImageDecoder::avatarNowOrLater(others, 20 + i / 128.0, 2, &othersContext, [](const QImage&) {});
    }
}

// Counts how often a window is shown (a sheet begun twice shows twice).
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QObject* window) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Show;
        return false;
    }
    int count = 0;
};

}  // namespace plugintests
