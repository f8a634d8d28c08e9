/*
 * Paints the viewer's zoom buttons from named images. setImageNames stores both names and makes
 * the normal one the button's icon. paintEvent falls back to ordinary push-button painting unless
 * the button is down and has an alternate name; in that case it paints only the alternate icon,
 * centred.
 */
#include "viewer/ui/ZoomButton.h"

#include "platform/NamedImages.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

QIcon namedIcon(const QString& name)
{
    // An empty name gives a null icon without asking the named images.
    return name.isEmpty() ? QIcon() : platform::NamedImages::icon(name);
}

}  // namespace

ZoomButton::ZoomButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setIconSize(QSize(28, 28));
}

ZoomButton::ZoomButton(const QString& currentStateName, QWidget* parent)
    : QPushButton(parent), m_currentStateName(currentStateName)
{
    setFlat(true);
    setIconSize(QSize(28, 28));
    setGeometry(0, 0, 64, 64);
}

void ZoomButton::setImageNames(const QString& image, const QString& alternate)
{
    m_imageName = image;
    m_alternateImageName = alternate;
    setIcon(namedIcon(image));
    update();
}

void ZoomButton::paintEvent(QPaintEvent* event)
{
    // While pressed the alternate image shows.
    if (!isDown() || m_alternateImageName.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QIcon alternate = namedIcon(m_alternateImageName);
    const QSize size = iconSize();
    // On a 64 x 64 button the 28 x 28 icon lands at (18, 18); a disabled button paints it in the
    // disabled mode.
    alternate.paint(&painter, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                    Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
