/*
 * An event filter on its parent popover that arms on a left press and emits detachRequested once
 * the pointer moves the platform's drag distance; a release or hiding disarms it.
 */
#include "ui/DragToDetach.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

DragToDetach::DragToDetach(QWidget* popover) : QObject(popover)
{
    popover->installEventFilter(this);
}

bool DragToDetach::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != parent()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        m_pressed = press->button() == Qt::LeftButton;
        m_pressAt = press->globalPosition().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (m_pressed &&
            (move->globalPosition().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressed = false;
            emit detachRequested();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
        m_pressed = false;
        break;
    default:
        break;
    }
    return false;
}
