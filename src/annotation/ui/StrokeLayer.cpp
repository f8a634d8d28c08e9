#include "annotation/ui/StrokeLayer.h"

#include <QPainter>

bool StrokeLayer::matches(QSize size, qreal devicePixelRatio, const Style& style) const
{
    return !m_picture.isNull() && m_style == style && m_picture.devicePixelRatio() == devicePixelRatio &&
           m_picture.deviceIndependentSize().toSize() == size;
}

void StrokeLayer::reset(QSize size, qreal devicePixelRatio, const Style& style)
{
    m_style = style;
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    if (pixels.isEmpty()) {
        m_picture = QImage();
        return;
    }
    m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_picture.setDevicePixelRatio(devicePixelRatio);
    m_picture.fill(Qt::transparent);
}

void StrokeLayer::release()
{
    m_picture = QImage();
}

QRect StrokeLayer::reach(const QRectF& pointBounds, double lineWidth)
{
    // A miter join reaches at most the line width from its point (Qt's miter limit is twice the
    // half width); one more pixel for smoothing.
    const double margin = lineWidth + 1.0;
    return pointBounds.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

QRect StrokeLayer::reach(const AnnotationPath& path) const
{
    return reach(path.path.controlPointRect(), m_style.lineWidth);
}

bool StrokeLayer::shows(const AnnotationPath& stroke) const
{
    return !stroke.path.isEmpty() && stroke.alpha() > 0.0;
}

void StrokeLayer::draw(QPainter& painter, const AnnotationPath& stroke, const QPainterPath& path) const
{
    QColor color = stroke.color();
    if (m_style.opaque) {
        color.setAlphaF(1.0f);
    }
    QPen pen(color, m_style.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}

void StrokeLayer::drawOnTop(const AnnotationPath& stroke, const QPainterPath& path)
{
    if (m_picture.isNull() || !shows(stroke) || path.elementCount() < 2) {
        return;
    }
    QPainter painter(&m_picture);
    painter.setRenderHint(QPainter::Antialiasing, !m_style.opaque);
    painter.setBrush(Qt::NoBrush);
    draw(painter, stroke, path);
}

void StrokeLayer::compose(const QRegion& area, std::initializer_list<const QList<AnnotationPath>*> lists)
{
    if (m_picture.isNull()) {
        return;
    }
    const QRegion clip = area & QRect(QPoint(0, 0), m_picture.deviceIndependentSize().toSize());
    if (clip.isEmpty()) {
        return;
    }
    QPainter painter(&m_picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : clip) {
        painter.fillRect(rect, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRegion(clip);
    painter.setRenderHint(QPainter::Antialiasing, !m_style.opaque);
    painter.setBrush(Qt::NoBrush);
    const QRect bounds = clip.boundingRect();
    for (const QList<AnnotationPath>* list : lists) {
        for (const AnnotationPath& stroke : *list) {
            if (!shows(stroke)) {
                continue;
            }
            const QRect r = reach(stroke);
            if (r.intersects(bounds) && clip.intersects(r)) {
                draw(painter, stroke, stroke.path);
            }
        }
    }
}

QImage StrokeLayer::coverage(const QRect& deviceArea) const
{
    if (deviceArea.isEmpty()) {
        return {};
    }
    QImage mask(deviceArea.size(), QImage::Format_MonoLSB);
    mask.fill(0);
    const QRect inside = deviceArea & m_picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* source = reinterpret_cast<const quint32*>(m_picture.constScanLine(y)) + inside.left();
        uchar* line = mask.scanLine(y - deviceArea.top());
        const int offset = inside.left() - deviceArea.left();
        for (int x = 0; x < inside.width(); ++x) {
            if (source[x] >> 24) {
                const int bit = x + offset;
                line[bit >> 3] |= uchar(1u << (bit & 7));
            }
        }
    }
    return mask;
}
