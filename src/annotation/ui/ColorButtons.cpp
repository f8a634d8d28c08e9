/*
 * Defines three button kinds. The swatch paints a faint rim over its cell's face. The pen toggle
 * paints a bar in its stored colour, or nothing while that colour is clear. ColorButton is a plain
 * push button that stores a colour's name, code, value and chosen state, sized 64 x 64 on
 * construction.
 */
#include "annotation/ui/ColorButtons.h"

#include "annotation/model/MarkerColor.h"

#include <QPainter>

AnnotationColorButton::AnnotationColorButton(QWidget* parent)
    : CellButton(parent), m_currentColor(defaultAnnotationColor())
{
    setCheckable(true);
}

void AnnotationColorButton::paintDecoration(QPainter& painter, const QRectF& face)
{
    // A thin rim keeps light swatches visible on a light panel.
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on pixel rows, so the rim covers single pixels
    // rather than smearing over two.
    painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

AnnotationMenuButton::AnnotationMenuButton(QWidget* parent) : CellButton(parent)
{
    setCheckable(true);
}

void AnnotationMenuButton::setCurrentColor(const QColor& color)
{
    m_color = color;
    update();
}

void AnnotationMenuButton::paintDecoration(QPainter& painter, const QRectF& face)
{
    // With no usable colour the bar is left out, so clearing the colour hides it.
    if (!m_color.isValid() || m_color.alpha() == 0) {
        return;
    }
    // The bar spans the middle half of the face, 4 high and 8 above its bottom: a face 62 wide
    // from x = 1 gets a bar from x = 16.5, 31 wide.
    const QRectF bar(face.left() + face.width() * 0.25, face.bottom() - 8, face.width() * 0.5, 4);
    painter.setPen(QPen(sharedWhiteColor(), 1));
    painter.setBrush(m_color);
    painter.drawRoundedRect(bar, 2, 2);
}

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent)
{
    // Placed at the parent's origin at 64 x 64 until a layout or owner moves it.
    setGeometry(0, 0, 64, 64);
}

ColorButton::ColorButton(const QIcon& icon, const QString& color, quint32 colorCode, const QColor& rgb, bool isSelected,
                         QWidget* parent)
    : QPushButton(parent), m_color(color), m_colorCode(colorCode), m_rgb(rgb), m_isSelected(isSelected)
{
    setIcon(icon);
    setGeometry(0, 0, 64, 64);
}
