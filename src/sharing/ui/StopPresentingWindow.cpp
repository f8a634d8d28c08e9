/*
 * Builds the draggable Stop Presenting button, its frameless window and the controller that owns
 * that window and the presenter's annotation overlay. The button paints itself as a rounded blue
 * shape and turns a press moved past the drag distance into offsets from the press point. The
 * window adds those offsets to its position at the press and clamps the result to the screen's
 * available area. Showing the content prepares the overlay, and a click closes the window and
 * stops sharing through the service. Controllers are kept in a static current slot and a static
 * list; both are emptied when the application is about to quit.
 */
#include "sharing/ui/StopPresentingWindow.h"

#include "annotation/model/AnnotationStroke.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "platform/Fonts.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/SharingDesktop.h"
#include "ui/Colors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace {

// The window is fixed to this size and the button fills it, so the whole window is a 180 by 40
// button.
const QSize kButtonSize(180, 40);
// Gap in pixels between the top of the screen's available area and the window.
constexpr int kButtonTop = 16;
constexpr qreal kButtonRadius = 8;

// The controller in use; current() fills it lazily and setCurrent replaces it.
std::shared_ptr<StopPresentingWindowController>& currentSlot()
{
    static std::shared_ptr<StopPresentingWindowController> controller;
    return controller;
}

// The holders empty as the application quits, while widgets may still be deleted.
void clearHoldersOnQuit()
{
    // Connects at most once, and only once qApp exists; a call made before that tries again next
    // time.
    static bool connected = false;
    if (!connected && qApp) {
        connected = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            // Releasing here, while QApplication still exists, lets the controllers' destructors
            // delete their widgets normally rather than at static destruction.
            currentSlot().reset();
            StopPresentingWindowController::controllers().clear();
        });
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Button

StopPresentingButtonCell::StopPresentingButtonCell(QWidget* parent) : QPushButton(tr("Stop Presenting"), parent)
{
    setObjectName(QStringLiteral("stopPresentingButton"));
    setAccessibleName(tr("Stop Presenting"));
    setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Bold"), 15));
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the button take focus by tab or click, which shows the light-blue ring
    // drawn in paintEvent.
    setFocusPolicy(Qt::StrongFocus);
}

QSize StopPresentingButtonCell::cellSizeForBounds(const QRect&) const
{
    return size();
}

void StopPresentingButtonCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the antialiased edge on pixel centres, keeping the outline inside
    // the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);
    painter.fillPath(shape, isDown() ? uiBlue().darker(130) : uiBlue());
    if (hasFocus()) {
        painter.setPen(QPen(uiLightBlue(), 2));
        painter.drawPath(shape);
    }
    // All of the button is painted here; QPushButton's own style drawing is never called.
    painter.setPen(uiWhite());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void StopPresentingButtonCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Global coordinates keep the offset correct while the window moves under the pointer;
        // widget-local ones would shift with every move.
        m_pressedAt = event->globalPosition().toPoint();
        m_dragging = false;
    }
    // The base handler still runs, so pressed() fires and the window records where the drag
    // starts.
    QPushButton::mousePressEvent(event);
}

void StopPresentingButtonCell::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedAt && (event->buttons() & Qt::LeftButton)) {
        const QPoint offset = event->globalPosition().toPoint() - *m_pressedAt;
        // With a drag distance of 10, a move of (6, 5) has length 11 and starts a drag, while (4,
        // 5) does not.
        if (!m_dragging && offset.manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            setDown(false);  // a drag is no click
        }
        if (m_dragging) {
            emit dragged(offset);
            // While dragging, the base handler is skipped, so the button stops tracking the press.
            return;
        }
    }
    QPushButton::mouseMoveEvent(event);
}

void StopPresentingButtonCell::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the reset below clears m_dragging.
    const bool dragged = m_dragging && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton) {
        m_pressedAt.reset();
        m_dragging = false;
    }
    if (dragged) {
        // Accepting without the base handler means no clicked() signal, so a drag never stops the
        // presentation.
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Content

StopPresentingViewController::StopPresentingViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StopPresentingViewController"));
    stopPresentingButton = new StopPresentingButtonCell(this);
    stopPresentingButton->resize(kButtonSize);
}

void StopPresentingViewController::viewWillAppear()
{
    // Each step is skipped when its overlay pointer is null, and the stacking call comes last so
    // this window ends above the overlay just raised.
    if (annotationWindow) {
        AnnotationWindow::setPresenterOverlay(annotationWindow);
        annotationWindow->moveWindow();
        annotationWindow->makeKeyAndOrderFront();
    }
    if (annotationView) {
        annotationView->setAllowAnnotation(true);
        annotationView->setUUID(AnnotationHub::ownUserID());
        annotationView->setIsFullScreen(true);
        // window() is the top-level StopPresentingWindow that holds this content.
        annotationView->setStopPresentingWindow(window());
    }
    if (annotationWindow) {
        AnnotationStacking::keepAboveOverlay(window(), annotationWindow);
    }
}

void StopPresentingViewController::showEvent(QShowEvent* event)
{
    // Runs on every show, not just the first, before the base handler.
    viewWillAppear();
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Window

StopPresentingWindow::StopPresentingWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_content(new StopPresentingViewController(this))
{
    setObjectName(QStringLiteral("StopPresentingWindow"));
    setWindowTitle(tr("Stop Presenting"));
    // Checked once at construction; a compositing manager that starts later does not change the
    // mode.
    m_masked = !SharingDesktop::hasCompositingManager();
    if (!m_masked) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The mask cuts the button's corners without smoothing: a ground of the button's own blue
        // keeps its smoothed edge from showing a light rim.
        QPalette ground = palette();
        ground.setColor(QPalette::Window, uiBlue());
        setPalette(ground);
    }
    setFixedSize(kButtonSize);
    // If no screen is found, m_area stays invalid, the window keeps its default place and dragBy
    // does not clamp.
    if (QScreen* screen = SharingDesktop::mainScreen()) {
        m_area = screen->availableGeometry();
        // For an area at x 0 and 1920 wide, the 180-pixel window lands at x 870 and 16 pixels
        // below the area's top.
        move(m_area.x() + (m_area.width() - width()) / 2, m_area.y() + kButtonTop);
    }
    StopPresentingButtonCell* button = m_content->stopPresentingButton;
    connect(button, &QPushButton::clicked, this, &StopPresentingWindow::stopPresentingAction);
    // Offsets are measured from the press, so adding them to this start position gives an absolute
    // place without accumulating error.
    connect(button, &QPushButton::pressed, this, [this] { m_dragFrom = pos(); });
    connect(button, &StopPresentingButtonCell::dragged, this, &StopPresentingWindow::dragBy);
    placeButton();
}

void StopPresentingWindow::placeButton()
{
    m_content->setGeometry(rect());
    m_content->stopPresentingButton->setGeometry(m_content->rect());
    if (m_masked) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
        // A QRegion is built from the rounded rectangle's polygon, so outside the corners nothing
        // is drawn or takes the mouse.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void StopPresentingWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void StopPresentingWindow::dragBy(const QPoint& offset)
{
    QPoint to = m_dragFrom + offset;
    if (m_area.isValid()) {
        // QRect's right() is left plus width minus 1, so for an area of width 1920 at 0 the
        // largest x is 1740. std::max keeps the upper bound from falling below the lower one when
        // the area is narrower than the window, which std::clamp requires.
        to.setX(std::clamp(to.x(), m_area.left(), std::max(m_area.left(), m_area.right() + 1 - width())));
        to.setY(std::clamp(to.y(), m_area.top(), std::max(m_area.top(), m_area.bottom() + 1 - height())));
    }
    move(to);
}

void StopPresentingWindow::closeEvent(QCloseEvent* event)
{
    if (annotationWindow) {
        annotationWindow->close();
    }
    QWidget::closeEvent(event);
}

void StopPresentingWindow::stopPresentingAction()
{
    if (annotationView) {
        // The overlay is cleared before close(), whose closeEvent then closes the overlay too.
        annotationView->cleanUp();
        annotationView->invalidateStrokeFadeTimer();
    }
    close();
    // The window alone would keep the presentation running with no way to stop it here.
    ScreenSharingService::getInstance()->stopSharing(0, true);
}

// ---------------------------------------------------------------------------------------------
// Controller

std::shared_ptr<StopPresentingWindowController> StopPresentingWindowController::current()
{
    // Going through create() ensures windowDidLoad has run on the stored controller.
    if (!currentSlot()) {
        currentSlot() = create();
    }
    return currentSlot();
}

std::shared_ptr<StopPresentingWindowController> StopPresentingWindowController::existing()
{
    // Null when no controller is in use.
    return currentSlot();
}

void StopPresentingWindowController::setCurrent(std::shared_ptr<StopPresentingWindowController> controller)
{
    // The list from controllers() is left as it is.
    currentSlot() = std::move(controller);
}

std::vector<std::shared_ptr<StopPresentingWindowController>>& StopPresentingWindowController::controllers()
{
    static std::vector<std::shared_ptr<StopPresentingWindowController>> list;
    return list;
}

StopPresentingWindowController::StopPresentingWindowController()
    : annotationWindow(std::make_unique<AnnotationWindow>()), m_window(std::make_unique<StopPresentingWindow>())
{
    clearHoldersOnQuit();
    // The QPointer copies handed out below turn null if the view is deleted.
    annotationView = annotationWindow->annotationView();
    m_window->annotationWindow = annotationWindow.get();
    m_window->annotationView = annotationView;
    StopPresentingViewController* content = m_window->contentViewController();
    content->annotationWindow = annotationWindow.get();
    content->annotationView = annotationView;
}

std::shared_ptr<StopPresentingWindowController> StopPresentingWindowController::create()
{
    auto controller = std::make_shared<StopPresentingWindowController>();
    controller->windowDidLoad();
    return controller;
}

StopPresentingWindowController::~StopPresentingWindowController()
{
    if (!QApplication::instance()) {
        // Too late to delete widgets: the process is ending.
        (void)m_window.release();
        (void)annotationWindow.release();
        return;
    }
    // Clears the static presenter overlay only when it is this controller's, so a newer
    // controller's overlay stays set.
    if (AnnotationWindow::presenterOverlay() == annotationWindow.get()) {
        AnnotationWindow::setPresenterOverlay(nullptr);
    }
}

void StopPresentingWindowController::windowDidLoad()
{
    auto& list = controllers();
    // Only the first controller joins; shared_from_this needs the controller to be owned by a
    // shared_ptr, as create() ensures.
    if (list.empty()) {
        list.push_back(shared_from_this());
    }
}

void StopPresentingWindowController::closeWindow()
{
    if (m_window) {
        // The window is only closed, not deleted, so it can be shown again.
        m_window->close();
    }
}

void StopPresentingWindowController::close()
{
    closeWindow();
    unregisterDelegate();
}

void StopPresentingWindowController::registerDelegate()
{
    // Guards against a second connection, which would draw each stroke twice.
    if (isRegistered()) {
        return;
    }
    // With this as the receiver, the connection goes away when the controller is destroyed.
    m_strokes = connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamDrawStrokeEvent, this,
                        &StopPresentingWindowController::streamDrawStrokeEvent);
}

void StopPresentingWindowController::unregisterDelegate()
{
    if (m_strokes) {
        disconnect(m_strokes);
    }
    // Resetting the handle makes isRegistered false even if the connection was already broken.
    m_strokes = QMetaObject::Connection();
}

void StopPresentingWindowController::streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke)
{
    if (!stroke || !annotationView) {
        return;
    }
    const auto service = ScreenSharingService::currentInstance();
    // With no current service, strokes are drawn as if not actively sharing.
    annotationView->drawReceivedStroke(*stroke, service && service->isActivelySharing);
}
