#pragma once

#include <QPushButton>
#include <QString>

// A button of the viewer's zoom controls. Its look is a named image and an alternate image (shown
// while pressed); the fit toggle tells up ("ZoomScale") from down ("ZoomScaleDepressed") by the
// name of its image. Images are the client's named images.
class ZoomButton : public QPushButton {
    Q_OBJECT
public:
    // As the window builds its controls: currentStateName empty.
    explicit ZoomButton(QWidget* parent = nullptr);
    // A free-standing button of 64 x 64 at (0, 0).
    explicit ZoomButton(const QString& currentStateName, QWidget* parent = nullptr);

    QString currentStateName() const { return m_currentStateName; }
    void setCurrentStateName(const QString& name) { m_currentStateName = name; }

    // The image's name; empty while the button has none.
    QString imageName() const { return m_imageName; }
    QString alternateImageName() const { return m_alternateImageName; }
    void setImageNames(const QString& image, const QString& alternate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_currentStateName;
    QString m_imageName;
    QString m_alternateImageName;
};
