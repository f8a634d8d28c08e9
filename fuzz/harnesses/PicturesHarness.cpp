#include "harnesses/Harnesses.h"

#include "platform/x11/WindowServer.h"
#include "ui/ImageDecoder.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/PictureComposer.h"

#include <QtEndian>

#include <vector>

namespace zpfuzz {

namespace {

// A picture from a participant or the hub, through the one decoder: refused, or within its bounds.
void decodedPicture(const QByteArray& bytes)
{
    const QImage picture = ImageDecoder::decode(bytes);
    if (!picture.isNull()) {
        ZPFUZZ_CHECK(picture.width() <= ImageDecoder::kMaxSide && picture.height() <= ImageDecoder::kMaxSide);
        ZPFUZZ_CHECK(ImageDecoder::structuralRefusal(bytes).isEmpty());
    }
    const QImage square = ImageDecoder::avatar(bytes.toBase64(), 40, 2, false);
    ZPFUZZ_CHECK(square.isNull() || square.size() == QSize(80, 80));
    ZPFUZZ_CHECK(square.isNull() == picture.isNull());
}

// Another program's _NET_WM_ICON value (32-bit items, little-endian here).
void windowIcon(const QByteArray& bytes)
{
    std::vector<quint32> items(static_cast<std::size_t>(bytes.size() / 4));
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
    }
    const QImage icon = platform::x11::iconFromNetWmIcon(items.data(), items.size(), 64);
    ZPFUZZ_CHECK(icon.isNull() || (icon.width() <= platform::x11::kMaxIconSide && icon.height() <= platform::x11::kMaxIconSide));
}

// Pieces of a presented display composed into its stored picture. Each piece: content type (1
// byte), x, y, width, height, JPEG length (2 bytes each, little-endian), the JPEG bytes.
void viewerComposition(const QByteArray& bytes)
{
    viewer::PictureComposer composer;
    ImageResponse stored;
    qsizetype at = 0;
    for (int pieces = 0; at + 11 <= bytes.size() && pieces < 8; ++pieces) {
        const char* p = bytes.constData() + at;
        ImageResponse piece;
        piece.contentType = uchar(p[0]);
        piece.xCoordinate = qFromLittleEndian<quint16>(p + 1);
        piece.yCoordinate = qFromLittleEndian<quint16>(p + 3);
        piece.width = qFromLittleEndian<quint16>(p + 5);
        piece.height = qFromLittleEndian<quint16>(p + 7);
        const qsizetype length = std::min<qsizetype>(qFromLittleEndian<quint16>(p + 9), bytes.size() - at - 11);
        piece.imageData = bytes.mid(at + 11, length);
        at += 11 + length;
        const viewer::ComposeResult result = composer.compose(stored, piece);
        if (result.accepted()) {
            ZPFUZZ_CHECK(stored.image.size() == QSize(int(stored.width), int(stored.height)));
        }
        // A failed decode may have changed the stored picture: then it names the area, inside it.
        ZPFUZZ_CHECK(result.dirty.isEmpty() || stored.image.rect().contains(result.dirty));
    }
}

}  // namespace

void pictures(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        decodedPicture(bytes);
        break;
    case 1:
        windowIcon(bytes);
        break;
    default:
        viewerComposition(bytes);
        break;
    }
}

}  // namespace zpfuzz
