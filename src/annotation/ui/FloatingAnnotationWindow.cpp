#include "annotation/ui/FloatingAnnotationWindow.h"

#include "platform/x11/WindowShape.h"
#include "ui/ScreenHost.h"

#include <QCloseEvent>
#include <QPainter>
#include <QWindow>

FloatingAnnotationWindow::FloatingAnnotationWindow(bool translucent, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint | flags)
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
    applyMouseEvents();
}

void FloatingAnnotationWindow::applyMouseEvents()
{
    if (QWindow* window = windowHandle()) {
        window->setFlag(Qt::WindowTransparentForInput, m_ignoresMouseEvents);
        // Qt gives a window that takes the mouse again an input shape of the size it knew then, which
        // a later resize does not follow: the shape is taken away instead.
        platform::x11::setPassesPointerThrough(static_cast<quint32>(winId()), m_ignoresMouseEvents);
    }
}

void FloatingAnnotationWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        activateWindow();
    }
}

void FloatingAnnotationWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) {
        return;
    }
    const QString title = windowsMenuTitle();
    if (ScreenHost* host = ScreenHost::shared(); host && !title.isEmpty()) {
        host->addWindowsItem(this, title);
    }
}

void FloatingAnnotationWindow::closeEvent(QCloseEvent* event)
{
    setIgnoresMouseEvents(true);
    QWidget::closeEvent(event);
}

void FloatingAnnotationWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool clear = isTranslucent();
    painter.setBrush(QColor(40, 40, 40, clear ? 235 : 255));
    painter.drawRoundedRect(QRectF(rect()), clear ? 8 : 0, clear ? 8 : 0);
}
