#include "annotation/ui/FloatingAnnotationWindow.h"

#include <QCloseEvent>
#include <QWindow>

FloatingAnnotationWindow::FloatingAnnotationWindow(bool translucent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // The native window exists from the start, so that passing the mouse through never re-creates it.
    create();
}

void FloatingAnnotationWindow::setIgnoresMouseEvents(bool ignore)
{
    m_ignoresMouseEvents = ignore;
    if (QWindow* window = windowHandle()) {
        window->setFlag(Qt::WindowTransparentForInput, ignore);
    }
}

void FloatingAnnotationWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void FloatingAnnotationWindow::closeEvent(QCloseEvent* event)
{
    setIgnoresMouseEvents(true);
    QWidget::closeEvent(event);
}
