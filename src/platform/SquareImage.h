#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace platform {

// The shell's ground colour behind avatars and plug-in pictures (a dark blue).
QColor avatarBackgroundColor();

// Backing scale of the main screen: 2 on a high-density screen, 1 without a screen.
qreal mainDisplayBackingScale();

// A square picture of side squareLength points (squareLength x scale pixels, device pixel ratio
// set to the scale) on the background colour, with the picture from the data scaled to fit,
// aspect ratio kept, and centred. With base64Encoding set the data is Base64 text (characters
// outside the alphabet are skipped). Data that makes no picture, or a picture above the size
// limit, gives a null image. isMyAvatar does not change the result.
QImage resizeImageFromData(const QByteArray& data, bool base64Encoding, qreal squareLength, bool isMyAvatar);
QImage resizeImageFromData(const QByteArray& data, bool base64Encoding, qreal squareLength, bool isMyAvatar,
                           qreal backingScale);

// The same square from a picture already decoded (a null image gives a null image).
QImage squareImage(const QImage& picture, qreal squareLength, qreal backingScale);

// Largest picture (in pixels per side) that the helper decodes; pictures come from the network.
inline constexpr int kMaxSourceImageSide = 8192;

}  // namespace platform
