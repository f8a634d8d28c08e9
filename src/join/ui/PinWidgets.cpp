/*
 * Implements the keypad key, the digit cell and the box around a row of cells. Keys whiten their
 * title around press handling. Cells are inert one-character displays that only the keypad writes
 * into. The box paints an underscore under each visible cell and a dash at its stored x, and
 * repaints whenever the cells or the dash position change.
 */
#include "join/ui/PinWidgets.h"

#include "ui/AccessiblePress.h"

#include <QPainter>

T9Button::T9Button(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setFocusPolicy(Qt::TabFocus);
    // A key pressed by a screen reader has written or cleared its cells before the next key.
    AccessiblePress::pressAtOnce(this);
}

// Runs before the press is handled and again after the release, so the title is white during the
// press and stays white afterwards.
void T9Button::whitenTitle()
{
    // Only ButtonText is changed on a copy of the palette, so every other colour role keeps its
    // value.
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, Qt::white);
    setPalette(p);
}

void T9Button::mousePressEvent(QMouseEvent* event)
{
    whitenTitle();
    QPushButton::mousePressEvent(event);
}

void T9Button::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    whitenTitle();
}

PinTextField::PinTextField(QWidget* parent) : QLineEdit(parent)
{
    // Read-only, unfocusable and transparent to the mouse, so a cell changes only when the keypad
    // sets its text, and then by at most one character.
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setMaxLength(1);
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LcdBox::LcdBox(QWidget* parent) : QFrame(parent) {}

void LcdBox::setDashX(int x)
{
    m_dashX = x;
    update();
}

void LcdBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    for (const QPointer<QWidget>& cell : m_cells) {
        // A cell that was deleted (its QPointer is null) or that is hidden relative to the box
        // gets no underscore.
        if (cell && cell->isVisibleTo(this)) {
            const QRect g = cell->geometry();
            // The underscore is 2 px tall, 3 px below the cell's bottom row, and inset 2 px on
            // each side. For example, a cell at x 10, y 10, 40 x 40 has bottom 49 and gets a bar
            // at x 12, y 52, 36 px wide.
            painter.drawRect(g.x() + 2, g.bottom() + 3, g.width() - 4, 2);
        }
    }
    // The dash sits at the cells' mid-height.
    if (!m_cells.empty() && m_cells.front()) {
        const QRect g = m_cells.front()->geometry();
        // The dash is kDashWidth less 3 px on each side, so 10 px wide. Its height is taken from
        // the first cell only, so all cells are assumed to share one row.
        painter.drawRect(m_dashX + 3, g.center().y(), kDashWidth - 6, 2);
    }
}
