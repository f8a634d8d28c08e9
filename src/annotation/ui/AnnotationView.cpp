/*
 * Records the local user's mouse strokes, draws them with strokes received from others into an
 * off-screen layer, fades both step by step and sends each finished local stroke to the hub.
 * Points are kept twice: as widget coordinates in the painted path and as 0..1 fractions of the
 * picture for sending. Changes are kept as regions, m_toCompose for what the layer must draw again
 * and m_redrawn for what must reach the screen; bringLayerUpToDate composes the first, and one
 * queued flushStrokes turns the second into update() and strokesRedrawn. A timer runs degradeColor
 * while strokes remain.
 */
#include "annotation/ui/AnnotationView.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/ColorPacking.h"
#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationWindow.h"
#include "logging/Message.h"
#include "platform/FreeMemory.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString kClass = QStringLiteral("AnnotationView");

// Set by setStrokeFadeTimerInterval, or else read once from the user defaults.
std::optional<std::chrono::milliseconds> g_fadeInterval;

// The user default "StrokeFadeTimerInterval" (seconds, up to a day) lengthens the steps, so that a
// stroke can be checked on the screen before it fades; absent or out of range: 0.5 s.
std::chrono::milliseconds fadeIntervalFromDefaults()
{
    constexpr double kDay = 24 * 60 * 60;
    bool number = false;
    const double seconds = platform::UserDefaults::standard()
                               .objectForKey(QStringLiteral("StrokeFadeTimerInterval"))
                               .toDouble(&number);
    // Anything that is not a number, below 0.001 or above a day falls back to the default
    // interval.
    const double chosen = number && seconds >= 0.001 && seconds <= kDay ? seconds : AnnotationFading::kStrokeFadeTimerInterval;
    // Seconds become whole milliseconds by truncation: 1.2345 gives 1234 ms, and the one-day
    // limit, 86,400,000 ms, still fits an int.
    return std::chrono::milliseconds(static_cast<int>(chosen * 1000));
}

// The last segments of a growing stroke: the newest segment with the one before it, so that the
// join between them is drawn.
QPainterPath newestSegments(const QPainterPath& path)
{
    QPainterPath part;
    const int count = path.elementCount();
    // Up to three elements, so at most two segments: with five elements the part runs through
    // elements 2, 3 and 4. The path needs at least one element, as element first is always read.
    const int first = std::max(0, count - 3);
    part.moveTo(path.elementAt(first));
    for (int i = first + 1; i < count; ++i) {
        part.lineTo(path.elementAt(i));
    }
    return part;
}

// A size as a double prints, "1440.0".
QString sizeText(int value)
{
    return QString::number(value) + QStringLiteral(".0");
}

}  // namespace

AnnotationView::AnnotationView(QWidget* parent)
    : QWidget(parent), m_currentColor(defaultAnnotationColor()), m_layer([this](const QRect& area) { redraw(area); })
{
    // Translucent with no system background, so only the strokes cover what lies below the canvas.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    m_strokeFadeTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_strokeFadeTimer, &QTimer::timeout, this, &AnnotationView::degradeColor);
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::setStrokeFadeTimerInterval(std::chrono::milliseconds interval)
{
    // Replaces the cached value; a running fade timer keeps its old interval until it stops and
    // startFadeTimerIfIdle starts it again.
    g_fadeInterval = interval;
}

std::chrono::milliseconds AnnotationView::strokeFadeTimerInterval()
{
    if (!g_fadeInterval) {
        // Read from the defaults once; later changes to the default are not seen.
        g_fadeInterval = fadeIntervalFromDefaults();
    }
    return *g_fadeInterval;
}

QRectF AnnotationView::pictureArea() const
{
    const QRectF area = m_pictureArea ? m_pictureArea() : QRectF();
    // An empty area from the callback, or no callback, falls back to the whole widget.
    return area.isEmpty() ? QRectF(rect()) : area;
}

std::optional<QPointF> AnnotationView::fractionOf(const QPointF& point) const
{
    const QSizeF image = m_imageSize;
    QRectF visible = m_visFrame;
    // Without an image size, points map onto the picture area, and only in full-screen mode: a
    // picture at (100, 50) sized 800 x 600 turns the point (500, 350) into (0.5, 0.5).
    if (image.isEmpty()) {
        const QRectF picture = pictureArea();
        if (!m_fullScreen || picture.isEmpty()) {
            return std::nullopt;
        }
        const double x = (point.x() - picture.x()) / picture.width();
        const double y = (point.y() - picture.y()) / picture.height();
        return QPointF(qBound(0.0, x, 1.0), qBound(0.0, y, 1.0));
    }
    // With an image size, the widget shows the visible frame of the image, or the whole image when
    // no frame is set: image 1920 x 1080, widget 960 x 540, point (480, 270) gives x = 480 * 1920
    // / 960 / 1920 = 0.5.
    if (visible.isEmpty()) {
        visible = QRectF(QPointF(0, 0), image);
    }
    if (width() <= 0 || height() <= 0) {
        return std::nullopt;
    }
    const double x = (visible.x() + point.x() * visible.width() / width()) / image.width();
    const double y = (visible.y() + point.y() * visible.height() / height()) / image.height();
    // Clamped to 0..1, with y still growing downwards.
    return QPointF(qBound(0.0, x, 1.0), qBound(0.0, y, 1.0));
}

void AnnotationView::startFadeTimerIfIdle()
{
    if (!m_strokeFadeTimer.isActive()) {
        m_strokeFadeTimer.start(strokeFadeTimerInterval());
    }
}

void AnnotationView::paintEvent(QPaintEvent* event)
{
    bringLayerUpToDate();
    // The flush is queued rather than run here, since it may call update() on this widget.
    if (!m_redrawn.isEmpty()) {
        postFlush();
    }
    if (!drawsStrokes() || m_layer.isNull()) {
        return;
    }
    QPainter painter(this);
    const QImage& picture = m_layer.picture();
    const qreal ratio = picture.devicePixelRatio();
    // Only the exposed region is copied, its source scaled by the picture's pixel ratio: at ratio
    // 2 the rect (10, 10, 20, 20) reads (20, 20, 40, 40).
    for (const QRect& rect : event->region()) {
        painter.drawImage(QRectF(rect), picture, QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio));
    }
}

bool AnnotationView::hasVisibleStroke() const
{
    for (const QList<AnnotationPath>* list : {&m_paths, &m_remotePaths}) {
        for (const AnnotationPath& path : *list) {
            if (!path.path.isEmpty() && path.alpha() > 0.0) {
                return true;
            }
        }
    }
    return false;
}

void AnnotationView::bringLayerUpToDate()
{
    if (!drawsStrokes() || !hasVisibleStroke()) {
        // Nothing shows: the picture goes, and with it its memory.
        if (!m_layer.isNull()) {
            m_layer.release();
            // The whole widget is marked for the screen, so the released strokes are painted away.
            m_redrawn += rect();
        }
        m_toCompose = QRegion();
        return;
    }
    // A change of size, pixel ratio or layer style makes a new picture, which must be composed
    // whole.
    if (!m_layer.matches(size(), devicePixelRatio(), layerStyle())) {
        m_layer.reset(size(), devicePixelRatio(), layerStyle());
        m_toCompose = rect();
    }
    if (!m_toCompose.isEmpty()) {
        // Local strokes are passed before received ones.
        m_layer.compose(m_toCompose, {&m_paths, &m_remotePaths});
        m_redrawn += m_toCompose;
        m_toCompose = QRegion();
    }
}

void AnnotationView::postFlush()
{
    if (m_flushPosted) {
        return;
    }
    // At most one flush is queued at a time; flushStrokes clears the flag first, so work it starts
    // can queue another.
    m_flushPosted = true;
    QMetaObject::invokeMethod(this, &AnnotationView::flushStrokes, Qt::QueuedConnection);
}

void AnnotationView::flushStrokes()
{
    m_flushPosted = false;
    bringLayerUpToDate();
    if (m_redrawn.isEmpty()) {
        return;
    }
    const QRegion redrawn = std::exchange(m_redrawn, QRegion()) & rect();
    // The widget repaints itself only when m_showsItself is set; strokesRedrawn is emitted either
    // way.
    if (m_showsItself) {
        update(redrawn);
    }
    emit strokesRedrawn(redrawn);
}

void AnnotationView::redraw(const QRect& area)
{
    m_toCompose += area;
    m_redrawn += area;
    postFlush();
}

void AnnotationView::drawOnTop(const AnnotationPath& stroke, const QPainterPath* part)
{
    const QRect area = reach((part ? *part : stroke.path).controlPointRect());
    // Drawn now while the picture is current there; otherwise the area is composed again anyway.
    if (drawsStrokes() && m_layer.matches(size(), devicePixelRatio(), layerStyle()) && !m_toCompose.intersects(area)) {
        if (part) {
            m_layer.drawPartOnTop(stroke, *part);
        } else {
            m_layer.drawOnTop(stroke);
        }
    } else {
        m_toCompose += area;
    }
    m_redrawn += area;
    postFlush();
}

void AnnotationView::appendStroke(QList<AnnotationPath>& list, AnnotationPath stroke)
{
    // With the list at kMaxStrokesPerList, dropped is 1 and the first stroke's area is redrawn and
    // forgotten by the layer; below the bound dropped is zero or less and the loop is skipped.
    const qsizetype dropped = list.size() + 1 - AnnotationFading::kMaxStrokesPerList;
    for (qsizetype i = 0; i < dropped && i < list.size(); ++i) {
        redraw(reach(list[i].path.controlPointRect()));
        m_layer.forget(list[i]);
    }
    AnnotationFading::appendBounded(list, std::move(stroke));
}

void AnnotationView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF p = event->position();
    // A press delivered inside the canvas means the pointer is over it, whatever enter events said.
    if (rect().contains(p.toPoint())) {
        m_cursorOverTheView = true;
    }
    // The pointer state above is kept even when strokes are not captured.
    if (!capturesStrokes()) {
        return;
    }
    // No fraction, for instance a zero-size widget, means no stroke starts.
    const std::optional<QPointF> fraction = fractionOf(p);
    if (!fraction) {
        return;
    }
    m_capturing = true;
    startFadeTimerIfIdle();
    m_capturePoints.append(*fraction);
    QPainterPath path;
    path.moveTo(p);
    appendStroke(m_paths, AnnotationPath(path, m_currentColor));
    // The new stroke's id is handed to the layer as growing until endTheStroke passes 0.
    m_layer.setGrowing(m_paths.last().id());
    m_priorPoint = p;
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    // Logged on every mouse move, with sizes written as "1440.0".
    ZP_LOG(0, kClass, QStringLiteral("Annotation size: ") + sizeText(width()) + QStringLiteral(" x ") + sizeText(height()));
    QWidget::mouseMoveEvent(event);
    if (!m_allow || !m_capturing) {
        return;
    }
    // Moves count in full-screen mode, or, outside sharing and presenting, only while the pointer
    // is over the canvas.
    if (!(m_fullScreen || (!m_sharing && !m_presenting && m_cursorOverTheView))) {
        return;
    }
    const QPointF p = event->position();
    if (!rect().contains(p.toPoint())) {
        // Dragged off the canvas: the pointer has left it.
        m_cursorOverTheView = false;
        endTheStroke();
        return;
    }
    const std::optional<QPointF> fraction = fractionOf(p);
    if (!fraction || m_paths.isEmpty()) {
        return;
    }
    m_capturePoints.append(*fraction);
    AnnotationPath& last = m_paths.last();
    last.path.lineTo(p);
    // Only the newest segments are drawn now; endTheStroke redraws the whole stroke.
    const QPainterPath newest = newestSegments(last.path);
    drawOnTop(last, &newest);
}

void AnnotationView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        endTheStroke();
    }
}

void AnnotationView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_cursorOverTheView = true;
}

void AnnotationView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_cursorOverTheView = false;
    if (m_capturing) {
        endTheStroke();
    }
}

void AnnotationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTrackingAreas();
}

void AnnotationView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redraw(rect());
    updateTrackingAreas();
}

void AnnotationView::updateTrackingAreas()
{
    // The pointer's global position decides, as a resize or a showing brings no enter or leave
    // event.
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_cursorOverTheView = true;
    } else {
        m_cursorOverTheView = false;
        if (m_capturing) {
            endTheStroke();
        }
    }
}

void AnnotationView::endTheStroke()
{
    // Capture state and the growing id are cleared before any early return, so a second call, as
    // after a drag off the canvas then a release, does nothing more.
    const bool wasCapturing = m_capturing;
    m_capturing = false;
    m_layer.setGrowing(0);
    const QList<QPointF> points = std::exchange(m_capturePoints, {});
    if (!wasCapturing || points.isEmpty()) {
        return;
    }
    // Drawn again whole: under the received strokes, as a finished stroke lies, and with its joins
    // drawn once.
    if (!m_paths.isEmpty()) {
        redraw(reach(m_paths.last().path.controlPointRect()));
    }
    // Windows are restacked after every stroke, even one that is not sent.
    setAnnotationWindowLevel();
    // Strokes stay local when annotating is not allowed, or when sharing or presenting outside
    // full-screen mode.
    if (!m_allow || (!m_fullScreen && (m_sharing || m_presenting))) {
        return;
    }
    // The stroke travels with y upwards from the bottom.
    QList<QPointF> upwards;
    upwards.reserve(points.size());
    for (const QPointF& f : points) {
        // A point 0.25 down from the top travels as y = 0.75.
        upwards.append(QPointF(f.x(), 1.0 - f.y()));
    }
    AnnotationHub::sendAnnotationStroke(
        std::make_shared<AnnotationStroke>(m_selectedUUID, ColorPacking::toARGB(m_currentColor), upwards));
}

void AnnotationView::degradeColor()
{
    // Opaque strokes change on the screen only as they vanish; others with every step.
    const auto changed = [this](const AnnotationPath& path, double before, bool removed) {
        const double after = removed ? 0.0 : path.alpha();
        // Opaque: alpha 0.6 to 0.4 redraws nothing, 0.2 to 0 redraws. Not opaque: both redraw, but
        // a stroke staying at 0 does not.
        const bool shows = m_strokesOpaque ? (before > 0.0) != (after > 0.0) : before > 0.0 || after > 0.0;
        if (shows && !path.path.isEmpty()) {
            redraw(reach(path.path.controlPointRect()));
        }
        if (removed) {
            m_layer.forget(path);
        }
    };
    // Each list fades separately, with the capture and persistent flags passed on; the callback
    // does the redraws and forgetting.
    const bool local = AnnotationFading::fadeStep(m_paths, m_capturing, m_persistent, changed);
    const bool received = AnnotationFading::fadeStep(m_remotePaths, m_capturing, m_persistent, changed);
    // Nothing left to fade: the next stroke starts a new timer.
    if (m_paths.isEmpty() && m_remotePaths.isEmpty()) {
        m_strokeFadeTimer.stop();
    }
    // Runs when a step reported a change and both lists ended empty.
    if (m_paths.isEmpty() && m_remotePaths.isEmpty() && (local || received)) {
        // The last strokes went: so do the pictures and the lists' room, and the memory the
        // allocator kept of them.
        m_paths.squeeze();
        m_remotePaths.squeeze();
        bringLayerUpToDate();
        if (!m_redrawn.isEmpty()) {
            postFlush();
        }
        platform::releaseFreeMemory();
    }
}

void AnnotationView::addRemoteStroke(const QList<QPointF>& points, const QColor& color)
{
    // An empty stroke draws nothing but still restacks the windows and repaints.
    if (points.isEmpty()) {
        setAnnotationWindowLevel();
        update();
        return;
    }
    startFadeTimerIfIdle();
    const QRectF picture = pictureArea();
    // Fractions map onto the picture area: a picture at (0, 0) sized 1920 x 1080 puts (0.5, 0.25)
    // at (960, 270); y is not flipped here.
    const auto at = [&picture](const QPointF& fraction) {
        return QPointF(picture.x() + fraction.x() * picture.width(), picture.y() + fraction.y() * picture.height());
    };
    QPainterPath path;
    path.moveTo(at(points[0]));
    for (qsizetype i = 1; i < points.size(); ++i) {
        path.lineTo(at(points[i]));
    }
    appendStroke(m_remotePaths, AnnotationPath(path, color));
    drawOnTop(m_remotePaths.last());
    setAnnotationWindowLevel();
}

bool AnnotationView::drawReceivedStroke(const StrokeModel& stroke, bool presenting)
{
    // The verdict weighs the stroke, the own user ID, whether this side presents and the viewers'
    // allow choice; anything but Draw is logged and the stroke dropped.
    const auto verdict = AnnotationRules::judgeReceivedStroke(stroke, AnnotationHub::ownUserID(), presenting,
                                                              AnnotationChoices::shared().viewersAllowed);
    if (verdict != AnnotationRules::ReceivedStrokeVerdict::Draw) {
        ZP_LOG(0, kClass, AnnotationRules::describe(verdict));
        return false;
    }
    addRemoteStroke(AnnotationRules::clampedPoints(stroke.points), stroke.color);
    return true;
}

void AnnotationView::cleanUp()
{
    QPainterPath placeholder;
    placeholder.moveTo(0, 0);
    placeholder.lineTo(0.1, 0.1);
    const QColor transparentBlack(0, 0, 0, 0);
    // Each list keeps one tiny transparent stroke rather than being emptied; the layer forgets
    // every stroke and the whole widget is composed again.
    m_paths = {AnnotationPath(placeholder, transparentBlack)};
    m_remotePaths = {AnnotationPath(placeholder, transparentBlack)};
    m_layer.forgetAll();
    redraw(rect());
}

void AnnotationView::invalidateStrokeFadeTimer()
{
    // The next stroke restarts it through startFadeTimerIfIdle.
    m_strokeFadeTimer.stop();
}

QList<QWidget*> AnnotationView::setAnnotationWindowLevel()
{
    QList<QWidget*> raised;
    if (!m_annotationWindow) {
        return raised;
    }
    // The stop-presenting window comes first, then the windows registered with AnnotationStacking.
    QList<QWidget*> candidates{m_stopPresentingWindow.data()};
    candidates.append(AnnotationStacking::windowsAbove());
    // A window that stands above the overlay already keeps its place: raised again at each stroke,
    // it would have the window manager restack the screen, and the overlay follow, each time.
    for (QWidget* window : candidates) {
        // Skipped: null entries, the overlay itself, hidden windows and any window the overlay
        // already keeps below.
        if (window && window != m_annotationWindow && window->isVisible() && !m_annotationWindow->keepsBelow(window)) {
            window->raise();
            raised.append(window);
        }
    }
    return raised;
}

quint32 AnnotationView::rgbValue(double component)
{
    // These statics only forward to ColorPacking.
    return ColorPacking::rgbValue(component);
}

quint32 AnnotationView::toARGB(const QColor& color)
{
    return ColorPacking::toARGB(color);
}

QColor AnnotationView::fromARGB(qint64 value)
{
    return ColorPacking::fromARGB(value);
}

quint32 AnnotationView::setColorCode() const
{
    // The current colour packed as ARGB, as each local stroke is sent.
    return ColorPacking::toARGB(m_currentColor);
}

const QImage& AnnotationView::strokePicture()
{
    // Pending areas are composed first, so the picture matches the current strokes.
    bringLayerUpToDate();
    if (!m_redrawn.isEmpty()) {
        postFlush();
    }
    return m_layer.picture();
}

void AnnotationView::setStrokesOpaque(bool opaque)
{
    // Only a real change redraws the whole widget; the flag also decides which fading steps redraw
    // in degradeColor.
    if (m_strokesOpaque != opaque) {
        m_strokesOpaque = opaque;
        redraw(rect());
    }
}
