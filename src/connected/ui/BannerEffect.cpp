/*
 * Filters a widget's rendering as a graphics effect. draw() takes the source as a device-pixel
 * image, pushes its colours by the saturation factor, blurs it with repeated box passes, and
 * paints the result back at the source's device offset. The setters clamp their values and
 * schedule a repaint. saturate and blur are static, so they also work on images outside the
 * effect. Both convert the image to premultiplied ARGB first.
 */
#include "connected/ui/BannerEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

BannerEffect::BannerEffect(QObject* parent) : QGraphicsEffect(parent) {}

void BannerEffect::setBlurRadius(qreal radius)
{
    m_radius = std::clamp<qreal>(radius, 0, 64);
    update();
}

void BannerEffect::setSaturation(qreal saturation)
{
    m_saturation = std::clamp<qreal>(saturation, 0, 8);
    update();
}

void BannerEffect::saturate(QImage& image, qreal factor)
{
    if (factor == 1) {
        return;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Fixed point with 256 as 1.0, so factor 1.5 gives 384. With luma 100, a channel of 200
    // becomes 100 + ((100 × 384) >> 8) = 250 before the clamp.
    const int f = static_cast<int>(std::lround(factor * 256));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            // Rec. 709 luma, then each channel moved away from it by the factor.
            const int luma = (qRed(p) * 54 + qGreen(p) * 183 + qBlue(p) * 19) >> 8;
            // Clamping to alpha keeps each premultiplied channel no larger than its alpha; factor
            // 0 turns every channel into the luma.
            const auto push = [&](int c) { return std::clamp(luma + (((c - luma) * f) >> 8), 0, a); };
            line[x] = qRgba(push(qRed(p)), push(qGreen(p)), push(qBlue(p)), a);
        }
    }
}

namespace {

// One box pass of width 2r+1 along rows (horizontal) or columns, on premultiplied pixels.
void boxPass(QImage& image, int r, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    // Each line is copied first because results are written in place, while the running sums must
    // read unfiltered values.
    std::vector<QRgb> copy(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto pixel = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i) {
            copy[static_cast<std::size_t>(i)] = pixel(i);
        }
        int sa = 0, sr = 0, sg = 0, sb = 0;
        // Indices before 0 or past the end read the edge pixel, so the window never leaves the
        // line.
        const auto at = [&](int i) { return copy[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        for (int i = -r; i <= r; ++i) {
            const QRgb p = at(i);
            sa += qAlpha(p); sr += qRed(p); sg += qGreen(p); sb += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(sr / window, sg / window, sb / window, sa / window);
            // Slides the window by one for output i+1: drop the pixel at i−r and add the one at
            // i+r+1.
            const QRgb out = at(i - r);
            const QRgb in = at(i + r + 1);
            sa += qAlpha(in) - qAlpha(out); sr += qRed(in) - qRed(out);
            sg += qGreen(in) - qGreen(out); sb += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

void BannerEffect::blur(QImage& image, qreal radius)
{
    if (radius < 0.5 || image.isNull()) {
        return;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes each way come close to a Gaussian of the radius.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

void BannerEffect::draw(QPainter* painter)
{
    if (m_radius < 0.5 && m_saturation == 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) {
        return;
    }
    QImage image = source.toImage();
    saturate(image, m_saturation);
    // The radius is in points and the pixmap in device pixels: 8 points at ratio 2 blur with 16,
    // so r is 8.
    blur(image, m_radius * source.devicePixelRatio());
    const QTransform saved = painter->worldTransform();
    // The offset is in device coordinates, so the transform is cleared for the paint and restored
    // afterwards.
    painter->setWorldTransform(QTransform());
    // Device pixels under an identity transform: drawn one to one.
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(1);
    painter->drawPixmap(offset, result);
    painter->setWorldTransform(saved);
}
