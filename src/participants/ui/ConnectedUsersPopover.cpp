#include "participants/ui/ConnectedUsersPopover.h"

#include "logging/Message.h"
#include "participants/ui/ConnectedUsersSheet.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "ui/DragToDetach.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QLayout>
#include <QVBoxLayout>

ConnectedUsersPopover::ConnectedUsersPopover(QWidget* parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("connectedUsersPopover"));
    setAccessibleName(tr("Participants", "Participants Title"));
    setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(this);
    connect(new DragToDetach(this), &DragToDetach::detachRequested, this, &ConnectedUsersPopover::detachRequested);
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
    const QWidget* active = QApplication::activeWindow();
    if (active && (active == this || isAncestorOf(active))) {  // it or its own window (the lock help)
        m_hasBeenActive = true;
        return;
    }
    // Transient: another of our windows taking over from it closes it. An activation that comes
    // before its own (the window manager still handing the focus back from a window just closed)
    // is no choice of the user's, and neither is a moment without any active window.
    if (active && m_hasBeenActive) {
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

void ConnectedUsersPopover::hideEvent(QHideEvent* event)
{
    m_hasBeenActive = false;
    QFrame::hideEvent(event);
}
