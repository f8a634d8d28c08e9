#include "annotation/ui/AnnotationView.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/ColorPacking.h"
#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationWindow.h"
#include "logging/Message.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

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
    const double chosen = number && seconds >= 0.001 && seconds <= kDay ? seconds : AnnotationFading::kStrokeFadeTimerInterval;
    return std::chrono::milliseconds(static_cast<int>(chosen * 1000));
}

QPen strokePen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A size as a double prints, "1440.0".
QString sizeText(int value)
{
    return QString::number(value) + QStringLiteral(".0");
}

}  // namespace

AnnotationView::AnnotationView(QWidget* parent) : QWidget(parent), m_currentColor(defaultAnnotationColor())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    m_strokeFadeTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_strokeFadeTimer, &QTimer::timeout, this, &AnnotationView::degradeColor);
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::setStrokeFadeTimerInterval(std::chrono::milliseconds interval)
{
    g_fadeInterval = interval;
}

std::chrono::milliseconds AnnotationView::strokeFadeTimerInterval()
{
    if (!g_fadeInterval) {
        g_fadeInterval = fadeIntervalFromDefaults();
    }
    return *g_fadeInterval;
}

std::optional<QPointF> AnnotationView::fractionOf(const QPointF& point) const
{
    QSizeF image = m_imageSize;
    QRectF visible = m_visFrame;
    if (image.isEmpty()) {
        if (!m_fullScreen) {
            return std::nullopt;
        }
        image = size();
        visible = QRectF(QPointF(0, 0), image);
    } else if (visible.isEmpty()) {
        visible = QRectF(QPointF(0, 0), image);
    }
    if (width() <= 0 || height() <= 0 || image.isEmpty()) {
        return std::nullopt;
    }
    const double x = (visible.x() + point.x() * visible.width() / width()) / image.width();
    const double y = (visible.y() + point.y() * visible.height() / height()) / image.height();
    return QPointF(qBound(0.0, x, 1.0), qBound(0.0, y, 1.0));
}

QRect AnnotationView::dirtyRect(const QRectF& bounds) const
{
    const double margin = lineWidth() + 1;
    return bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

void AnnotationView::startFadeTimerIfIdle()
{
    if (!m_strokeFadeTimer.isActive()) {
        m_strokeFadeTimer.start(strokeFadeTimerInterval());
    }
}

void AnnotationView::paintEvent(QPaintEvent* /*event*/)
{
    if (!drawsStrokes()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, !m_strokesOpaque);
    painter.setBrush(Qt::NoBrush);
    // Opaque strokes fill the shape their window is cut to (strokeRegion): drawn a little wider than
    // it, no pixel of the shape is left showing the window's ground.
    const double width = m_strokesOpaque ? lineWidth() + 2 : lineWidth();
    for (const QList<AnnotationPath>* list : {&m_paths, &m_remotePaths}) {
        for (const AnnotationPath& path : *list) {
            if (path.path.isEmpty() || path.alpha() <= 0.0) {
                continue;
            }
            QColor color = path.color();
            if (m_strokesOpaque) {
                color.setAlphaF(1.0f);
            }
            painter.setPen(strokePen(color, width));
            painter.drawPath(path.path);
        }
    }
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
    if (!capturesStrokes()) {
        return;
    }
    const std::optional<QPointF> fraction = fractionOf(p);
    if (!fraction) {
        return;
    }
    m_capturing = true;
    startFadeTimerIfIdle();
    m_capturePoints.append(*fraction);
    QPainterPath path;
    path.moveTo(p);
    AnnotationFading::appendBounded(m_paths, AnnotationPath(path, m_currentColor));
    m_priorPoint = p;
    emit strokesChanged();
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    ZP_LOG(0, kClass, QStringLiteral("Annotation size: ") + sizeText(width()) + QStringLiteral(" x ") + sizeText(height()));
    QWidget::mouseMoveEvent(event);
    if (!m_allow || !m_capturing) {
        return;
    }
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
    const QPointF previous = last.path.currentPosition();
    last.path.lineTo(p);
    update(dirtyRect(QRectF(previous, p).normalized()));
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
    updateTrackingAreas();
}

void AnnotationView::updateTrackingAreas()
{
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
    const bool wasCapturing = m_capturing;
    m_capturing = false;
    const QList<QPointF> points = std::exchange(m_capturePoints, {});
    if (!wasCapturing || points.isEmpty()) {
        return;
    }
    emit strokesChanged();
    setAnnotationWindowLevel();
    if (!m_allow || (!m_fullScreen && (m_sharing || m_presenting))) {
        return;
    }
    // The stroke travels with y upwards from the bottom.
    QList<QPointF> upwards;
    upwards.reserve(points.size());
    for (const QPointF& f : points) {
        upwards.append(QPointF(f.x(), 1.0 - f.y()));
    }
    AnnotationHub::sendAnnotationStroke(
        std::make_shared<AnnotationStroke>(m_selectedUUID, ColorPacking::toARGB(m_currentColor), upwards));
}

void AnnotationView::degradeColor()
{
    QRectF dirty;
    const qsizetype before = m_paths.size() + m_remotePaths.size();
    const bool local = AnnotationFading::fadeStep(m_paths, m_capturing, m_persistent, &dirty);
    const bool remote = AnnotationFading::fadeStep(m_remotePaths, m_capturing, m_persistent, &dirty);
    if (local || remote) {
        update(dirtyRect(dirty));
    }
    if (m_paths.size() + m_remotePaths.size() != before) {
        emit strokesChanged();
    }
    // Nothing left to fade: the next stroke starts a new timer.
    if (m_paths.isEmpty() && m_remotePaths.isEmpty()) {
        m_strokeFadeTimer.stop();
    }
}

void AnnotationView::addRemoteStroke(const QList<QPointF>& points, const QColor& color)
{
    if (points.isEmpty()) {
        setAnnotationWindowLevel();
        update();
        return;
    }
    startFadeTimerIfIdle();
    const double w = width();
    const double h = height();
    QPainterPath path;
    path.moveTo(points[0].x() * w, points[0].y() * h);
    for (qsizetype i = 1; i < points.size(); ++i) {
        path.lineTo(points[i].x() * w, points[i].y() * h);
    }
    const QRectF bounds = path.boundingRect();
    AnnotationFading::appendBounded(m_remotePaths, AnnotationPath(path, color));
    setAnnotationWindowLevel();
    update(dirtyRect(bounds));
    emit strokesChanged();
}

bool AnnotationView::drawReceivedStroke(const StrokeModel& stroke, bool presenting)
{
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
    m_paths = {AnnotationPath(placeholder, transparentBlack)};
    m_remotePaths = {AnnotationPath(placeholder, transparentBlack)};
    update();
    emit strokesChanged();
}

void AnnotationView::invalidateStrokeFadeTimer()
{
    m_strokeFadeTimer.stop();
}

QList<QWidget*> AnnotationView::setAnnotationWindowLevel()
{
    QList<QWidget*> raised;
    if (!m_annotationWindow) {
        return raised;
    }
    QList<QWidget*> candidates{m_stopPresentingWindow.data()};
    candidates.append(AnnotationStacking::windowsAbove());
    for (QWidget* window : candidates) {
        if (window && window != m_annotationWindow && window->isVisible()) {
            window->raise();
            raised.append(window);
        }
    }
    return raised;
}

quint32 AnnotationView::rgbValue(double component)
{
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
    return ColorPacking::toARGB(m_currentColor);
}

QRegion AnnotationView::strokeRegion() const
{
    QRegion region;
    if (!drawsStrokes()) {
        return region;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth());
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    for (const QList<AnnotationPath>* list : {&m_paths, &m_remotePaths}) {
        for (const AnnotationPath& path : *list) {
            if (path.path.isEmpty() || path.alpha() <= 0.0) {
                continue;
            }
            const QPainterPath outline = stroker.createStroke(path.path);
            for (const QPolygonF& polygon : outline.toFillPolygons()) {
                region |= QRegion(polygon.toPolygon(), Qt::WindingFill);
            }
        }
    }
    return region;
}

void AnnotationView::setStrokesOpaque(bool opaque)
{
    if (m_strokesOpaque != opaque) {
        m_strokesOpaque = opaque;
        update();
    }
}
