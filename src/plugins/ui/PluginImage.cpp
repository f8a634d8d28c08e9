#include "plugins/ui/PluginImage.h"

#include "ui/BackingScale.h"
#include "ui/ImageDecoder.h"

#include <QPainter>

QImage pluginSquareImage(const QByteArray& base64, qreal side, const QColor& ground, bool* decoded)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    const int pixels = qRound(side * ratio);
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
    return canvas;
}
