#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <functional>
#include <optional>

// One piece of a captured screen: the picture of an area and the area's top-left corner in the
// pixels of the captured picture. The viewer-data writer reads the position and asks for JPEG bytes.
class ImageTile {
public:
    ImageTile(QImage image, qint64 xCoordinate, qint64 yCoordinate);

    QImage image;
    qint64 xCoordinate = 0;
    qint64 yCoordinate = 0;

    // The picture as JPEG (4:2:0, the given quality in percent, clamped to 1..100). Nothing when
    // the picture is empty or the encoder fails; the caller then leaves the tile out.
    std::optional<QByteArray> jpegData(int quality) const;
    // The same without a copy: the JPEG bytes go to `use`, valid only during the call (which
    // encodes nothing itself). False, and no call, when there are none.
    bool encodeJpeg(int quality, const std::function<void(QByteArrayView)>& use) const;
};
