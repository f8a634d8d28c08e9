#include "plugins/ui/PluginImage.h"

#include "ui/BackingScale.h"
#include "ui/ImageDecoder.h"

#include <QByteArrayView>
#include <QCache>
#include <QHashFunctions>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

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

SquareKey squareKey(const QByteArray& base64, qreal side, const QColor& ground)
{
    return SquareKey{base64, qRound(side * BackingScale::maxBackingScaleFactor()), ground.rgba()};
}

std::optional<Square> cachedSquare(const SquareKey& key)
{
    SquareCache& cache = squareCache();
    std::lock_guard lock(cache.mutex);
    const Square* hit = cache.squares.object(key);
    return hit ? std::optional<Square>(*hit) : std::nullopt;
}

// The square of the key's ground with `picture` (the decoder's avatar, or null) over it, kept.
Square composeSquare(const SquareKey& key, const QImage& picture)
{
    QImage canvas(key.pixels, key.pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor::fromRgba(key.ground));
    if (!picture.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, key.pixels, key.pixels), picture);
    }
    const Square square{canvas, !picture.isNull()};
    SquareCache& cache = squareCache();
    std::lock_guard lock(cache.mutex);
    const qsizetype cost = std::max<qsizetype>(1, (canvas.sizeInBytes() + key.data.size()) / 1024);
    cache.squares.insert(key, new Square(square), cost);
    return square;
}

QImage atRatio(QImage image)
{
    image.setDevicePixelRatio(BackingScale::maxBackingScaleFactor());
    return image;
}

}  // namespace

QImage pluginSquareImage(const QByteArray& base64, qreal side, const QColor& ground, bool* decoded)
{
    const SquareKey key = squareKey(base64, side, ground);
    std::optional<Square> square = cachedSquare(key);
    if (!square) {
        const qreal ratio = BackingScale::maxBackingScaleFactor();
        square = composeSquare(key, base64.isEmpty() ? QImage() : ImageDecoder::avatar(base64, side, ratio));
    }
    if (decoded) {
        *decoded = square->decoded;
    }
    return atRatio(square->image);
}

std::optional<QImage> pluginSquareImageNowOrLater(const QByteArray& base64, qreal side, const QColor& ground,
                                                  QObject* context,
                                                  std::function<void(const QImage& square, bool decoded)> ready,
                                                  std::function<void()> dropped, bool* decoded)
{
    const auto now = [decoded](const Square& square) {
        if (decoded) {
            *decoded = square.decoded;
        }
        return atRatio(square.image);
    };
    const SquareKey key = squareKey(base64, side, ground);
    if (const std::optional<Square> square = cachedSquare(key)) {
        return now(*square);
    }
    if (base64.isEmpty()) {
        return now(composeSquare(key, QImage()));
    }
    const std::optional<QImage> picture = ImageDecoder::avatarNowOrLater(
        base64, side, BackingScale::maxBackingScaleFactor(), context,
        [key, ready = std::move(ready)](const QImage& picture) {
            const Square square = composeSquare(key, picture);
            ready(atRatio(square.image), square.decoded);
        },
        std::move(dropped));
    if (!picture) {
        return std::nullopt;
    }
    return now(composeSquare(key, *picture));
}
