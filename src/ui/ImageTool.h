#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

// A button drawn from two images: its image, and its alternate image while it is pressed or
// checked. Without visible text it must be given an accessible name by its owner.
class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    void setAlternateImage(const QImage& image);
    QImage image() const { return m_image; }
    QImage alternateImage() const { return m_alternate; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QImage m_alternate;
};

// Image composition for image buttons. Sizes are device-independent pixels; results are drawn at
// the backing scale (BackingScale::maxBackingScaleFactor) unless a ratio is given.
class ImageTool {
public:
    // Every painted pixel takes the colour (its alpha kept); transparent pixels stay transparent.
    static QImage tintedImage(const QImage& image, const QColor& tint);
    // The background scaled to the whole size, the overlay at its own size centred on it.
    static QImage overlayImage(const QImage& overlay, const QImage& background, QSizeF size, qreal ratio = 0);
    static QImage buttonImage(const QImage& image, const QImage& background, const QColor& tint, const QRectF& frame);
    // A new button with the frame's geometry and no title: "ShareButton" under the tinted image,
    // and "ShareButtonDepressed" under the tinted alternate image while pressed.
    static ImageButton* imageButton(const QImage& image, const QImage& alternateImage, const QColor& tint,
                                    const QRect& frame);
    static ImageButton* muteButton(const QRect& frame);
    static QImage shareMoreImage(QSizeF size);
    // The pressed "more" image keeps the "ShareButton" ground.
    static QImage shareMoreAltImage(QSizeF size);
    // A push button drawn on a named image (stretched to the button), and on the alternate image
    // while pressed when one is named. The names stay readable as "imageName" and
    // "alternateImageName".
    static void setButtonImageNames(QAbstractButton* button, const QString& image, const QString& alternate);
};
