/*
 * Caches a picture of the canvas and one picture per finished stroke. compose() clears a region
 * and has draw() redraw each stroke that reaches it. draw() takes the stroke's picture from
 * kept(), which reuses a stored one while the colour is unchanged, draws a small stroke at once,
 * queues a large one to a serial thread, or records it as undrawn when the byte limit would be
 * passed. Thread results return through Delivery on the main queue to take(), which stores them
 * and reports their area through the ready callback. forget() frees a stroke's memory and lets
 * drawWhatFits() report undrawn strokes that now fit.
 */
#include "annotation/ui/StrokeLayer.h"

#include "logging/Message.h"
#include "platform/DispatchQueue.h"

#include <QPainter>

#include <cmath>

namespace {

// The class name under which debug messages are logged.
const QString kClass = QStringLiteral("AnnotationView");

// Segments drawn as one outline: few enough that their crossings stay cheap to fill.
constexpr int kSegmentsAtOnce = 8;

// Shared by every layer and atomic, so it can be read and set from any thread; 128 MiB by default.
std::atomic<qsizetype> g_keptBytesLimit{qsizetype(128) * 1024 * 1024};

// One thread draws the large strokes, one after another: however many a room sends, they take
// one core at most.
std::shared_ptr<platform::SerialQueue> largeStrokes()
{
    return platform::SerialQueue::named(QStringLiteral("annotation-strokes"));
}

// The pixels a stroke's drawing covers, overlaps counted again: what drawing it costs.
double drawnPixels(const QPainterPath& path, double lineWidth, qreal ratio)
{
    // Each segment counts its length plus one line width: two points 10 apart, width 9, ratio 2
    // give (10 + 9) * 9 * 4 = 684.
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPointF a = path.elementAt(i - 1);
        const QPointF b = path.elementAt(i);
        length += std::hypot(b.x() - a.x(), b.y() - a.y()) + lineWidth;
    }
    return length * lineWidth * ratio * ratio;
}

}  // namespace

// Where a picture drawn on another thread is handed back: to the layer, while it lasts. Set and
// read on the main thread only.
class StrokeLayer::Delivery {
public:
    // Queued results hold the Delivery through a shared pointer, so it outlives the layer; an
    // empty take tells them the layer is gone.
    std::function<void(quint64, quint64, Kept)> take;
};

StrokeLayer::StrokeLayer(std::function<void(const QRect& area)> ready)
    : m_ready(std::move(ready)), m_delivery(std::make_shared<Delivery>())
{
    // The lambda captures this; the destructor empties take before the layer goes, and each queued
    // delivery tests it first.
    m_delivery->take = [this](quint64 id, quint64 generation, Kept drawn) { take(id, generation, std::move(drawn)); };
}

StrokeLayer::~StrokeLayer()
{
    // Marks drawings in flight as unwanted and moves to a new generation before the callback is
    // cleared.
    forgetAll();
    m_delivery->take = nullptr;
}

qsizetype StrokeLayer::keptBytesLimit()
{
    return g_keptBytesLimit;
}

void StrokeLayer::setKeptBytesLimit(qsizetype bytes)
{
    g_keptBytesLimit = bytes;
}

bool StrokeLayer::matches(QSize size, qreal devicePixelRatio, const Style& style) const
{
    // A null picture never matches; sizes are compared in device-independent units.
    return !m_picture.isNull() && m_style == style && m_ratio == devicePixelRatio &&
           m_picture.deviceIndependentSize().toSize() == size;
}

void StrokeLayer::reset(QSize size, qreal devicePixelRatio, const Style& style)
{
    // Stroke pictures hold pixels at the old line width and ratio, so they are dropped; a size
    // change alone keeps them, since each is placed by its own origin.
    if (!(style == m_style) || devicePixelRatio != m_ratio) {
        forgetAll();
    }
    m_style = style;
    m_ratio = devicePixelRatio;
    // 800 x 600 at ratio 1.5 gives 1200 x 900 device pixels.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    // An empty size leaves a null picture, and every drawing call then returns early.
    if (pixels.isEmpty()) {
        m_picture = QImage();
        return;
    }
    m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_picture.setDevicePixelRatio(devicePixelRatio);
    m_picture.fill(Qt::transparent);
}

void StrokeLayer::release()
{
    m_picture = QImage();
    // Nothing kept any more (every stroke went): the tables give back their room too.
    if (m_kept.isEmpty() && m_drawing.isEmpty() && m_undrawn.isEmpty()) {
        m_kept = {};
        m_drawing = {};
        m_undrawn = {};
    }
}

QRect StrokeLayer::reach(const QRectF& pointBounds, double lineWidth)
{
    // A miter join reaches at most twice the line width from its point (Qt's default miter limit);
    // one more pixel for smoothing.
    const double margin = 2.0 * lineWidth + 1.0;
    // Points spanning (10, 10, 100, 50) at width 9 get a margin of 19: x -9 to 129, y -9 to 79, so
    // 138 x 88.
    return pointBounds.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

QRect StrokeLayer::reach(const AnnotationPath& path) const
{
    return reach(path.path.controlPointRect(), m_style.lineWidth);
}

bool StrokeLayer::shows(const AnnotationPath& stroke) const
{
    return !stroke.path.isEmpty() && stroke.alpha() > 0.0;
}

void StrokeLayer::drawSegments(QPainter& painter, const QPainterPath& path, const QColor& color, const Style& style)
{
    QPen pen(color, style.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Without antialiasing each pixel is either fully covered or left alone.
    painter.setRenderHint(QPainter::Antialiasing, !style.opaque);
    // Each run of segments shares its last segment with the next run, so that every join is drawn
    // whole by one of them.
    const int count = path.elementCount();
    int start = 0;
    while (start + 1 < count) {
        int end = start + 1;  // one past the run's last point
        // A run ends at a move-to, at the path's end, or after 8 segments (9 points).
        while (end < count && end - start <= kSegmentsAtOnce && !path.elementAt(end).isMoveTo()) {
            ++end;
        }
        QPainterPath run;
        run.moveTo(path.elementAt(start));
        for (int i = start + 1; i < end; ++i) {
            run.lineTo(path.elementAt(i));
        }
        painter.drawPath(run);
        if (end >= count) {
            break;
        }
        // The next run starts two points back and redraws the last segment: a run over points 0 to
        // 8 is followed by one from 7; at a move-to it starts fresh there.
        start = path.elementAt(end).isMoveTo() ? end : end - 2;
    }
}

StrokeLayer::Kept StrokeLayer::drawAlone(const QPainterPath& path, const QColor& color, const Style& style, qreal ratio,
                                         const QRect& area)
{
    // The opaque colour is stored so that kept() can tell when a recolour makes the picture stale.
    Kept drawn{QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft(), color.rgba()};
    drawn.image.fill(Qt::transparent);
    drawn.image.setDevicePixelRatio(ratio);
    QPainter painter(&drawn.image);
    // area is in device pixels and the painter works in logical units once the ratio is set, hence
    // the division.
    painter.translate(-QPointF(area.topLeft()) / ratio);
    drawSegments(painter, path, color, style);
    return drawn;
}

const StrokeLayer::Kept* StrokeLayer::kept(const AnnotationPath& stroke)
{
    auto found = m_kept.find(stroke.id());
    if (found != m_kept.end()) {
        // Only the opaque colour is compared; opacity is applied at copy time, so a fading stroke
        // keeps its picture.
        if (found->color == stroke.opaqueColor().rgba()) {
            return &*found;
        }
        m_keptBytes -= found->image.sizeInBytes();
        m_kept.erase(found);
    }
    // A growing stroke is never kept, and a stroke drawn elsewhere yields null until take() stores
    // it.
    if (stroke.id() == m_growing || m_drawing.contains(stroke.id())) {
        return nullptr;
    }
    const QRect reached = reach(stroke);
    // Reach (10, 20, 30, 40) at ratio 2 becomes (20, 40, 60, 80) in device pixels: 60 * 80 * 4 =
    // 19,200 bytes.
    const QRect area = QRectF(QPointF(reached.topLeft()) * m_ratio, QSizeF(reached.size()) * m_ratio).toAlignedRect();
    const qsizetype bytes = qsizetype(area.width()) * area.height() * 4;
    if (area.isEmpty()) {
        return nullptr;
    }
    // Bytes reserved for drawings in flight count too. The warning is given once, until forget()
    // rearms it.
    if (m_keptBytes + m_drawingBytes + bytes > keptBytesLimit()) {
        m_undrawn.insert(stroke.id(), Undrawn{reached, bytes});
        if (!m_warnedFull) {
            m_warnedFull = true;
            Message::debug(2, kClass,
                           QStringLiteral("The strokes shown take %1 MiB: further strokes are not drawn until some go")
                               .arg(keptBytesLimit() / (1024 * 1024)));
        }
        return nullptr;
    }
    // A small stroke is drawn now and stored; its bytes are counted before the insert.
    if (drawnPixels(stroke.path, m_style.lineWidth, m_ratio) <= kPixelsDrawnAtOnce) {
        m_keptBytes += bytes;
        return &*m_kept.insert(stroke.id(), drawAlone(stroke.path, stroke.opaqueColor(), m_style, m_ratio, area));
    }
    // Drawn on the large strokes' thread from copies (a finished stroke's points no longer change).
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    m_drawing.insert(stroke.id(), Drawing{wanted, bytes});
    m_drawingBytes += bytes;
    // Everything the thread needs is copied in, so it never touches the layer; wanted is shared so
    // that forget() can stop a drawing that has not started.
    largeStrokes()->async([delivery = m_delivery, wanted, id = stroke.id(), generation = m_generation,
                           path = stroke.path, color = stroke.opaqueColor(), style = m_style, ratio = m_ratio, area] {
        // Checked only before drawing starts: a drawing cancelled later still completes, and
        // take() then finds no entry for it.
        if (!*wanted) {
            return;
        }
        Kept drawn = drawAlone(path, color, style, ratio, area);
        // The result returns to the main thread, the only one that sets and reads Delivery.
        platform::MainQueue::async([delivery, id, generation, drawn] {
            if (delivery->take) {
                delivery->take(id, generation, drawn);
            }
        });
    });
    return nullptr;
}

void StrokeLayer::take(quint64 id, quint64 generation, Kept drawn)
{
    const auto drawing = m_drawing.constFind(id);
    // Another generation means forgetAll() ran since; a missing entry means the stroke was
    // forgotten.
    if (generation != m_generation || drawing == m_drawing.cend()) {
        return;  // the stroke went meanwhile
    }
    // The reservation gives way to the real size of the image, counted as kept.
    m_drawingBytes -= drawing->bytes;
    m_drawing.erase(drawing);
    const qsizetype bytes = drawn.image.sizeInBytes();
    // The device-pixel area is turned back into canvas coordinates for the ready callback.
    const QRect area = QRectF(QPointF(drawn.origin) / m_ratio, QSizeF(drawn.image.size()) / m_ratio).toAlignedRect();
    m_keptBytes += bytes;
    m_kept.insert(id, std::move(drawn));
    if (m_ready) {
        m_ready(area);
    }
}

void StrokeLayer::forget(const AnnotationPath& stroke)
{
    m_undrawn.remove(stroke.id());
    bool freed = false;
    const auto found = m_kept.constFind(stroke.id());
    if (found != m_kept.cend()) {
        m_keptBytes -= found->image.sizeInBytes();
        m_kept.erase(found);
        freed = true;
    }
    const auto drawing = m_drawing.constFind(stroke.id());
    if (drawing != m_drawing.cend()) {
        *drawing->wanted = false;
        m_drawingBytes -= drawing->bytes;
        m_drawing.erase(drawing);
        freed = true;
    }
    // Rearmed so that a later overflow is reported again.
    m_warnedFull = false;
    if (freed) {
        drawWhatFits();
    }
}

void StrokeLayer::drawWhatFits()
{
    // The oldest first, as the canvas draws them.
    qsizetype room = keptBytesLimit() - m_keptBytes - m_drawingBytes;
    // QMap iterates by ascending stroke number. A stroke too large is skipped, so smaller later
    // ones can still fit: with 10 MiB of room, undrawn strokes of 12 and 4 MiB report only the
    // second.
    for (auto it = m_undrawn.begin(); it != m_undrawn.end() && room > 0;) {
        if (it->bytes > room) {
            ++it;
            continue;
        }
        // Drawn as its area is composed again (and left undrawn again should it not fit then).
        room -= it->bytes;
        const QRect area = it->reach;
        it = m_undrawn.erase(it);
        if (m_ready) {
            m_ready(area);
        }
    }
}

void StrokeLayer::forgetAll()
{
    for (const Drawing& drawing : std::as_const(m_drawing)) {
        *drawing.wanted = false;
    }
    m_drawing.clear();
    m_drawingBytes = 0;
    m_kept.clear();
    m_keptBytes = 0;
    m_undrawn.clear();
    // A new generation makes take() ignore pictures already queued from before.
    ++m_generation;
    m_warnedFull = false;
}

void StrokeLayer::draw(QPainter& painter, const AnnotationPath& stroke)
{
    // The opaque style ignores the stroke's alpha; otherwise the alpha is clamped to 0 to 1.
    const qreal opacity = m_style.opaque ? 1.0 : qBound(0.0, stroke.alpha(), 1.0);
    if (const Kept* own = kept(stroke)) {
        painter.setOpacity(opacity);
        // The image carries the device pixel ratio, so it is placed at its origin in logical
        // units.
        painter.drawImage(QPointF(own->origin) / m_ratio, own->image);
        painter.setOpacity(1.0);
        return;
    }
    // A stroke with no picture that is not growing (drawn elsewhere, or over the limit) is skipped
    // until the ready callback reports its area.
    if (stroke.id() == m_growing) {
        QColor color = stroke.opaqueColor();
        color.setAlphaF(float(opacity));
        drawSegments(painter, stroke.path, color, m_style);
    }
}

void StrokeLayer::drawOnTop(const AnnotationPath& stroke)
{
    if (m_picture.isNull() || !shows(stroke)) {
        return;
    }
    QPainter painter(&m_picture);
    draw(painter, stroke);
}

void StrokeLayer::drawPartOnTop(const AnnotationPath& stroke, const QPainterPath& part)
{
    if (m_picture.isNull() || !shows(stroke)) {
        return;
    }
    QPainter painter(&m_picture);
    // Uses the stroke's own colour with its alpha, where draw() uses the opaque colour and sets
    // the opacity separately.
    QColor color = stroke.color();
    if (m_style.opaque) {
        color.setAlphaF(1.0f);
    }
    drawSegments(painter, part, color, m_style);
}

void StrokeLayer::compose(const QRegion& area, std::initializer_list<const QList<AnnotationPath>*> lists)
{
    if (m_picture.isNull()) {
        return;
    }
    // Limited to the picture, so nothing is cleared or drawn outside it.
    const QRegion clip = area & QRect(QPoint(0, 0), m_picture.deviceIndependentSize().toSize());
    if (clip.isEmpty()) {
        return;
    }
    QPainter painter(&m_picture);
    // Source mode writes transparent pixels in place of the old ones; the strokes are then blended
    // over with the clip set.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : clip) {
        painter.fillRect(rect, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRegion(clip);
    const QRect bounds = clip.boundingRect();
    for (const QList<AnnotationPath>* list : lists) {
        for (const AnnotationPath& stroke : *list) {
            if (!shows(stroke)) {
                continue;
            }
            const QRect r = reach(stroke);
            // The bounding-rectangle test is cheap and comes first; the region test then rules out
            // strokes that only touch gaps between rectangles.
            if (r.intersects(bounds) && clip.intersects(r)) {
                draw(painter, stroke);
            }
        }
    }
}
