#include "ui/ImageDecoder.h"

#include "platform/SquareImage.h"

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QImageReader>

#include <mutex>

namespace {

// Cache cost is in kilobytes of pixels; about 48 MB of decoded pictures at most.
constexpr qsizetype kCacheKilobytes = 48 * 1024;

struct Cache {
    std::mutex mutex;
    QCache<QByteArray, QImage> images{kCacheKilobytes};
};

Cache& cache()
{
    static Cache c;
    return c;
}

QByteArray keyOf(const QByteArray& data, const char* kind, qreal side = 0, qreal ratio = 0)
{
    QByteArray key = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    key += kind;
    key += QByteArray::number(side) + '@' + QByteArray::number(ratio);
    return key;
}

qsizetype costOf(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

const char* formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return "jpeg";
    }
    return nullptr;
}

QImage decodeUncached(const QByteArray& bytes)
{
    const char* format = formatOf(bytes);
    if (!format || bytes.size() > ImageDecoder::kMaxBase64Bytes / 4 * 3) {
        return QImage();
    }
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > ImageDecoder::kMaxSide || declared.height() > ImageDecoder::kMaxSide) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > ImageDecoder::kMaxSide ||
        image.height() > ImageDecoder::kMaxSide) {
        return QImage();
    }
    return image;
}

}  // namespace

QImage ImageDecoder::decode(const QByteArray& bytes)
{
    const QByteArray key = keyOf(bytes, "raw");
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (const QImage* hit = c.images.object(key)) {
            return *hit;
        }
    }
    QImage image = decodeUncached(bytes);
    if (!image.isNull()) {
        std::lock_guard lock(c.mutex);
        c.images.insert(key, new QImage(image), costOf(image));
    }
    return image;
}

QImage ImageDecoder::decodeBase64(const QByteArray& base64)
{
    if (base64.isEmpty() || base64.size() > kMaxBase64Bytes) {
        return QImage();
    }
    return decode(QByteArray::fromBase64(base64));
}

QImage ImageDecoder::avatar(const QByteArray& base64, qreal side, qreal ratio, bool useCache)
{
    if (base64.isEmpty() || base64.size() > kMaxBase64Bytes) {
        return QImage();
    }
    const QByteArray key = keyOf(base64, "avatar", side, ratio);
    Cache& c = cache();
    if (useCache) {
        std::lock_guard lock(c.mutex);
        if (const QImage* hit = c.images.object(key)) {
            return *hit;
        }
    }
    const QByteArray bytes = QByteArray::fromBase64(base64);
    if (!formatOf(bytes) || (useCache ? decode(bytes) : decodeUncached(bytes)).isNull()) {
        return QImage();
    }
    // The landed square-picture helper does the fitting (and its own, wider, bounds).
    QImage square = platform::resizeImageFromData(bytes, false, side, true, ratio);
    if (useCache && !square.isNull()) {
        std::lock_guard lock(c.mutex);
        c.images.insert(key, new QImage(square), costOf(square));
    }
    return square;
}

void ImageDecoder::clearCache()
{
    std::lock_guard lock(cache().mutex);
    cache().images.clear();
}
