#pragma once

#include <QImage>
#include <QString>

// Initials avatars for participants without a picture.
class AvatarMaker {
public:
    // A 64 x 64 avatar (device-independent pixels) drawn at the ratio (0: the backing scale): the
    // first user-perceived character of `initial`, upper-cased, in "ZorvoClear-Bold" at 48 points
    // on the dark-blue ground, set slightly above the centre.
    // The last kCachedInitials drawn are kept and handed out again. Safe from any thread.
    static QImage createAvatar(const QString& initial, qreal ratio = 0);
    static constexpr int kCachedInitials = 64;
};
