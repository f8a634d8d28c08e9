/*
 * Builds button pictures by compositing images. tintedImage recolours an icon's painted pixels,
 * and overlayImage paints a stretched background and then centres an overlay at its own
 * device-independent size on a transparent canvas. buttonImage chains the two, and imageButton and
 * muteButton put a normal and an alternate composite into an ImageButton. The button paints the
 * alternate while down or checked. setButtonImageNames takes a different route: it styles any
 * button with style-sheet border images, named rather than composited.
 */
#include "ui/ImageTool.h"

#include "platform/NamedImages.h"
#include "ui/BackingScale.h"

#include <QPainter>
#include <QPaintEvent>

#include <cmath>

using platform::NamedImages;

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {}

void ImageButton::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageButton::setAlternateImage(const QImage& image)
{
    m_alternate = image;
    update();
}

QSize ImageButton::sizeHint() const
{
    // With no image the hint falls back to 32 x 32. Otherwise it is the pixel size over the ratio,
    // e.g. 80 x 80 pixels at ratio 2 give 40 x 40.
    if (m_image.isNull()) {
        return QSize(32, 32);
    }
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A null alternate falls back to the normal image, so a button given only one image still
    // shows it when pressed.
    const QImage& shown = ((isDown() || isChecked()) && !m_alternate.isNull()) ? m_alternate : m_image;
    if (!shown.isNull()) {
        // Drawing into rect() stretches the image to the widget's current size.
        painter.drawImage(rect(), shown);
    }
    // The disabled look is a black wash at alpha 80 of 255 over whatever was drawn.
    if (!isEnabled()) {
        painter.fillRect(rect(), QColor(0, 0, 0, 80));
    }
}

QImage ImageTool::tintedImage(const QImage& image, const QColor& tint)
{
    if (image.isNull()) {
        return image;
    }
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    // SourceAtop keeps each destination pixel's alpha and takes the tint's colour, so transparent
    // pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter on an image with a device pixel ratio works in device-independent units, so
    // dividing by the ratio makes the fill cover every pixel.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(copy.size()) / copy.devicePixelRatio()), tint);
    painter.end();
    return copy;
}

QImage ImageTool::overlayImage(const QImage& overlay, const QImage& background, QSizeF size, qreal ratio)
{
    // A ratio of zero or less means the backing scale.
    if (ratio <= 0) {
        ratio = BackingScale::maxBackingScaleFactor();
    }
    // Pixel sides round size times ratio, e.g. 40.3 x 2 = 80.6 gives 81. A side outside 1..4096
    // gives a null image.
    const int w = static_cast<int>(std::lround(size.width() * ratio));
    const int h = static_cast<int>(std::lround(size.height() * ratio));
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        return QImage();
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    // The transparent start leaves uncovered areas clear when there is no background.
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(ratio);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!background.isNull()) {
        // Source copies the background's pixels and alpha instead of blending them. The mode is
        // switched back so the overlay blends over it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(QPointF(0, 0), size), background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!overlay.isNull()) {
        // The overlay keeps its own size (device-independent), centred.
        const QSizeF own = QSizeF(overlay.size()) / overlay.devicePixelRatio();
        // For a 40-wide size and a 24-wide overlay, the offset is 8. A larger overlay gets a
        // negative offset and is clipped.
        painter.drawImage(QRectF(QPointF((size.width() - own.width()) / 2, (size.height() - own.height()) / 2), own),
                          overlay);
    }
    painter.end();
    return out;
}

QImage ImageTool::buttonImage(const QImage& image, const QImage& background, const QColor& tint, const QRectF& frame)
{
    // Only the frame's size is used. With no ratio given, the result is drawn at the backing
    // scale.
    return overlayImage(tintedImage(image, tint), background, frame.size());
}

ImageButton* ImageTool::imageButton(const QImage& image, const QImage& alternateImage, const QColor& tint,
                                    const QRect& frame)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    auto* button = new ImageButton;
    button->setGeometry(frame);
    // Backgrounds are requested at the frame's size and the same ratio the composite is drawn at.
    button->setImage(buttonImage(image, NamedImages::image(QStringLiteral("ShareButton"), frame.size(), ratio), tint,
                                 frame));
    button->setAlternateImage(buttonImage(
        alternateImage, NamedImages::image(QStringLiteral("ShareButtonDepressed"), frame.size(), ratio), tint, frame));
    return button;
}

ImageButton* ImageTool::muteButton(const QRect& frame)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    // The icons are requested with an empty size; imageButton tints both white.
    return imageButton(NamedImages::image(QStringLiteral("ShareMuteIcon"), QSizeF(), ratio),
                       NamedImages::image(QStringLiteral("ShareMutedIcon"), QSizeF(), ratio), Qt::white, frame);
}

QImage ImageTool::shareMoreImage(QSizeF size)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    return overlayImage(NamedImages::image(QStringLiteral("ShareMoreButton"), QSizeF(), ratio),
                        NamedImages::image(QStringLiteral("ShareButton"), size, ratio), size);
}

QImage ImageTool::shareMoreAltImage(QSizeF size)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    // This differs from shareMoreImage only in the overlay.
    return overlayImage(NamedImages::image(QStringLiteral("ShareMoreButtonDepressed"), QSizeF(), ratio),
                        NamedImages::image(QStringLiteral("ShareButton"), size, ratio), size);
}

void ImageTool::setButtonImageNames(QAbstractButton* button, const QString& image, const QString& alternate)
{
    if (!button) {
        return;
    }
    button->setProperty("imageName", image);
    button->setProperty("alternateImageName", alternate);
    // The selector uses the button's own class name, so the rules match that button's class.
    const QString className = QString::fromLatin1(button->metaObject()->className());
    // The padding keeps the title inside the image when a layout sizes the button to its text.
    QString sheet = QStringLiteral("%1 { border-image: url(%2); padding: 4px 18px; }")
                        .arg(className, platform::NamedImages::resourcePath(image));
    // The pressed rule is added only when an alternate is named; otherwise the same border image
    // stays while pressed.
    if (!alternate.isEmpty()) {
        sheet += QStringLiteral(" %1:pressed { border-image: url(%2); }")
                     .arg(className, platform::NamedImages::resourcePath(alternate));
    }
    button->setStyleSheet(sheet);
}
