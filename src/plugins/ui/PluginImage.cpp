#include "plugins/ui/PluginImage.h"

#include "ui/BackingScale.h"
#include "ui/ImageDecoder.h"

#include <QByteArrayView>
#include <QCache>
#include <QHashFunctions>
#include <QPainter>

#include <algorithm>
#include <mutex>

namespace {

// A finished square. The key holds the picture data itself (shared with the plug-in model, not
// copied): a bar rebuilt with unchanged pictures then compares bytes instead of taking a
// cryptographic hash of every picture on every users update.
struct SquareKey {
    QByteArray data;
    int pixels = 0;
    QRgb ground = 0;
    bool operator==(const SquareKey& other) const = default;
};

// Size, the first and the last bytes: cheap, and pictures differ there; equal hashes are settled
// by comparing the whole data.
size_t qHash(const SquareKey& key, size_t seed = 0)
{
    const QByteArrayView data(key.data);
    const qsizetype edge = std::min<qsizetype>(256, data.size());
    return qHashMulti(seed, data.size(), data.first(edge), data.last(edge), key.pixels, key.ground);
}

struct Square {
    QImage image;
    bool decoded = false;
};

struct SquareCache {
    std::mutex mutex;
    // Cost in kilobytes of pixels and data; about 16 MB at most.
    QCache<SquareKey, Square> squares{16 * 1024};
};

SquareCache& squareCache()
{
    static SquareCache cache;
    return cache;
}

}  // namespace

QImage pluginSquareImage(const QByteArray& base64, qreal side, const QColor& ground, bool* decoded)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    const int pixels = qRound(side * ratio);
    const SquareKey key{base64, pixels, ground.rgba()};
    SquareCache& cache = squareCache();
    {
        std::lock_guard lock(cache.mutex);
        if (const Square* hit = cache.squares.object(key)) {
            if (decoded) {
                *decoded = hit->decoded;
            }
            QImage image = hit->image;
            image.setDevicePixelRatio(ratio);
            return image;
        }
    }
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(ground);
    const QImage picture = base64.isEmpty() ? QImage() : ImageDecoder::avatar(base64, side, ratio);
    if (!picture.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, pixels, pixels), picture);
    }
    canvas.setDevicePixelRatio(ratio);
    if (decoded) {
        *decoded = !picture.isNull();
    }
    {
        std::lock_guard lock(cache.mutex);
        const qsizetype cost = std::max<qsizetype>(1, (canvas.sizeInBytes() + base64.size()) / 1024);
        cache.squares.insert(key, new Square{canvas, !picture.isNull()}, cost);
    }
    return canvas;
}
