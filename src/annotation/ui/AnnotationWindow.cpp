/*
 * Builds the presenter's overlay around an AnnotationView canvas and keeps three X-side helpers in
 * step with it. A masked picture shows the canvas's stroke image, a pointer catcher turns raw X
 * pointer events into Qt mouse events for the canvas, and a stacking watch calls restack. The
 * canvas announces redrawn areas through strokesRedrawn, and showRedrawn hands them to the picture
 * in device pixels. Showing, hiding, moving and resizing all pass through placePicture, restack
 * and followPen, so that the picture, the catcher and the stacking follow the window. File-scope
 * state holds the current overlay and weak pointers to the windows kept above it, whose transient
 * parent is set whenever either changes.
 */
#include "annotation/ui/AnnotationWindow.h"

#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationView.h"
#include "platform/x11/ApplicationWindows.h"
#include "platform/x11/MaskedPicture.h"
#include "platform/x11/StackingWatch.h"
#include "platform/x11/WindowShape.h"
#include "ui/ScreenPixels.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A function-local static is made on first use; as a QPointer it reads null once the overlay is
// deleted, so presenterOverlay never hands out a dangling pointer.
QPointer<AnnotationWindow>& currentOverlay()
{
    static QPointer<AnnotationWindow> overlay;
    return overlay;
}

// These are weak pointers: a window deleted after registering reads as null, windowsAbove skips it
// and registerWindowAbove prunes it.
QList<QPointer<QWidget>>& stackedWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

}  // namespace

// Members are initialised in declaration order, so the canvas exists before the picture's lambda
// can ask it for its stroke image; that lambda reads the image anew at each use.
AnnotationWindow::AnnotationWindow(QWidget* parent)
    : FloatingAnnotationWindow(AnnotationDesktop::hasCompositingManager(), parent,
                               Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      m_annotationView(new AnnotationView(this)),
      m_picture(std::make_unique<platform::x11::MaskedPicture>(
          isTranslucent(), [this]() -> const QImage& { return m_annotationView->strokePicture(); })),
      m_catcher(std::make_unique<platform::x11::PointerCatcher>(
          [this](const platform::x11::PointerCatcher::Event& event) { deliverPointer(event); })),
      m_stackingWatch(new platform::x11::StackingWatch([this] { restack(); }, this))
{
    setWindowTitle(tr("Annotation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_annotationView);
    m_annotationView->setAnnotationWindow(this);
    // Without translucency the picture cannot blend, so strokes are drawn opaque, and the canvas
    // does not paint itself because the masked picture shows its pixels instead.
    m_annotationView->setStrokesOpaque(!isTranslucent());
    m_annotationView->setShowsItself(false);
    // The canvas asks for the area at each use, so a shared window that moves is followed without
    // resetting anything.
    m_annotationView->setPictureArea([this] { return pictureArea(); });
    connect(m_annotationView, &AnnotationView::strokesRedrawn, this, &AnnotationWindow::showRedrawn);
    // The overlay starts letting the mouse through; this override also flushes the canvas.
    setIgnoresMouseEvents(true);
    moveWindow();
}

AnnotationWindow::~AnnotationWindow() = default;

void AnnotationWindow::moveWindow()
{
    const AnnotationPlacement::Screen screen = AnnotationDesktop::targetScreen();
    const QRect frame = AnnotationPlacement::overlayFrame(screen);
    // An invalid frame leaves both the geometry and m_screenArea as they were, but still schedules
    // a repaint.
    if (frame.isValid()) {
        m_screenArea = screen.geometry;
        setGeometry(frame);
    }
    update();
}

QRectF AnnotationWindow::pictureArea() const
{
    // This is the canvas's top-left corner in Qt's global coordinates; every area below is made
    // relative to it.
    const QPointF canvasOrigin = QPointF(geometry().topLeft() + m_annotationView->pos());
    if (const std::optional<QRect> shared = AnnotationDesktop::sharedWindowArea(); shared && shared->isValid()) {
        const ScreenPixels::Screen place = ScreenPixels::placementOf(this);
        const QPointF corner = ScreenPixels::toLogical(QPointF(shared->topLeft()), place);
        // The shared area is in native pixels, so its size is divided by the ratio: with ratio 2,
        // a 200×100 native area becomes 100×50 in canvas units.
        return QRectF(corner - canvasOrigin, QSizeF(shared->size()) / place.ratio);
    }
    if (m_screenArea.isValid()) {
        // Example: with the screen at (0,0, 1920×1080), the overlay at y 30 below a top panel and
        // the canvas at the window's corner, the area is (0,−30, 1920×1080), so points in the
        // panel strip fall above the canvas.
        return QRectF(QPointF(m_screenArea.topLeft()) - canvasOrigin, QSizeF(m_screenArea.size()));
    }
    return QRectF(QPointF(0, 0), QSizeF(m_annotationView->size()));
}

quint32 AnnotationWindow::pointerCatcherWindow() const
{
    return m_catcher->window();
}

void AnnotationWindow::setIgnoresMouseEvents(bool ignore)
{
    FloatingAnnotationWindow::setIgnoresMouseEvents(ignore);
    // The pen's switch may have changed whether the canvas draws its strokes.
    m_annotationView->flushStrokes();
}

void AnnotationWindow::applyMouseEvents()
{
    // The overlay's own window lets the mouse through always; the catcher takes it for the pen.
    if (QWindow* window = windowHandle()) {
        // Both the Qt flag and the X call are set, so the overlay's own window never takes input;
        // while the overlay is shown, the catcher follows the pen.
        window->setFlag(Qt::WindowTransparentForInput, true);
    }
    platform::x11::setPassesPointerThrough(static_cast<quint32>(winId()), true);
    followPen(isVisible());
}

void AnnotationWindow::followPen(bool shown)
{
    // The catcher covers the window's native rectangle only while the pen is on and the window
    // shows; restack then puts the catcher below the windows kept above.
    if (!ignoresMouseEvents() && shown) {
        m_catcher->cover(nativeGeometry());
        restack();
    } else if (m_catcher->isCovering()) {
        m_catcher->uncover();
        // A stroke under way ends as the pointer leaves the canvas.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_annotationView, &leave);
    }
}

bool AnnotationWindow::keepsBelow(const QWidget* window) const
{
    // Only the list from the last restack counts, and a hidden overlay or window answers false
    // even if that list still names it.
    return window && isVisible() && window->isVisible() &&
           std::find(m_placedBelow.begin(), m_placedBelow.end(), static_cast<quint32>(window->winId())) != m_placedBelow.end();
}

void AnnotationWindow::restack()
{
    // A hidden overlay forgets its placement, so keepsBelow answers false until it is shown and
    // restacked again.
    if (!isVisible()) {
        m_placedBelow.clear();
        return;
    }
    std::vector<quint32> windows{static_cast<quint32>(winId())};
    const std::vector<quint32> picture = m_picture->windows();
    windows.insert(windows.end(), picture.begin(), picture.end());
    // The catcher's window joins the stacked windows only while it covers the overlay.
    if (m_catcher->isCovering()) {
        windows.push_back(m_catcher->window());
    }
    std::vector<quint32> above;
    QList<QWidget*> kept = AnnotationStacking::windowsAbove();
    // The stop-presenting window may be null; the loop drops it, the overlay itself and any hidden
    // window.
    kept.prepend(m_annotationView->stopPresentingWindow());
    for (QWidget* window : std::as_const(kept)) {
        if (window && window != this && window->isVisible()) {
            above.push_back(static_cast<quint32>(window->winId()));
        }
    }
    platform::x11::stackBelow(windows, above);
    // This records the list for keepsBelow.
    m_placedBelow = std::move(above);
}

void AnnotationWindow::deliverPointer(const platform::x11::PointerCatcher::Event& event)
{
    using Kind = platform::x11::PointerCatcher::Kind;
    // X's button and key masks.
    constexpr quint16 kShift = 1, kControl = 4, kAlt = 8, kButton1 = 256, kButton2 = 512, kButton3 = 1024;
    // Only X buttons 1 to 3 map to Qt buttons; a press or release of any other button, wheel steps
    // included, is dropped below.
    const auto buttonOf = [](int number) {
        switch (number) {
        case 1:
            return Qt::LeftButton;
        case 2:
            return Qt::MiddleButton;
        case 3:
            return Qt::RightButton;
        default:
            return Qt::NoButton;  // wheel steps and further buttons
        }
    };
    // X reports the buttons held before the event, which is why a press or release of button 1
    // with nothing else held arrives with state 0. Setting the flag further down gives LeftButton
    // for that press, and clearing it gives no buttons for the release, matching Qt's
    // buttons-after-the-event rule.
    Qt::MouseButtons buttons;
    buttons.setFlag(Qt::LeftButton, event.state & kButton1);
    buttons.setFlag(Qt::MiddleButton, event.state & kButton2);
    buttons.setFlag(Qt::RightButton, event.state & kButton3);
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, event.state & kShift);
    modifiers.setFlag(Qt::ControlModifier, event.state & kControl);
    modifiers.setFlag(Qt::AltModifier, event.state & kAlt);

    // The catcher reports the server's pixels from the corner of the area it covers.
    const QPointF global =
        ScreenPixels::toLogical(QPointF(nativeGeometry().topLeft() + event.position), ScreenPixels::placementOf(this));
    const QPointF inWindow = global - QPointF(geometry().topLeft());
    const QPointF local = inWindow - QPointF(m_annotationView->pos());
    switch (event.kind) {
    case Kind::Enter: {
        QEnterEvent enter(local, inWindow, global);
        QCoreApplication::sendEvent(m_annotationView, &enter);
        return;
    }
    case Kind::Leave: {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_annotationView, &leave);
        return;
    }
    case Kind::Motion: {
        // A move carries no button of its own, only the buttons held.
        QMouseEvent move(QEvent::MouseMove, local, inWindow, global, Qt::NoButton, buttons, modifiers);
        QCoreApplication::sendEvent(m_annotationView, &move);
        return;
    }
    case Kind::Press:
    case Kind::Release: {
        const Qt::MouseButton button = buttonOf(event.button);
        if (button == Qt::NoButton) {
            return;
        }
        const bool press = event.kind == Kind::Press;
        buttons.setFlag(button, press);
        QMouseEvent click(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, inWindow, global, button,
                          buttons, modifiers);
        QCoreApplication::sendEvent(m_annotationView, &click);
        return;
    }
    }
}

void AnnotationWindow::setVisible(bool visible)
{
    const QRect frame = geometry();
    // Only the first showing of a translucent window at least two pixels tall takes the
    // shrink-and-grow path; hiding, showing again, opaque overlays and tiny frames go straight to
    // the base class.
    if (!visible || isVisible() || !isTranslucent() || frame.height() < 2) {
        FloatingAnnotationWindow::setVisible(visible);
        return;
    }
    // Some compositing managers (xcompmgr) take a window that is placed or restacked before it is
    // first shown for an opaque one and keep the shadow they made for it: drawn under the whole
    // translucent overlay, it darkens the screen until the window changes size. Shown a pixel
    // short and grown at once, the overlay is measured again as it is.
    setGeometry(frame.adjusted(0, 0, 0, -1));
    FloatingAnnotationWindow::setVisible(true);
    setGeometry(frame);
}

void AnnotationWindow::showRedrawn(const QRegion& area)
{
    const qreal ratio = m_annotationView->devicePixelRatio();
    QRegion pixels;
    // Each canvas rectangle becomes the device pixels that cover it at the canvas's ratio, and
    // their union is what the picture updates.
    for (const QRect& rect : area) {
        pixels += ScreenPixels::coveringPixels(rect, ratio);
    }
    m_picture->update(pixels);
}

QRect AnnotationWindow::nativeGeometry() const
{
    return ScreenPixels::nativeGeometry(this);
}

void AnnotationWindow::placePicture()
{
    const QRect area = nativeGeometry();
    // When the picture is shown, its whole area is refreshed once, in the picture's own
    // coordinates starting at (0,0).
    if (m_picture->show(area)) {
        m_picture->update(QRect(QPoint(0, 0), area.size()));
    }
}

void AnnotationWindow::paintEvent(QPaintEvent* event)
{
    // A translucent window paints nothing; an opaque one is filled black, but its empty shape
    // hides it.
    if (isTranslucent()) {
        return;
    }
    // Nothing of the window shows (its shape is empty).
    QPainter(this).fillRect(event->rect(), Qt::black);
}

void AnnotationWindow::showEvent(QShowEvent* event)
{
    // Closing destroys the native window; the one made for showing again starts showing all of
    // itself and taking the mouse. Told before it is mapped, it shows nothing from the start.
    if (m_nativeWindow != static_cast<quint32>(winId())) {
        m_nativeWindow = static_cast<quint32>(winId());
        platform::x11::setShownPixels(m_nativeWindow, QImage());
    }
    applyMouseEvents();
    FloatingAnnotationWindow::showEvent(event);
    placePicture();
    restack();
    // Once the overlay is on screen, the windows that belong above it go back on top.
    QTimer::singleShot(0, m_annotationView, [view = QPointer<AnnotationView>(m_annotationView)] {
        if (view) {
            view->setAnnotationWindowLevel();
        }
    });
}

void AnnotationWindow::hideEvent(QHideEvent* event)
{
    FloatingAnnotationWindow::hideEvent(event);
    // Hiding uncovers the catcher, which sends the canvas a Leave, and forgets the stacking.
    followPen(false);
    m_picture->hide();
    m_placedBelow.clear();
}

void AnnotationWindow::moveEvent(QMoveEvent* event)
{
    FloatingAnnotationWindow::moveEvent(event);
    followGeometry();
}

void AnnotationWindow::resizeEvent(QResizeEvent* event)
{
    FloatingAnnotationWindow::resizeEvent(event);
    followGeometry();
}

void AnnotationWindow::followGeometry()
{
    if (isVisible()) {
        placePicture();
        restack();
    }
    // The catcher is followed even while the window is hidden, so that a hidden overlay uncovers
    // it.
    followPen(isVisible());
}

AnnotationWindow* AnnotationWindow::presenterOverlay()
{
    return currentOverlay();
}

void AnnotationWindow::setPresenterOverlay(AnnotationWindow* overlay)
{
    currentOverlay() = overlay;
    // Every registered window is made transient for the new overlay, or for none when the overlay
    // is null.
    for (QWidget* window : AnnotationStacking::windowsAbove()) {
        AnnotationStacking::keepAboveOverlay(window, overlay);
    }
}

namespace AnnotationStacking {

void registerWindowAbove(QWidget* window)
{
    QList<QPointer<QWidget>>& windows = stackedWindows();
    // Dead entries and an earlier entry for the same window are removed, so registering twice
    // leaves the window once, at the end.
    windows.removeIf([window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    windows.append(window);
    keepAboveOverlay(window, currentOverlay());
}

void keepAboveOverlay(QWidget* window, AnnotationWindow* overlay)
{
    // Only top-level windows other than the overlay get a transient parent.
    if (!window || window == overlay || !window->isWindow()) {
        return;
    }
    // Calling winId creates the native window, so windowHandle is not null on the next line.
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
