#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <utility>

// One received whole picture or tile of a presented display. The image-response reader fills
// every field but `image` for each tile of an answer; the viewer window decodes `imageData` into
// `image` and keeps the record of the last whole picture as its stored picture. Handed around as a
// shared reference, on the main thread only.
class ImageResponse {
public:
    // The empty record: no user, content type 0, no bytes, zero numbers, a null image.
    ImageResponse() = default;
    ImageResponse(QString userID, qint64 contentType, QByteArray imageData, qint64 xCoordinate, qint64 yCoordinate,
                  qint64 width, qint64 height, QImage image)
        : userID(std::move(userID)), contentType(contentType), imageData(std::move(imageData)),
          xCoordinate(xCoordinate), yCoordinate(yCoordinate), width(width), height(height), image(std::move(image))
    {
    }

    QString userID;          // GUID text of the presenting user
    qint64 contentType = 0;  // 0: whole picture; any other value: a tile laid onto the picture shown
    QByteArray imageData;    // JPEG bytes as received
    qint64 xCoordinate = 0;  // tile's left edge, pixels from the left
    qint64 yCoordinate = 0;  // tile's top edge, pixels from the top
    qint64 width = 0;        // whole picture's size in pixels
    qint64 height = 0;
    QImage image;            // decoded picture, filled by the viewer window

    // A stored record without a size holds no picture yet.
    bool hasPicture() const { return width != 0 && height != 0; }
};
