#pragma once

#include "annotation/model/AnnotationPath.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <initializer_list>

// The strokes of a canvas drawn once into a picture of the canvas (in device pixels) that is kept
// between paints: a paint copies from it, a stroke added on top is drawn alone, and an area whose
// strokes changed is drawn again from the strokes that reach into it. So a change costs what it
// touches, however many strokes the canvas keeps.
class StrokeLayer {
public:
    struct Style {
        double lineWidth = 9.0;
        // Full opacity and no smoothing: for a window that cannot blend with what lies below and
        // shows exactly the pixels the strokes cover.
        bool opaque = false;
        bool operator==(const Style&) const = default;
    };

    // Whether the picture exists for this size, pixel ratio and style.
    bool matches(QSize size, qreal devicePixelRatio, const Style& style) const;
    // Makes an empty picture for them (dropping the old one).
    void reset(QSize size, qreal devicePixelRatio, const Style& style);
    // Frees the picture.
    void release();
    bool isNull() const { return m_picture.isNull(); }
    const QImage& picture() const { return m_picture; }
    const Style& style() const { return m_style; }

    // The canvas area a stroke's drawing can reach: its points widened by the line and its joins.
    QRect reach(const AnnotationPath& path) const;
    static QRect reach(const QRectF& pointBounds, double lineWidth);

    // Draws a stroke over everything drawn so far; draws only the part `path` gives (a stroke
    // that grows hands its newest segments).
    void drawOnTop(const AnnotationPath& stroke, const QPainterPath& path);
    void drawOnTop(const AnnotationPath& stroke) { drawOnTop(stroke, stroke.path); }
    // Clears `area` (canvas coordinates) and draws every stroke of the lists that reaches into it
    // again, the lists in order and each oldest first.
    void compose(const QRegion& area, std::initializer_list<const QList<AnnotationPath>*> lists);

    // The pixels of `deviceArea` (the picture's pixels) that a stroke covers, as a 1-bit picture
    // of that size in QImage::Format_MonoLSB (a set bit: covered). Nothing is covered outside the
    // picture.
    QImage coverage(const QRect& deviceArea) const;

private:
    bool shows(const AnnotationPath& stroke) const;
    void draw(class QPainter& painter, const AnnotationPath& stroke, const QPainterPath& path) const;

    QImage m_picture;
    Style m_style;
};
