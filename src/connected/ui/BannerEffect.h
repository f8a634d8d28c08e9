#pragma once

#include <QGraphicsEffect>
#include <QImage>

// The header's look behind a banner: colours pushed by a saturation factor (1 leaves them) and
// a blur of the given radius in points (0 leaves the picture sharp). Drawn at the device's pixel
// ratio; with both at rest the header paints as it is.
class BannerEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius)
    Q_PROPERTY(qreal saturation READ saturation WRITE setSaturation)
public:
    explicit BannerEffect(QObject* parent = nullptr);

    qreal blurRadius() const { return m_radius; }
    void setBlurRadius(qreal radius);
    qreal saturation() const { return m_saturation; }
    void setSaturation(qreal saturation);

    // The filters on one picture (also what draw() paints); radius in pixels.
    static void saturate(QImage& image, qreal factor);
    static void blur(QImage& image, qreal radius);

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_radius = 0;
    qreal m_saturation = 1;
};
