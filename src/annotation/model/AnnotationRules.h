#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QList>
#include <QPointF>
#include <QString>

class StrokeModel;

// Which received strokes the presenter's overlay draws, and who may annotate.
namespace AnnotationRules {

// A received stroke with more points than this is dropped whole.
inline constexpr qsizetype kMaxReceivedStrokePoints = 10000;

enum class ReceivedStrokeVerdict {
    Draw,
    NotPresenting,     // nothing of the own screen is shown to others
    ViewersForbidden,  // the presenter has forbidden annotation by the viewers
    OtherTarget,       // drawn on someone else's presentation
    TooManyPoints,
};

// A stroke is drawn while presenting, while viewers may annotate, when it has at most
// kMaxReceivedStrokePoints points and when its target is the own user (IDs compare without
// regard to letter case; an empty target, from hubs that send none, counts as the own user).
ReceivedStrokeVerdict judgeReceivedStroke(const StrokeModel& stroke, const QString& ownUserID, bool presenting,
                                          bool viewersAllowed);
// The debug text of a verdict other than Draw.
QString describe(ReceivedStrokeVerdict verdict);

// The points with each coordinate held to 0..1.
QList<QPointF> clampedPoints(const QList<QPointF>& points);

// User IDs are GUID texts; hubs and readers differ in letter case.
bool sameUserID(const QString& a, const QString& b);

// Whether the own user may draw on the own presentation: always on hubs before major version 3;
// from 3 on only when the own user is in the list and its role grants "AnnotateLocally".
bool mayAnnotateLocally(qint64 hubVersionMajor, const ConnectedUserList& users, const QString& ownUserID);

}  // namespace AnnotationRules
