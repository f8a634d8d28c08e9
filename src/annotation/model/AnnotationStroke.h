#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>

// A stroke drawn on this client, as the stroke command sends it.
class AnnotationStroke {
public:
    AnnotationStroke(QString targetUserID, quint32 color, QList<QPointF> points)
        : targetUserID(std::move(targetUserID)), color(color), points(std::move(points))
    {
    }

    QString targetUserID;  // GUID text of the participant whose presented screen it is drawn on
    quint32 color = 0;     // packed ARGB (see ColorPacking.h)
    QList<QPointF> points; // fractions of the drawing area, 0 to 1, y upwards from the bottom
};

// A received stroke ready to draw.
class StrokeModel {
public:
    StrokeModel() = default;

    QString targetUserID;   // GUID text of the participant the stroke is drawn for; empty from older hubs
    QList<QPointF> points;  // as received, y downwards from the top
    QColor color;           // invalid until the reader sets the stroke's colour
};
