#include "participants/ui/ConnectedUsersPopover.h"

#include "logging/Message.h"
#include "participants/ui/ConnectedUsersSheet.h"
#include "participants/ui/ConnectedUsersViewController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

ConnectedUsersPopover::ConnectedUsersPopover(QWidget* parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("connectedUsersPopover"));
    setAccessibleName(tr("Participants", "Participants Title"));
    setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { activeWindowChanged(); });
}

void ConnectedUsersPopover::adoptPanel(ConnectedUsersViewController* panel)
{
    if (panel && layout()->indexOf(panel) < 0) {
        layout()->addWidget(panel);
        panel->show();
    }
}

void ConnectedUsersPopover::activeWindowChanged()
{
    if (!isVisible()) {
        return;
    }
    // Transient: another of our windows taking over closes it. Its own windows (the lock help)
    // and a moment without any active window (the window manager passing the focus) do not.
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this && !isAncestorOf(active)) {
        ZP_LOG(0, QStringLiteral("ConnectedUsersPopover"),
               QStringLiteral("Closed: another window became active: ") + active->objectName() + QStringLiteral(" (\"") +
                   active->windowTitle() + QStringLiteral("\")"));
        hide();
    }
}

bool ConnectedUsersPopover::focusNextPrevChild(bool next)
{
    return (m_loop && m_loop->stepFocus(next, this)) || QFrame::focusNextPrevChild(next);
}

void ConnectedUsersPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ConnectedUsersPopover::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressAt = event->globalPosition().toPoint();
    QFrame::mousePressEvent(event);
}

void ConnectedUsersPopover::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->globalPosition().toPoint() - m_pressAt).manhattanLength() >=
                         QApplication::startDragDistance()) {
        m_pressed = false;
        emit detachRequested();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void ConnectedUsersPopover::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
}

void ConnectedUsersPopover::hideEvent(QHideEvent* event)
{
    m_pressed = false;
    QFrame::hideEvent(event);
}
