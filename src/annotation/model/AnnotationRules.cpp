/*
 * Judges received strokes by a fixed sequence of tests, gives each verdict a debug text, holds
 * stroke points to the unit square, compares user IDs, and decides whether the own user may draw
 * locally from the hub's major version and the own user's role.
 */
#include "annotation/model/AnnotationRules.h"

#include "annotation/model/AnnotationStroke.h"
#include "session/ConnectedUser.h"

namespace AnnotationRules {

ReceivedStrokeVerdict judgeReceivedStroke(const StrokeModel& stroke, const QString& ownUserID, bool presenting,
                                          bool viewersAllowed)
{
    // The tests run in this order and the first one to fail names the verdict: a stroke that
    // arrives while not presenting and with too many points reports NotPresenting.
    if (!presenting) {
        return ReceivedStrokeVerdict::NotPresenting;
    }
    if (!viewersAllowed) {
        return ReceivedStrokeVerdict::ViewersForbidden;
    }
    // An empty target passes this test.
    if (!stroke.targetUserID.isEmpty() && !sameUserID(stroke.targetUserID, ownUserID)) {
        return ReceivedStrokeVerdict::OtherTarget;
    }
    // Exactly 10000 points still passes; 10001 is dropped.
    if (stroke.points.size() > kMaxReceivedStrokePoints) {
        return ReceivedStrokeVerdict::TooManyPoints;
    }
    return ReceivedStrokeVerdict::Draw;
}

QString describe(ReceivedStrokeVerdict verdict)
{
    switch (verdict) {
    case ReceivedStrokeVerdict::Draw:
        return QStringLiteral("Received stroke drawn");
    case ReceivedStrokeVerdict::NotPresenting:
        return QStringLiteral("Received stroke dropped: not presenting");
    case ReceivedStrokeVerdict::ViewersForbidden:
        return QStringLiteral("Received stroke dropped: annotation by viewers is off");
    case ReceivedStrokeVerdict::OtherTarget:
        return QStringLiteral("Received stroke dropped: drawn for another user");
    case ReceivedStrokeVerdict::TooManyPoints:
        return QStringLiteral("Received stroke dropped: more than %1 points").arg(kMaxReceivedStrokePoints);
    }
    // Reached only for a value that is none of the listed cases.
    return QString();
}

QList<QPointF> clampedPoints(const QList<QPointF>& points)
{
    QList<QPointF> result;
    result.reserve(points.size());
    for (const QPointF& p : points) {
        // For example, (-0.2, 1.5) becomes (0, 1).
        result.append(QPointF(qBound(0.0, p.x(), 1.0), qBound(0.0, p.y(), 1.0)));
    }
    return result;
}

bool sameUserID(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool mayAnnotateLocally(qint64 hubVersionMajor, const ConnectedUserList& users, const QString& ownUserID)
{
    // Any major version below 3, zero and negative included, allows drawing.
    if (hubVersionMajor < 3) {
        return true;
    }
    for (const auto& user : users) {
        // Null entries are skipped and an empty own ID never matches; the first matching user
        // decides, and one without a role is refused.
        if (user && !ownUserID.isEmpty() && sameUserID(user->uniqueId(), ownUserID)) {
            const auto role = user->role();
            return role && role->isGranted(SessionPermissions::CAN_LOCALLY_ANNOTATE);
        }
    }
    // Reached when the own user is not in the list.
    return false;
}

}  // namespace AnnotationRules
