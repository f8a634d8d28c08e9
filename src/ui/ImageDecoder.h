#pragma once

#include <QByteArray>
#include <QImage>

// The one decoder for pictures that come from the network (avatars, plug-in images, presenters):
// PNG or JPEG only, at most 1 MiB of Base64 text, at most 1024 x 1024 pixels, checked before the
// pixels are decoded. Results are cached by the SHA-1 of the data, so a list that is redrawn
// decodes each picture once. Anything else gives a null image. Safe from any thread.
class ImageDecoder {
public:
    static constexpr qsizetype kMaxBase64Bytes = 1024 * 1024;
    static constexpr int kMaxSide = 1024;

    // Base64 text (characters outside the alphabet are skipped) to a picture.
    static QImage decodeBase64(const QByteArray& base64);
    // Raw PNG or JPEG bytes (at most 3/4 of the Base64 limit) to a picture.
    static QImage decode(const QByteArray& bytes);

    // A square avatar of side points at the ratio from Base64 picture data: the picture fitted
    // and centred on the dark-blue ground. Cached by (data, side, ratio) unless useCache is false.
    // A null image when the data makes no acceptable picture.
    static QImage avatar(const QByteArray& base64, qreal side, qreal ratio, bool useCache = true);

    static void clearCache();
};
