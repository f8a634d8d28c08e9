#include "annotation/ui/FloatingAnnotationWindow.h"

#include "ui/ScreenHost.h"

#include <QCloseEvent>
#include <QPainter>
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
