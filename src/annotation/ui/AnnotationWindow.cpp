#include "annotation/ui/AnnotationWindow.h"

#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationView.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace {

QPointer<AnnotationWindow>& currentOverlay()
{
    static QPointer<AnnotationWindow> overlay;
    return overlay;
}

QList<QPointer<QWidget>>& stackedWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// A shape that shows nothing: an empty region would remove the shape and show everything.
const QRegion kNothing(-1, -1, 1, 1);

}  // namespace

AnnotationWindow::AnnotationWindow(QWidget* parent)
    : FloatingAnnotationWindow(AnnotationDesktop::hasCompositingManager(), parent),
      m_annotationView(new AnnotationView(this))
{
    setWindowTitle(tr("Annotation"));
    // Never focused: a focused window the size of the screen is stacked as a full-screen window,
    // above the tool windows that must stay on top of it.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_annotationView);
    m_annotationView->setAnnotationWindow(this);
    connect(m_annotationView, &AnnotationView::strokesChanged, this, &AnnotationWindow::updateShape);
    setIgnoresMouseEvents(true);
    moveWindow();
}

AnnotationWindow::~AnnotationWindow() = default;

void AnnotationWindow::moveWindow()
{
    const QRect frame = AnnotationPlacement::overlayFrame(AnnotationDesktop::targetScreen());
    if (frame.isValid()) {
        setGeometry(frame);
    }
    update();
}

void AnnotationWindow::setIgnoresMouseEvents(bool ignore)
{
    const bool penGoesOn = ignoresMouseEvents() && !ignore;
    if (penGoesOn && !isTranslucent() && isVisible()) {
        takeSnapshot();  // while only the strokes show
    }
    FloatingAnnotationWindow::setIgnoresMouseEvents(ignore);
    if (ignore) {
        m_snapshot = QPixmap();
    }
    updateShape();
    update();
}

void AnnotationWindow::setVisible(bool visible)
{
    const QRect frame = geometry();
    if (!visible || isVisible() || !isTranslucent() || frame.height() < 2) {
        FloatingAnnotationWindow::setVisible(visible);
        return;
    }
    // Some compositing managers (xcompmgr) take a window that the window manager places before it
    // is shown for an opaque one and keep the shadow they made for it: drawn under the whole
    // translucent overlay, it darkens the screen until the window changes size. Shown a pixel
    // short and grown at once, the overlay is measured again as it is.
    setGeometry(frame.adjusted(0, 0, 0, -1));
    FloatingAnnotationWindow::setVisible(true);
    setGeometry(frame);
}

void AnnotationWindow::updateShape()
{
    if (!isTranslucent()) {
        m_annotationView->setStrokesOpaque(ignoresMouseEvents());
    }
    // Letting the mouse through, the window is cut to its strokes also where it is clear: the window
    // manager's frame around it takes the window's shape, not its input shape, and would otherwise
    // take the clicks over the whole screen.
    if (ignoresMouseEvents()) {
        const QRegion strokes = m_annotationView->strokeRegion().translated(m_annotationView->pos());
        setMask(strokes.isEmpty() ? kNothing : strokes);
    } else {
        clearMask();
    }
}

void AnnotationWindow::takeSnapshot()
{
    QScreen* target = screen();
    if (!target) {
        return;
    }
    const QRect area = geometry();
    const QRect screenArea = target->geometry();
    m_snapshot = target->grabWindow(0, area.x() - screenArea.x(), area.y() - screenArea.y(), area.width(), area.height());
}

void AnnotationWindow::paintEvent(QPaintEvent* event)
{
    if (isTranslucent()) {
        return;
    }
    QPainter painter(this);
    if (!ignoresMouseEvents() && !m_snapshot.isNull()) {
        painter.drawPixmap(rect(), m_snapshot);
    } else {
        painter.fillRect(event->rect(), Qt::black);
    }
}

void AnnotationWindow::showEvent(QShowEvent* event)
{
    if (!isTranslucent() && !ignoresMouseEvents()) {
        takeSnapshot();  // not mapped yet: the screen as it is without the overlay
    }
    updateShape();
    FloatingAnnotationWindow::showEvent(event);
    // Once the overlay is on screen, the windows that belong above it go back on top.
    QTimer::singleShot(0, m_annotationView, [view = QPointer<AnnotationView>(m_annotationView)] {
        if (view) {
            view->setAnnotationWindowLevel();
        }
    });
}

AnnotationWindow* AnnotationWindow::presenterOverlay()
{
    return currentOverlay();
}

void AnnotationWindow::setPresenterOverlay(AnnotationWindow* overlay)
{
    currentOverlay() = overlay;
    for (QWidget* window : AnnotationStacking::windowsAbove()) {
        AnnotationStacking::keepAboveOverlay(window, overlay);
    }
}

namespace AnnotationStacking {

void registerWindowAbove(QWidget* window)
{
    QList<QPointer<QWidget>>& windows = stackedWindows();
    windows.removeIf([window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    windows.append(window);
    keepAboveOverlay(window, currentOverlay());
}

void keepAboveOverlay(QWidget* window, AnnotationWindow* overlay)
{
    if (!window || window == overlay || !window->isWindow()) {
        return;
    }
    window->winId();  // the native window, whose transient parent the window manager reads
    window->windowHandle()->setTransientParent(overlay ? overlay->windowHandle() : nullptr);
}

QList<QWidget*> windowsAbove()
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& window : stackedWindows()) {
        if (window) {
            result.append(window.data());
        }
    }
    return result;
}

}  // namespace AnnotationStacking
