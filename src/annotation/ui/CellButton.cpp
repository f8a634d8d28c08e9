/*
 * Paints buttons whose face colour lives in a separate ButtonCell object. Setting a cell's colour
 * stores it and repaints the widget that is the cell's parent. A cell with no widget parent only
 * holds the colour. Each CellButton owns one cell and paints in a fixed order: the face in the
 * cell's colour, the subclass decoration, the icon, the title and the focus frame, so later layers
 * sit on earlier ones.
 */
#include "annotation/ui/CellButton.h"

#include "ui/Look.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QWidget>

ButtonCell::ButtonCell(QObject* parent) : QObject(parent) {}

void ButtonCell::setBackgroundColor(const QColor& color)
{
    m_background = color;
    // qobject_cast yields null for a cell whose parent is no widget, or that has no parent; the
    // colour is then only stored.
    if (auto* control = qobject_cast<QWidget*>(parent())) {
        control->update();
    }
}

CellButton::CellButton(QWidget* parent) : CellButton(QString(), parent) {}

// The cell is parented to the button, so it is deleted with it, and its colour changes repaint
// this button.
CellButton::CellButton(const QString& text, QWidget* parent) : QPushButton(text, parent), m_cell(new ButtonCell(this))
{
    setFlat(true);
    // Tab focus only: a click does not take the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize CellButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Text 40 x 14 with a 16 x 16 icon gives max(56, 24) x max(22, 24) = 56 x 24.
    return QSize(qMax(text.width() + 16, iconSize().width() + 8), qMax(text.height() + 8, iconSize().height() + 8));
}

void CellButton::paintDecoration(QPainter& /*painter*/, const QRectF& /*face*/) {}

void CellButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the antialiased edge of the rounded face stays inside the widget.
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor background = m_cell->backgroundColor();
    // An invalid or fully transparent colour draws no face, and the flat button shows what lies
    // behind it.
    if (background.isValid() && background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? background.darker(120) : background);
        painter.drawRoundedRect(face, 4, 4);
    }
    // Called after the face and before the icon and title, so both stay on top of any decoration.
    paintDecoration(painter, face);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        // For a 64 x 64 button the centre is 31, so a 16 x 16 icon starts at 31 - 8 + 1 = 24.
        const QRect iconRect(QPoint(rect().center().x() - size.width() / 2 + 1, rect().center().y() - size.height() / 2 + 1),
                             size);
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (!text().isEmpty()) {
        // The title keeps its colour where it reads on the cell's ground, else takes one that does.
        painter.setPen(look::readableInk(background, palette().color(QPalette::ButtonText)));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame sits 2 pixels inside the edge, inside the 1-pixel face inset.
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
