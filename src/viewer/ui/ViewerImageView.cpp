#include "viewer/ui/ViewerImageView.h"

#include "viewer/model/ImageResponse.h"

#include <QPaintEvent>
#include <QPainter>

ViewerImageView::ViewerImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Presented picture"));
}

void ViewerImageView::showRecord(std::shared_ptr<const ImageResponse> record)
{
    const bool same = record == m_record;
    m_record = std::move(record);
    if (!same) {
        update();
    }
    if (imageSize() != m_lastSize) {
        m_lastSize = imageSize();
        update();
        emit imageSizeChanged();
    }
}

void ViewerImageView::clearImage()
{
    showRecord(nullptr);
    update();
}

bool ViewerImageView::hasImage() const
{
    return !imageSize().isEmpty();
}

QSize ViewerImageView::imageSize() const
{
    return m_record ? m_record->image.size() : QSize();
}

void ViewerImageView::repaintPicture(const QRect& area)
{
    // The record is changed in place: a picture of a new size (the presenter changed resolution)
    // is laid out again as a new record is, rather than drawn stretched into the old frame.
    if (imageSize() != m_lastSize) {
        showRecord(m_record);
        return;
    }
    if (!hasImage() || area.isEmpty()) {
        return;
    }
    const QSize picture = imageSize();
    const double sx = double(width()) / picture.width();
    const double sy = double(height()) / picture.height();
    const QRectF scaled(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
    update(scaled.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ViewerImageView::paintEvent(QPaintEvent* event)
{
    ++m_paintCount;
    QPainter painter(this);
    if (!hasImage()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    const QImage& picture = m_record->image;
    if (size() == picture.size()) {
        painter.drawImage(event->rect(), picture, event->rect());
        return;
    }
    // Magnified: draw the part of the picture under the area to paint.
    const double sx = double(picture.width()) / width();
    const double sy = double(picture.height()) / height();
    const QRect target = event->rect();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    // Smoothed only where the picture shrinks on the screen: a picture pixel per screen pixel (the
    // widget's size rounded to logical pixels aside) is drawn as it is.
    constexpr double kRounding = 1.002;
    const double ratio = devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, sx / ratio > kRounding || sy / ratio > kRounding);
    painter.drawImage(QRectF(target), picture, source);
}
