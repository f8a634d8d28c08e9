#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <utility>

// One received whole picture or tile of a presented display, or the stored picture of a hub
// display. The image-response reader makes one record per tile with every field but `image`;
// the viewer decodes the tiles into the stored record of its display (the screen-sharing
// service's `imageResponses`), whose `image` holds the composed picture. Main thread only.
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
