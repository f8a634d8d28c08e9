/*
 * Two widgets share the picture's geometry. CenteringClipView keeps an origin and a magnification
 * in picture pixels and places the image view, its child, from them. ViewPresentationScrollView
 * makes the clip its viewport and turns pinch gestures, drags and scroll-bar moves into origin
 * changes. Each origin passes through PanningRules::constrainBoundsRect, and the clip's
 * boundsChanged makes the scroll view reset its bars and emit its own signal. The m_reflecting
 * flag keeps the bar values set from the bounds from scrolling the clip again through
 * scrollContentsBy.
 */
#include "viewer/ui/ViewPresentationScrollView.h"

#include "viewer/model/PanningRules.h"
#include "viewer/model/ZoomRules.h"
#include "viewer/ui/ViewerImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

CenteringClipView::CenteringClipView(QWidget* parent) : QWidget(parent)
{
    // The filled background paints the margins around a picture smaller than the view.
    setAutoFillBackground(true);
}

void CenteringClipView::setDocumentView(ViewerImageView* document)
{
    // Setting the same view again returns early, so it never gets a second connection.
    if (m_document == document) {
        return;
    }
    if (m_document) {
        // The old view's signals stop moving this clip.
        disconnect(m_document, nullptr, this, nullptr);
    }
    m_document = document;
    if (document) {
        // Lowered below its siblings, so widgets placed on this viewport, such as the annotation
        // canvas, stay above the picture.
        document->setParent(this);
        document->lower();
        document->show();
        // A new picture size can leave the current origin outside what the centring rule allows,
        // so the origin is constrained again.
        connect(document, &ViewerImageView::imageSizeChanged, this, [this] { scrollToPoint(m_origin); });
    }
    scrollToPoint(m_origin);
}

double CenteringClipView::scale() const
{
    // For example, magnification 2 on a 1.5 ratio screen gives 2 x 1.333 = 2.667 logical pixels
    // per picture pixel.
    return m_magnification * ZoomRules::pictureUnit(devicePixelRatioF());
}

QRectF CenteringClipView::bounds() const
{
    // For example, an 800 x 600 widget at scale 2 shows a 400 x 300 area of the picture.
    return QRectF(m_origin, QSizeF(width() / scale(), height() / scale()));
}

void CenteringClipView::setContentInsets(const QMarginsF& insets)
{
    m_insets = insets;
    scrollToPoint(m_origin);
}

QRectF CenteringClipView::constrainBoundsRect(const QRectF& proposed) const
{
    std::optional<QRectF> document;
    if (m_document) {
        document = m_document->documentFrame();
    }
    // Without a view the rule gets no document frame; the last argument converts the scale into
    // device pixels per picture pixel.
    return PanningRules::constrainBoundsRect(proposed, bounds().width(), m_insets, document,
                                             scale() * devicePixelRatioF());
}

QMarginsF CenteringClipView::convertedContentInsetsToProposedBoundsSize(const QSizeF& proposed) const
{
    return PanningRules::convertedContentInsets(proposed.width(), bounds().width(), m_insets);
}

void CenteringClipView::scrollToPoint(const QPointF& origin)
{
    // Only the origin is proposed; the size comes from the widget and the scale.
    const QRectF constrained = constrainBoundsRect(QRectF(origin, bounds().size()));
    const bool changed = constrained.topLeft() != m_origin;
    m_origin = constrained.topLeft();
    // The document is laid out even when the origin stays, because callers come here after the
    // frame or the insets changed.
    layoutDocument();
    if (changed) {
        emit boundsChanged();
    }
}

void CenteringClipView::setMagnificationAndOrigin(double magnification, const QPointF& origin)
{
    const bool changed = magnification != m_magnification;
    m_magnification = magnification;
    // The size uses the new magnification, so zooming in shrinks the proposed area before it is
    // constrained.
    const QRectF proposed(origin, QSizeF(width() / scale(), height() / scale()));
    const QRectF constrained = constrainBoundsRect(proposed);
    const bool moved = constrained.topLeft() != m_origin;
    m_origin = constrained.topLeft();
    layoutDocument();
    if (changed || moved) {
        emit boundsChanged();
    }
}

void CenteringClipView::sizeChanged()
{
    scrollToPoint(m_origin);
    // The signal is sent even when the origin stays, because the size of the bounds changed with
    // the widget.
    emit boundsChanged();
}

void CenteringClipView::layoutDocument()
{
    if (!m_document) {
        return;
    }
    const QRectF frame = m_document->documentFrame();
    const double s = scale();
    // For example, a frame at (0, 0) with origin (100, 50) at scale 2 is placed at (-200, -100); a
    // negative origin from centring moves it inward instead.
    const QRectF shown((frame.x() - m_origin.x()) * s, (frame.y() - m_origin.y()) * s, frame.width() * s,
                       frame.height() * s);
    // toRect rounds the geometry to whole logical pixels.
    m_document->setGeometry(shown.toRect());
}

ViewPresentationScrollView::ViewPresentationScrollView(QWidget* parent)
    : QAbstractScrollArea(parent), m_clip(new CenteringClipView)
{
    // The scroll area takes the clip over as its viewport.
    setViewport(m_clip);
    setFrameShape(QFrame::NoFrame);
    // The window pans with the arrow keys; the scroll view takes no keyboard focus of its own.
    setFocusPolicy(Qt::NoFocus);
    // Bars are reset from the bounds first, so listeners of this signal see bars that match.
    connect(m_clip, &CenteringClipView::boundsChanged, this, [this] {
        reflectScrolledClipView();
        emit boundsChanged();
    });
}

void ViewPresentationScrollView::setDocumentView(ViewerImageView* document)
{
    m_clip->setDocumentView(document);
    reflectScrolledClipView();
}

ViewerImageView* ViewPresentationScrollView::documentView() const
{
    return m_clip->documentView();
}

double ViewPresentationScrollView::magnification() const
{
    return m_clip->magnification();
}

double ViewPresentationScrollView::scale() const
{
    return m_clip->scale();
}

void ViewPresentationScrollView::setMagnification(double magnification, const QPointF& anchor)
{
    if (!std::isfinite(magnification)) {
        return;
    }
    // Values that are not finite are ignored, and the rest are clamped to 1/32 to 32.
    const double m = std::clamp(magnification, kMinimumMagnification, kMaximumMagnification);
    const QPointF origin = m_clip->bounds().topLeft();
    // For example, with anchor 100, origin 0, old 1 and new 2 the origin becomes 100 - 100 x 0.5 =
    // 50, and (100 - 50) x 2 = 100 again.
    const double old = m_clip->magnification();
    // The anchor keeps its place on the screen: (anchor - origin) * m stays the same.
    m_clip->setMagnificationAndOrigin(m, anchor - (anchor - origin) * (old / m));
}

void ViewPresentationScrollView::magnifyToFitRect(const QRectF& rect)
{
    // Fitted, the picture needs no scroll bars: fit it into the room they would take too, counted
    // in the whole screen pixels it has.
    const QSizeF room(maximumViewportSize());
    const double ratio = devicePixelRatioF();
    // Partial device pixels do not count: 801 logical pixels at 1.25 give 1001.
    const QSizeF screenRoom(std::floor(room.width() * ratio), std::floor(room.height() * ratio));
    const std::optional<double> fit =
        ZoomRules::fitMagnification(rect.size() * ZoomRules::screenPixelsPerPicturePixel(ratio), screenRoom);
    if (!fit) {
        // An empty rect or an empty room leaves the magnification and the origin as they are.
        return;
    }
    const double m = std::clamp(*fit, kMinimumMagnification, kMaximumMagnification);
    // Centred in the room the clip has once the scroll bars have gone, not in today's clip.
    const double scale = m * ZoomRules::pictureUnit(ratio);
    const QSizeF visible(room.width() / scale, room.height() / scale);
    // The origin is set so that the rect's centre lands at the centre of the visible area.
    m_clip->setMagnificationAndOrigin(m, rect.center() - QPointF(visible.width() / 2, visible.height() / 2));
}

QRectF ViewPresentationScrollView::documentVisibleRect() const
{
    return m_clip->bounds();
}

void ViewPresentationScrollView::scrollToPoint(const QPointF& origin)
{
    m_clip->scrollToPoint(origin);
}

void ViewPresentationScrollView::mousePressEvent(QMouseEvent* event)
{
    // The press is recorded even while panning is off; the permission is asked at each move.
    m_clickPoint = event->scenePosition();
    m_originalOrigin = m_clip->bounds().topLeft();
}

void ViewPresentationScrollView::mouseMoveEvent(QMouseEvent* event)
{
    // While annotation is on a drag draws, and a drag without a press here pans nothing.
    if (!m_clickPoint || !m_originalOrigin || (m_panningAllowed && !m_panningAllowed())) {
        return;
    }
    // Each step starts from the origin at the press, not from the previous step's result.
    m_clip->scrollToPoint(PanningRules::dragOrigin(*m_originalOrigin, *m_clickPoint, event->scenePosition()));
}

void ViewPresentationScrollView::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    // Clearing the press point alone stops panning, because moves check both values.
    m_clickPoint.reset();
}

void ViewPresentationScrollView::keyPressEvent(QKeyEvent* event)
{
    // The ignored event goes on to the parent, where the window pans.
    event->ignore();
}

bool ViewPresentationScrollView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        m_clip->sizeChanged();
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const QPointF at = gesture->position();
            const QRectF bounds = m_clip->bounds();
            // The gesture's position in viewport logical pixels, divided by the scale, gives the
            // picture point under the fingers.
            const QPointF anchor = bounds.topLeft() + at / m_clip->scale();
            // The gesture value is a relative change: 0.1 makes the magnification 10% larger.
            setMagnification(m_clip->magnification() * (1.0 + gesture->value()), anchor);
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            emit liveMagnifyEnded();
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ViewPresentationScrollView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // Bar changes made while reflecting would call back here; they are skipped so the origin is
    // not reset to the bars' rounded values.
    if (m_reflecting) {
        return;
    }
    // The user moved a scroll bar: the bounds follow it.
    const double m = m_clip->scale();
    const QRectF document = documentView() ? documentView()->documentFrame() : QRectF();
    // For example, a bar value of 300 at scale 2 puts the origin 150 picture pixels right of the
    // frame's left edge.
    m_clip->scrollToPoint(QPointF(document.x() + horizontalScrollBar()->value() / m,
                                  document.y() + verticalScrollBar()->value() / m));
}

void ViewPresentationScrollView::reflectScrolledClipView()
{
    m_reflecting = true;
    const double m = m_clip->scale();
    const QRectF document = documentView() ? documentView()->documentFrame() : QRectF();
    const QRectF bounds = m_clip->bounds();
    // Bars only when the picture does not fit the room without them, so they never keep
    // themselves up by taking the room they would free.
    const QSize shown(int(std::lround(document.width() * m)), int(std::lround(document.height() * m)));
    const QSize room = maximumViewportSize();
    const bool fits = shown.width() <= room.width() && shown.height() <= room.height();
    // The range is the part of the picture beyond the clip's current size.
    const int horizontal = fits ? 0 : std::max(0, shown.width() - m_clip->width());
    const int vertical = fits ? 0 : std::max(0, shown.height() - m_clip->height());
    horizontalScrollBar()->setRange(0, horizontal);
    horizontalScrollBar()->setPageStep(m_clip->width());
    // A centred picture smaller than the clip gives a negative value, which the bar clamps into
    // its range.
    horizontalScrollBar()->setValue(int(std::lround((bounds.x() - document.x()) * m)));
    verticalScrollBar()->setRange(0, vertical);
    verticalScrollBar()->setPageStep(m_clip->height());
    verticalScrollBar()->setValue(int(std::lround((bounds.y() - document.y()) * m)));
    m_reflecting = false;
}
