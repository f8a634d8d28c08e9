#include "ui/ImageDecoder.h"

#include "logging/Message.h"
#include "platform/SquareImage.h"

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QImageReader>

#include <atomic>
#include <mutex>

namespace {

const QString kClass = QStringLiteral("ImageDecoder");

// Cache cost is in kilobytes of pixels; about 48 MB of decoded pictures at most. A refusal costs
// one, so a stream of hostile pictures is remembered too (and evicted like anything else).
constexpr qsizetype kCacheKilobytes = 48 * 1024;

std::atomic<qint64> g_readerRuns{0};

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
    QByteArray key = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    key += kind;
    key += QByteArray::number(side) + '@' + QByteArray::number(ratio);
    return key;
}

std::optional<QImage> cached(const QByteArray& key)
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (const QImage* hit = c.images.object(key)) {
        return *hit;
    }
    return std::nullopt;
}

void remember(const QByteArray& key, const QImage& image)
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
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

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint16 bigEndian16(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint16((u[0] << 8) | u[1]);
}

QString sideRefusal(quint32 width, quint32 height)
{
    if (width == 0 || height == 0 || width > quint32(ImageDecoder::kMaxSide) || height > quint32(ImageDecoder::kMaxSide)) {
        return QStringLiteral("declares %1 x %2 pixels (at most %3 per side)").arg(width).arg(height).arg(ImageDecoder::kMaxSide);
    }
    return QString();
}

// Chunks that make the pixels. Everything else (text, compressed text, colour profiles,
// animation, private chunks) is left out of what the reader gets: none of it changes a picture
// shown at avatar size, and the compressed ones would be inflated by the reader.
bool pixelChunk(QByteArrayView type)
{
    static const char* const kept[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "pHYs"};
    for (const char* name : kept) {
        if (type == QByteArrayView(name, 4)) {
            return true;
        }
    }
    return false;
}

// Walks the chunks: each is length, type, data, CRC; the length is checked against the bytes that
// remain before anything else looks at it.
QString walkPng(const QByteArray& bytes, QByteArray* out)
{
    constexpr qsizetype kSignature = 8;
    qsizetype pos = kSignature;
    QByteArray kept = bytes.left(kSignature);
    bool sawIdat = false;
    for (int index = 0;; ++index) {
        const qsizetype remaining = bytes.size() - pos;
        if (remaining < 12) {
            return QStringLiteral("PNG ends inside a chunk header at byte %1").arg(pos);
        }
        const quint32 length = bigEndian32(bytes.constData() + pos);
        const QByteArrayView type(bytes.constData() + pos + 4, 4);
        for (char ch : type) {
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) {
                return QStringLiteral("PNG chunk %1 has no valid type").arg(index);
            }
        }
        if (length > 0x7fffffffu || qsizetype(length) > remaining - 12) {
            return QStringLiteral("PNG chunk %1 (%2) claims %3 bytes, %4 remain")
                .arg(index)
                .arg(QString::fromLatin1(type))
                .arg(length)
                .arg(remaining - 12);
        }
        const qsizetype whole = 12 + qsizetype(length);
        if (index == 0) {
            if (type != "IHDR" || length != 13) {
                return QStringLiteral("PNG does not start with its header chunk");
            }
            const QString side = sideRefusal(bigEndian32(bytes.constData() + pos + 8), bigEndian32(bytes.constData() + pos + 12));
            if (!side.isEmpty()) {
                return QStringLiteral("PNG ") + side;
            }
        } else if (type == "IHDR") {
            return QStringLiteral("PNG has a second header chunk");
        }
        sawIdat = sawIdat || type == "IDAT";
        if (pixelChunk(type)) {
            kept += QByteArrayView(bytes.constData() + pos, whole);
        }
        pos += whole;
        if (type == "IEND") {
            break;
        }
    }
    if (!sawIdat) {
        return QStringLiteral("PNG has no image data");
    }
    if (out) {
        *out = kept;
    }
    return QString();
}

// Walks the markers up to the end of the image: every segment length must fit, the frame header
// must declare a bounded size before the first scan, and the scans are counted.
QString walkJpeg(const QByteArray& bytes, QByteArray* out)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 2;
    bool sawFrame = false;
    int scans = 0;
    while (pos < size) {
        if (uchar(data[pos]) != 0xff) {
            return QStringLiteral("JPEG has no marker at byte %1").arg(pos);
        }
        while (pos < size && uchar(data[pos]) == 0xff) {
            ++pos;  // fill bytes
        }
        if (pos >= size) {
            break;
        }
        const uchar marker = uchar(data[pos++]);
        if (marker == 0xd9) {
            break;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;
        }
        if (size - pos < 2) {
            return QStringLiteral("JPEG ends inside a segment length");
        }
        const quint16 length = bigEndian16(data + pos);
        if (length < 2 || length > size - pos) {
            return QStringLiteral("JPEG segment %1 claims %2 bytes, %3 remain").arg(marker, 2, 16).arg(length).arg(size - pos);
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7) {
                return QStringLiteral("JPEG frame header is too short");
            }
            const QString side = sideRefusal(bigEndian16(data + pos + 5), bigEndian16(data + pos + 3));
            if (!side.isEmpty()) {
                return QStringLiteral("JPEG ") + side;
            }
            sawFrame = true;
        }
        pos += length;
        if (marker != 0xda) {
            continue;
        }
        if (!sawFrame) {
            return QStringLiteral("JPEG scan comes before its frame header");
        }
        if (++scans > ImageDecoder::kMaxJpegScans) {
            return QStringLiteral("JPEG has more than %1 scans").arg(ImageDecoder::kMaxJpegScans);
        }
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (pos + 1 < size) {
            const uchar next = uchar(data[pos + 1]);
            if (uchar(data[pos]) == 0xff && next != 0x00 && next != 0xff && !(next >= 0xd0 && next <= 0xd7)) {
                break;
            }
            ++pos;
        }
        if (pos + 1 >= size) {
            pos = size;
        }
    }
    if (!sawFrame || scans == 0) {
        return QStringLiteral("JPEG has no image data");
    }
    if (out) {
        *out = bytes;
    }
    return QString();
}

QImage decodeUncached(const QByteArray& bytes)
{
    QByteArray input;
    const QString refusal = ImageDecoder::structuralRefusal(bytes, &input);
    if (!refusal.isEmpty()) {
        Message::debug(2, kClass, QStringLiteral("Picture refused (%1 bytes): ").arg(bytes.size()) + refusal);
        return QImage();
    }
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatOf(bytes));
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ImageDecoder::kAllocationLimitMiB);
    ++g_readerRuns;
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > ImageDecoder::kMaxSide ||
        image.height() > ImageDecoder::kMaxSide) {
        Message::debug(2, kClass, QStringLiteral("Picture not decodable (%1 bytes): ").arg(bytes.size()) + reader.errorString());
        return QImage();
    }
    return image;
}

}  // namespace

QString ImageDecoder::structuralRefusal(const QByteArray& bytes, QByteArray* readerInput)
{
    if (bytes.size() > kMaxBytes) {
        return QStringLiteral("%1 bytes (at most %2)").arg(bytes.size()).arg(kMaxBytes);
    }
    const char* format = formatOf(bytes);
    if (!format) {
        return QStringLiteral("neither PNG nor JPEG");
    }
    return qstrcmp(format, "png") == 0 ? walkPng(bytes, readerInput) : walkJpeg(bytes, readerInput);
}

QImage ImageDecoder::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        return QImage();
    }
    const QByteArray key = keyOf(bytes, "raw");
    if (const auto hit = cached(key)) {
        return *hit;
    }
    const QImage image = decodeUncached(bytes);
    remember(key, image);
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
    if (useCache) {
        if (const auto hit = cached(key)) {
            return *hit;
        }
    }
    const QByteArray bytes = QByteArray::fromBase64(base64);
    const QImage picture = useCache ? decode(bytes) : decodeUncached(bytes);
    const QImage square = platform::squareImage(picture, side, ratio);
    if (useCache) {
        remember(key, square);
    }
    return square;
}

qint64 ImageDecoder::readerRuns()
{
    return g_readerRuns;
}

void ImageDecoder::clearCache()
{
    std::lock_guard lock(cache().mutex);
    cache().images.clear();
}
