/*
 * Draws a participant-row button from a named pixmap, falling back to a flat fill. It hands arrow
 * keys to the owning table and reports its slot to the panel controller on focus in. On focus out
 * it tells the table the reason. The table is held through a QPointer, so each call checks it
 * first and keeps working after the table is gone.
 */
#include "participants/ui/ConnectedUsersButton.h"

#include "participants/ui/ConnectedUsersTableView.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "platform/NamedImages.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

ConnectedUsersButton::ConnectedUsersButton(const QString& title, const QRect& frame, ConnectedUsersTableView* table,
                                           QWidget* parent)
    : QPushButton(parent), m_table(table)
{
    setGeometry(frame);
    setFlat(true);
    setText(TextHelpers::doubleAmpersands(title));
    // The accessible name takes the title before doubleAmpersands() changes the shown text.
    setAccessibleName(title);
    // Keyboard focus only: a click keeps the focus where it was, so the row stays open.
    setFocusPolicy(Qt::TabFocus);
    Stylizer::sharedStylizer().stylizeButton(this, QStringLiteral("ZorvoClear-Regular"), 14, calibratedWhite());
}

void ConnectedUsersButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A checked button draws pressed as well as one held down.
    const bool down = isDown() || isChecked();
    const QPixmap ground = platform::NamedImages::pixmap(down ? QStringLiteral("ShareButtonDepressed")
                                                              : QStringLiteral("ShareButton"),
                                                         QSizeF(size()), devicePixelRatioF());
    if (!ground.isNull()) {
        painter.drawPixmap(rect(), ground);
    } else {
        painter.fillRect(rect(), uiDarkBlueColor());
    }
    // Focus ring: 2-pixel pen, inset by one pixel so it stays inside the button.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void ConnectedUsersButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Without a table the arrows fall through to the default button handling.
        if (m_table) {
            m_table->handleKey(event);
            return;
        }
        break;
    default:
        break;
    }
    QPushButton::keyPressEvent(event);
}

void ConnectedUsersButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    ConnectedUsersViewController* controller = m_table ? m_table->controller() : nullptr;
    if (!controller) {
        return;
    }
    const int x = geometry().x();
    // Slots follow the x offsets 10, 117 and 224 of the row's three buttons. The request-invite
    // button always counts as the first. Any other x leaves the index as it was.
    if (x == 10 || m_requestInvite) {
        controller->currentlySelectedButtonIndex = 0;
    } else if (x == 117) {
        controller->currentlySelectedButtonIndex = 1;
    } else if (x == 224) {
        controller->currentlySelectedButtonIndex = 2;
    }
}

void ConnectedUsersButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    if (m_table) {
        m_table->focusLeft(this, event->reason());
    }
}
