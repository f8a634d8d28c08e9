#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

class ImageResponse;

// Shows a picture at the size its widget is given (the scroll view sizes it to the picture times
// the magnification). It shows a display's stored record by reference: the viewer composes into
// that record's image in place and asks for the changed area to be repainted, so the view never
// holds a copy that would make the next tile copy the whole picture.
class ViewerImageView : public QWidget {
    Q_OBJECT
public:
    explicit ViewerImageView(QWidget* parent = nullptr);

    // Shows the record's picture from now on.
    void showRecord(std::shared_ptr<const ImageResponse> record);
    // Shows nothing.
    void clearImage();
    std::shared_ptr<const ImageResponse> record() const { return m_record; }

    // A picture with a size is shown.
    bool hasImage() const;
    // The shown picture's size in its pixels; empty without one.
    QSize imageSize() const;
    // The picture's frame in its own pixels (what fitting fits): (0, 0) and its size.
    QRectF documentFrame() const { return QRectF(QPointF(0, 0), QSizeF(imageSize())); }

    // Repaints the part of the picture that changed (picture pixels).
    void repaintPicture(const QRect& area);

    // Paints since the view was made (each paint event counts once).
    qint64 paintCount() const { return m_paintCount; }

signals:
    // The shown picture changed its size (or appeared, or went).
    void imageSizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const ImageResponse> m_record;
    QSize m_lastSize;
    qint64 m_paintCount = 0;
};
