/*
 * Decodes received JPEG pictures and tiles with TurboJPEG into the stored ImageResponse of a
 * display. compose checks each piece and routes it. A whole picture (content type 0), or a tile as
 * large as the stored picture, goes to replace, which decodes in place, into a new image, or into
 * scratch memory that is then scaled. Other tiles go to drawTile, which decodes straight into the
 * picture, or through scratch memory when the tile is clipped. JpegDecoder owns the decompressor
 * handle and a reusable scratch buffer. Each result carries an outcome and the rectangle of pixels
 * that may have changed.
 */
#include "viewer/model/PictureComposer.h"

#include "logging/Message.h"
#include "viewer/model/DecimalText.h"
#include "viewer/model/ImageResponse.h"

#include <turbojpeg.h>

#include <QImage>

#include <cstring>

namespace viewer {

namespace {

// The class name passed to every log call here.
const QString kClass = QStringLiteral("ViewPresentationWindow");

// The decoder keeps its handle untyped; this casts it back for each TurboJPEG call.
tjhandle handleOf(void* handle)
{
    return static_cast<tjhandle>(handle);
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

}  // namespace

bool pictureSizeAllowed(qint64 width, qint64 height)
{
    // Zero or negative sides fail. The area is multiplied as qint64 only after both sides pass
    // their own limit.
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// tjInitDecompress gives null on failure. readHeader and decode then fail, and lastError says "no
// decoder".
JpegDecoder::JpegDecoder() : m_handle(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder()
{
    if (m_handle != nullptr) {
        tjDestroy(handleOf(m_handle));
    }
}

// Only the header is parsed, which gives the size before any memory is taken for the pixels.
std::optional<QSize> JpegDecoder::readHeader(const QByteArray& jpeg)
{
    if (m_handle == nullptr || jpeg.isEmpty()) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const int rc = tjDecompressHeader3(handleOf(m_handle), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                       static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                                       &colorspace);
    if (rc != 0 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QSize(width, height);
}

// rows must hold size.height() rows of pitch bytes. TJPF_BGRA writes 4 bytes per pixel in the
// order B, G, R, A, which is how Format_RGB32 lays out a pixel in memory on little-endian
// machines.
bool JpegDecoder::decode(const QByteArray& jpeg, QSize size, uchar* rows, qsizetype pitch)
{
    if (m_handle == nullptr) {
        return false;
    }
    const int rc = tjDecompress2(handleOf(m_handle), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), rows, size.width(), static_cast<int>(pitch),
                                 size.height(), TJPF_BGRA, 0);
    // A warning (a truncated or slightly damaged stream) still leaves a whole picture.
    return rc == 0 || tjGetErrorCode(handleOf(m_handle)) == TJERR_WARNING;
}

// The buffer only grows, and its old contents stay. For example, 200 x 100 needs 80000 bytes. The
// returned pointer stays valid until a later call grows the buffer.
uchar* JpegDecoder::scratch(QSize size)
{
    const auto needed = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    if (m_scratch.size() < needed) {
        m_scratch.resize(needed);
    }
    return m_scratch.data();
}

// TurboJPEG's text for the last error on this handle.
QString JpegDecoder::lastError() const
{
    return m_handle == nullptr ? QStringLiteral("no decoder") : QString::fromUtf8(tjGetErrorStr2(handleOf(m_handle)));
}

ComposeResult PictureComposer::compose(ImageResponse& stored, const ImageResponse& piece)
{
    const bool wholePicture = piece.contentType == 0;
    const bool hasPicture = stored.hasPicture() && !stored.image.isNull();
    // A tile away from the origin has nothing to be drawn into yet.
    if (!wholePicture && !hasPicture && (piece.xCoordinate != 0 || piece.yCoordinate != 0)) {
        return {ComposeResult::Outcome::DroppedNoPicture, {}};
    }

    // The header is read before any allocation, so undecodable data and oversized pictures are
    // dropped cheaply.
    const std::optional<QSize> jpegSize = m_decoder.readHeader(piece.imageData);
    if (!jpegSize) {
        Message::debug(2, kClass,
                       QStringLiteral("Picture data of %1 bytes at (%2, %3) does not decode; dropped")
                           .arg(piece.imageData.size())
                           .arg(piece.xCoordinate)
                           .arg(piece.yCoordinate));
        return {ComposeResult::Outcome::DroppedUndecodable, {}};
    }
    if (!pictureSizeAllowed(jpegSize->width(), jpegSize->height())) {
        Message::debug(2, kClass,
                       QStringLiteral("Picture data of %1 pixels is larger than accepted; dropped").arg(sizeText(*jpegSize)));
        return {ComposeResult::Outcome::DroppedBadSize, {}};
    }

    // The announced sizes are compared only to log a change; the routing below does not depend on
    // it.
    if (stored.height != piece.height || stored.width != piece.width) {
        Message::debug(1, kClass, QStringLiteral("Resolution Change"));
    }

    if (wholePicture) {
        ZP_LOG(0, kClass, QStringLiteral("Initial ImageResponse"));
        ZP_LOG(1, kClass,
               QStringLiteral("Initial ImageResponse width: ") + decimalText(jpegSize->width()) +
                   QStringLiteral(" height: ") + decimalText(jpegSize->height()));
        return replace(stored, piece, *jpegSize, false);
    }
    // With no picture stored, the tile's announced size stands in. For example, a 1920 x 1080 tile
    // at (0, 0) announcing 1920 x 1080 becomes the picture as a full refresh.
    const QSize storedSize = hasPicture ? stored.image.size() : QSize(int(piece.width), int(piece.height));
    if (*jpegSize == storedSize) {
        return replace(stored, piece, *jpegSize, true);
    }
    // A smaller tile at the origin with nothing under it is dropped.
    if (!hasPicture) {
        ZP_LOG(0, kClass,
               QStringLiteral("Tile of %1 pixels at the origin while no picture is stored; dropped").arg(sizeText(*jpegSize)));
        return {ComposeResult::Outcome::DroppedNoPicture, {}};
    }
    return drawTile(stored, piece, *jpegSize);
}

ComposeResult PictureComposer::replace(ImageResponse& stored, const ImageResponse& piece, QSize jpegSize,
                                       bool fullRefresh)
{
    // The announced size is checked too, because it sizes the image, while the JPEG's own size was
    // checked by compose.
    if (!pictureSizeAllowed(piece.width, piece.height)) {
        Message::debug(2, kClass,
                       QStringLiteral("Picture of %1 x %2 pixels is outside the accepted size; dropped")
                           .arg(piece.width)
                           .arg(piece.height));
        return {ComposeResult::Outcome::DroppedBadSize, {}};
    }
    const QSize announced(int(piece.width), int(piece.height));
    if (fullRefresh) {
        ZP_LOG(0, kClass, QStringLiteral("Full Window Refresh"));
        ZP_LOG(0, kClass,
               QStringLiteral("x: %1   y: %2   width: %3   height: %4   oldwidth: %5  oldheight: %6")
                   .arg(piece.xCoordinate)
                   .arg(piece.yCoordinate)
                   .arg(jpegSize.width())
                   .arg(jpegSize.height())
                   .arg(stored.image.width())
                   .arg(stored.image.height()));
    }

    QImage& image = stored.image;
    bool decoded = false;
    QRect dirty;
    // Same size: the pixels are decoded straight into the image. Otherwise they are decoded into
    // scratch memory and scaled, so that 960 x 540 data announcing 1920 x 1080 is stretched twice
    // in each direction.
    if (jpegSize == announced) {
        // Decode in place when the held picture has the size and nobody else shares its memory.
        if (image.size() == announced && image.format() == QImage::Format_RGB32 && image.isDetached()) {
            decoded = m_decoder.decode(piece.imageData, jpegSize, image.bits(), image.bytesPerLine());
            dirty = image.rect();  // a failed decode may have changed part of it
        } else {
            // The decode goes into a new image, so a failed decode leaves the held picture
            // untouched and the dirty rectangle empty. A null image means the allocation failed.
            QImage fresh(announced, QImage::Format_RGB32);
            if (fresh.isNull()) {
                Message::debug(2, kClass,
                               QStringLiteral("No memory for a picture of %1 pixels; dropped").arg(sizeText(announced)));
                return {ComposeResult::Outcome::DroppedBadSize, {}};
            }
            decoded = m_decoder.decode(piece.imageData, jpegSize, fresh.bits(), fresh.bytesPerLine());
            if (decoded) {
                image = std::move(fresh);
                dirty = image.rect();
            }
        }
    } else {
        uchar* rows = m_decoder.scratch(jpegSize);
        decoded = m_decoder.decode(piece.imageData, jpegSize, rows, qsizetype(jpegSize.width()) * 4);
        if (decoded) {
            Message::debug(1, kClass,
                           QStringLiteral("Picture of %1 pixels scaled to its announced size of %2")
                               .arg(sizeText(jpegSize), sizeText(announced)));
            // The wrapped image uses the scratch memory without copying it. scaled() returns an
            // image with its own pixels, so the scratch buffer can be reused later.
            const QImage wrapped(rows, jpegSize.width(), jpegSize.height(), jpegSize.width() * 4,
                                 QImage::Format_RGB32);
            image = wrapped.scaled(announced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            dirty = image.rect();
        }
    }
    if (!decoded) {
        Message::debug(2, kClass, QStringLiteral("Picture data does not decode (%1); dropped").arg(m_decoder.lastError()));
        // The rectangle is not empty only when an in-place decode may have changed pixels, so that
        // the caller can repaint them.
        return {ComposeResult::Outcome::DroppedUndecodable, dirty};
    }

    // The record's fields change only after a successful decode; a dropped piece leaves the
    // previous ones.
    stored.userID = piece.userID;
    stored.contentType = piece.contentType;
    stored.imageData = piece.imageData;
    stored.xCoordinate = piece.xCoordinate;
    stored.yCoordinate = piece.yCoordinate;
    stored.width = piece.width;
    stored.height = piece.height;
    return {fullRefresh ? ComposeResult::Outcome::FullRefresh : ComposeResult::Outcome::WholePicture, dirty};
}

ComposeResult PictureComposer::drawTile(ImageResponse& stored, const ImageResponse& piece, QSize jpegSize)
{
    QImage& image = stored.image;
    const qint64 x = piece.xCoordinate;
    const qint64 y = piece.yCoordinate;
    // The tile's origin must lie inside the picture before any pointer is computed from it. A tile
    // that runs past the right or bottom edge is clipped below.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        Message::debug(2, kClass,
                       QStringLiteral("Tile at (%1, %2) starts outside the picture of %3 pixels; dropped")
                           .arg(x)
                           .arg(y)
                           .arg(sizeText(image.size())));
        return {ComposeResult::Outcome::DroppedOutside, {}};
    }
    // The int casts hold because x and y are below the image's width and height.
    const QRect tile(int(x), int(y), jpegSize.width(), jpegSize.height());
    const QRect inside = tile & image.rect();
    // bits() detaches a picture that someone else still shares, so the copy they hold stays intact.
    uchar* origin = image.bits() + qsizetype(inside.y()) * image.bytesPerLine() + qsizetype(inside.x()) * 4;
    if (inside == tile) {
        // An unclipped tile is decoded straight into the picture's rows, using the picture's
        // pitch. A failed decode may have written part of it, so `inside` is still returned as
        // dirty.
        if (!m_decoder.decode(piece.imageData, jpegSize, origin, image.bytesPerLine())) {
            Message::debug(2, kClass, QStringLiteral("Tile data does not decode (%1); dropped").arg(m_decoder.lastError()));
            return {ComposeResult::Outcome::DroppedUndecodable, inside};
        }
        return {ComposeResult::Outcome::Tile, inside};
    }

    // A clipped tile is decoded whole into scratch memory, and only its part inside the picture is
    // copied, row by row. For example, a 256-pixel-wide tile at x 1800 of a 1920-wide picture
    // copies 120 pixels, 480 bytes, per row. A failed decode here leaves the picture untouched.
    const qsizetype pitch = qsizetype(jpegSize.width()) * 4;
    const uchar* rows = m_decoder.scratch(jpegSize);
    if (!m_decoder.decode(piece.imageData, jpegSize, const_cast<uchar*>(rows), pitch)) {
        Message::debug(2, kClass, QStringLiteral("Tile data does not decode (%1); dropped").arg(m_decoder.lastError()));
        return {ComposeResult::Outcome::DroppedUndecodable, {}};
    }
    const auto rowBytes = static_cast<std::size_t>(inside.width()) * 4;
    for (int row = 0; row < inside.height(); ++row) {
        std::memcpy(origin + qsizetype(row) * image.bytesPerLine(), rows + qsizetype(row) * pitch, rowBytes);
    }
    return {ComposeResult::Outcome::Tile, inside};
}

}  // namespace viewer
