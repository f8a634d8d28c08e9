#include "sharing/model/ImageTile.h"

#include "logging/Message.h"

#include <turbojpeg.h>

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Largest side a JPEG can carry.
constexpr int kMaxJpegSide = 65500;
// Output buffers up to this size stay with the thread for the next tile; a larger one (a whole
// high-resolution picture) is freed after use.
constexpr unsigned long kRetainedBufferLimit = 8UL * 1024 * 1024;

// One compressor and one output buffer per thread, reused for every tile encoded there.
class ThreadEncoder {
public:
    ThreadEncoder() : m_handle(tjInitCompress()) {}
    ~ThreadEncoder()
    {
        if (m_buffer) {
            tjFree(m_buffer);
        }
        if (m_handle) {
            tjDestroy(m_handle);
        }
    }
    ThreadEncoder(const ThreadEncoder&) = delete;
    ThreadEncoder& operator=(const ThreadEncoder&) = delete;

    tjhandle handle() const { return m_handle; }

    // tjBufSize of the size, kept for the last size asked (tiles of a frame mostly share one).
    unsigned long bound(int width, int height)
    {
        if (width != m_boundWidth || height != m_boundHeight) {
            m_bound = tjBufSize(width, height, TJSAMP_420);
            m_boundWidth = width;
            m_boundHeight = height;
        }
        return m_bound;
    }

    // A buffer of at least `size` bytes (at most INT_MAX): the retained one, or a one-off that the caller frees
    // (ownsResult set) when it would be too large to keep.
    unsigned char* bufferFor(unsigned long size, bool& ownsResult)
    {
        ownsResult = false;
        if (m_buffer && size <= m_capacity) {
            return m_buffer;
        }
        if (size > kRetainedBufferLimit) {
            ownsResult = true;
            return tjAlloc(static_cast<int>(size));
        }
        if (m_buffer) {
            tjFree(m_buffer);
        }
        m_buffer = tjAlloc(static_cast<int>(size));
        m_capacity = m_buffer ? size : 0;
        return m_buffer;
    }

private:
    tjhandle m_handle = nullptr;
    unsigned char* m_buffer = nullptr;
    unsigned long m_capacity = 0;
    int m_boundWidth = -1;
    int m_boundHeight = -1;
    unsigned long m_bound = 0;
};

ThreadEncoder& threadEncoder()
{
    thread_local ThreadEncoder encoder;
    return encoder;
}

// The TurboJPEG layout of a QImage format whose pixels it reads as they are, or -1.
int pixelFormatOf(QImage::Format format)
{
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (format) {
    case QImage::Format_RGB32:
        return little ? TJPF_BGRX : TJPF_XRGB;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return little ? TJPF_BGRA : TJPF_ARGB;
    case QImage::Format_RGBX8888:
        return TJPF_RGBX;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return TJPF_RGBA;
    case QImage::Format_RGB888:
        return TJPF_RGB;
    case QImage::Format_BGR888:
        return TJPF_BGR;
    default:
        return -1;
    }
}

void logFailure(const QString& reason)
{
    ZP_LOG(2, QStringLiteral("ImageTile"), QStringLiteral("JPEG encoding failed: ") + reason);
}

}  // namespace

ImageTile::ImageTile(QImage image, qint64 xCoordinate, qint64 yCoordinate)
    : image(std::move(image)), xCoordinate(xCoordinate), yCoordinate(yCoordinate)
{
}

std::optional<QByteArray> ImageTile::jpegData(int quality) const
{
    std::optional<QByteArray> result;
    encodeJpeg(quality, [&](QByteArrayView jpeg) { result = jpeg.toByteArray(); });
    return result;
}

bool ImageTile::encodeJpeg(int quality, const std::function<void(QByteArrayView)>& use) const
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        logFailure(QStringLiteral("empty picture"));
        return false;
    }
    if (image.width() > kMaxJpegSide || image.height() > kMaxJpegSide) {
        logFailure(QStringLiteral("picture of %1 x %2 is too large").arg(image.width()).arg(image.height()));
        return false;
    }

    // Pixels in a layout the encoder reads directly; anything else is converted once.
    QImage converted;
    const QImage* source = &image;
    int pixelFormat = pixelFormatOf(image.format());
    if (pixelFormat < 0) {
        converted = image.convertToFormat(QImage::Format_RGB32);
        source = &converted;
        pixelFormat = pixelFormatOf(converted.format());
        if (converted.isNull() || pixelFormat < 0) {
            logFailure(QStringLiteral("unsupported pixel format"));
            return false;
        }
    }
    if (source->bytesPerLine() > INT_MAX) {
        logFailure(QStringLiteral("row too long"));
        return false;
    }

    ThreadEncoder& encoder = threadEncoder();
    if (!encoder.handle()) {
        logFailure(QStringLiteral("no compressor"));
        return false;
    }
    const int width = source->width();
    const int height = source->height();
    const unsigned long bound = encoder.bound(width, height);
    if (bound == static_cast<unsigned long>(-1) || bound > static_cast<unsigned long>(INT_MAX)) {
        logFailure(QStringLiteral("no output size for %1 x %2").arg(width).arg(height));
        return false;
    }
    bool ownsBuffer = false;
    unsigned char* buffer = encoder.bufferFor(bound, ownsBuffer);
    if (!buffer) {
        logFailure(QStringLiteral("out of memory"));
        return false;
    }

    unsigned long jpegSize = bound;
    const int rc = tjCompress2(encoder.handle(), source->constBits(), width, static_cast<int>(source->bytesPerLine()),
                               height, pixelFormat, &buffer, &jpegSize, TJSAMP_420, std::clamp(quality, 1, 100),
                               TJFLAG_NOREALLOC);
    if (rc == 0) {
        use(QByteArrayView(buffer, static_cast<qsizetype>(jpegSize)));
    } else {
        logFailure(QString::fromUtf8(tjGetErrorStr2(encoder.handle())));
    }
    if (ownsBuffer) {
        tjFree(buffer);
    }
    return rc == 0;
}
