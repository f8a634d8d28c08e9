/*
 * Builds square avatar images. Raw or Base64 bytes are decoded only when the image header declares
 * a size within kMaxSourceImageSide. The picture is then scaled to fit a canvas of squareLength
 * points times the backing scale and centred on the background colour. The device pixel ratio is
 * set so the canvas draws at its point size. Any failing step gives a null image.
 */
#include "platform/SquareImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace platform {

namespace {

// The canvas never grows beyond this, whatever side and scale the caller passes.
constexpr int kMaxCanvasSide = 4096;

QImage decodeBounded(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return QImage();
    }
    // QBuffer needs an array it can modify, so it works on a copy of the bytes.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header before any pixel is decoded, so an unknown format or a side
    // above 8192 is refused without allocating the picture.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxSourceImageSide || declared.height() > kMaxSourceImageSide) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return QImage();
    }
    return image;
}

}  // namespace

QColor avatarBackgroundColor()
{
    return QColor::fromRgbF(0.014f, 0.172f, 0.367f, 1.0f);
}

qreal mainDisplayBackingScale()
{
    // primaryScreen() needs a GUI application; without one, or without a screen, the scale is 1.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return 1.0;
    }
    const qreal ratio = screen->devicePixelRatio();
    return ratio > 0 ? ratio : 1.0;
}

QImage resizeImageFromData(const QByteArray& data, bool base64Encoding, qreal squareLength, bool isMyAvatar)
{
    // Uses the main screen's scale.
    return resizeImageFromData(data, base64Encoding, squareLength, isMyAvatar, mainDisplayBackingScale());
}

QImage resizeImageFromData(const QByteArray& data, bool base64Encoding, qreal squareLength, bool /*isMyAvatar*/,
                           qreal backingScale)
{
    // Empty data skips Base64 decoding and reaches decodeBounded as empty, which gives a null
    // image.
    const QByteArray bytes = (base64Encoding && !data.isEmpty()) ? QByteArray::fromBase64(data) : data;
    return squareImage(decodeBounded(bytes), squareLength, backingScale);
}

QImage squareImage(const QImage& picture, qreal squareLength, qreal backingScale)
{
    if (picture.isNull()) {
        return QImage();
    }

    // Example: 40 points at scale 2 give an 80-pixel side. 0.4 points at scale 1 (below 1), or
    // 3000 points at scale 2 (above 4096), give a null image, as does a non-finite product. A
    // scale of zero or less counts as 1.
    const qreal sideF = squareLength * (backingScale > 0 ? backingScale : 1.0);
    if (!std::isfinite(sideF) || sideF < 1.0 || sideF > kMaxCanvasSide) {
        return QImage();
    }
    const int side = static_cast<int>(std::lround(sideF));

    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(avatarBackgroundColor());

    // Fit the picture into the square, keeping its proportions, and centre it.
    const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    // Example: a 200x100 picture in an 80-pixel square becomes 80x40, placed at (0, 20).
    const QRectF target((side - fitted.width()) / 2.0, (side - fitted.height()) / 2.0, fitted.width(),
                        fitted.height());
    {
        // The painter is scoped so that it finishes before the canvas is returned.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
    canvas.setDevicePixelRatio(backingScale > 0 ? backingScale : 1.0);
    return canvas;
}

}  // namespace platform
