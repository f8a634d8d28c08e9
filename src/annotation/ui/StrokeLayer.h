#pragma once

#include "annotation/model/AnnotationPath.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

class QPainter;

// The strokes of a canvas drawn into a picture of the canvas (in device pixels) that is kept
// between paints: a paint copies from it, a stroke added on top is drawn alone, and an area whose
// strokes changed is drawn again from the strokes that reach into it. Each finished stroke is also
// kept drawn on its own at full opacity, so drawing it again is a copy of its pixels at its
// current opacity, whatever its number of points. So a change costs what it touches, however many
// strokes the canvas keeps.
//
// A stroke is drawn a few segments at a time: one outline of many segments that cross each other
// (a scribble, a zigzag) costs Qt's rasteriser time that grows with the square of its crossings.
// A stroke that would take more than a few milliseconds to draw (a walk of thousands of points,
// one that crosses the screen) is drawn on a thread of its own and shows once drawn, so the window
// goes on meanwhile. The strokes' pictures together take at most keptBytesLimit(); a stroke beyond
// that is not drawn (with a warning), so that a room sending huge strokes cannot exhaust the
// memory, and is drawn once strokes that went have left room for it.
class StrokeLayer {
public:
    struct Style {
        double lineWidth = 9.0;
        // Full opacity and no smoothing: for a window that cannot blend with what lies below and
        // shows exactly the pixels the strokes cover.
        bool opaque = false;
        bool operator==(const Style&) const = default;
    };

    // `ready` hears, on the main thread, canvas areas to be composed again: that of each stroke
    // whose picture was drawn on another thread, and of each stroke left undrawn for want of room
    // once strokes that went have left enough.
    explicit StrokeLayer(std::function<void(const QRect& area)> ready = {});
    ~StrokeLayer();
    StrokeLayer(const StrokeLayer&) = delete;
    StrokeLayer& operator=(const StrokeLayer&) = delete;

    // What the strokes' own pictures may take together (128 MiB unless set).
    static qsizetype keptBytesLimit();
    static void setKeptBytesLimit(qsizetype bytes);
    // Strokes whose drawing covers more pixels than this (some 2,000 points of a hand's stroke)
    // are drawn on another thread.
    static constexpr double kPixelsDrawnAtOnce = 2.5e5;

    // Whether the picture exists for this size, pixel ratio and style.
    bool matches(QSize size, qreal devicePixelRatio, const Style& style) const;
    // Makes an empty picture for them (dropping the old one, and the strokes' pictures when the
    // style or the pixel ratio changed).
    void reset(QSize size, qreal devicePixelRatio, const Style& style);
    // Frees the picture (the strokes' pictures stay, while there are any).
    void release();
    bool isNull() const { return m_picture.isNull(); }
    const QImage& picture() const { return m_picture; }

    // The canvas area a stroke's drawing can reach: its points widened by the line and its joins.
    QRect reach(const AnnotationPath& path) const;
    static QRect reach(const QRectF& pointBounds, double lineWidth);

    // Draws a finished stroke over everything drawn so far.
    void drawOnTop(const AnnotationPath& stroke);
    // Draws a part of a stroke still growing (its newest segments) over everything.
    void drawPartOnTop(const AnnotationPath& stroke, const QPainterPath& part);
    // Clears `area` (canvas coordinates) and draws every stroke of the lists that reaches into it
    // again, the lists in order and each oldest first.
    void compose(const QRegion& area, std::initializer_list<const QList<AnnotationPath>*> lists);

    // The stroke's own picture is not needed any more (it went).
    void forget(const AnnotationPath& stroke);
    void forgetAll();
    qsizetype keptBytes() const { return m_keptBytes; }
    // The stroke being captured grows: it is drawn from its points, never kept (0: none grows).
    void setGrowing(quint64 id) { m_growing = id; }

private:
    // A stroke drawn on its own at full opacity: the pixels of its reach, placed at `origin`
    // (device pixels of the canvas).
    struct Kept {
        QImage image;
        QPoint origin;
        QRgb color = 0;
    };

    // Where the pictures drawn on another thread come back, on the main thread.
    class Delivery;

    bool shows(const AnnotationPath& stroke) const;
    // The stroke's own picture: kept, or drawn now; null while it is drawn on another thread or
    // when it would not fit.
    const Kept* kept(const AnnotationPath& stroke);
    void take(quint64 id, quint64 generation, Kept drawn);
    // Strokes left undrawn for want of room that fit now are composed again.
    void drawWhatFits();
    void draw(QPainter& painter, const AnnotationPath& stroke);
    static Kept drawAlone(const QPainterPath& path, const QColor& color, const Style& style, qreal ratio, const QRect& area);
    static void drawSegments(QPainter& painter, const QPainterPath& path, const QColor& color, const Style& style);

    QImage m_picture;
    Style m_style;
    qreal m_ratio = 1.0;
    QHash<quint64, Kept> m_kept;
    qsizetype m_keptBytes = 0;
    // Strokes being drawn on another thread, with the flag that tells the drawing it is still
    // wanted, and the memory set aside for them.
    struct Drawing {
        std::shared_ptr<std::atomic<bool>> wanted;
        qsizetype bytes = 0;
    };
    QHash<quint64, Drawing> m_drawing;
    qsizetype m_drawingBytes = 0;
    // Strokes left undrawn for want of room, oldest first (stroke numbers grow): their reach and
    // what their picture would take.
    struct Undrawn {
        QRect reach;
        qsizetype bytes = 0;
    };
    QMap<quint64, Undrawn> m_undrawn;
    quint64 m_generation = 0;  // pictures from before forgetAll() are not taken
    quint64 m_growing = 0;
    bool m_warnedFull = false;
    std::function<void(const QRect&)> m_ready;
    std::shared_ptr<Delivery> m_delivery;
};
