#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

namespace platform {

// The client's named images ("Logo", "LogoLM", "ShareButton", "ConnectedUsers" ...): SVG files
// drawn for the project, compiled in as ":/images/<Name>.svg", rendered at the device pixel
// ratio of the screen they are shown on, so they stay sharp on high-density screens.
//
// A name without a file logs "Image not found: <name>" once and gives a null image.
// Main thread or any thread that may use QPainter on a QImage.
class NamedImages {
public:
    // The image drawn at size (points) x ratio pixels, with its device pixel ratio set. An empty
    // size uses the file's own size. Drawn once per name, size and ratio, then kept (up to a
    // memory bound).
    static QImage image(const QString& name, QSizeF points = QSizeF(), qreal devicePixelRatio = 1.0);
    static QPixmap pixmap(const QString& name, QSizeF points = QSizeF(), qreal devicePixelRatio = 1.0);
    // An icon that renders the SVG at whatever size and ratio it is asked for.
    static QIcon icon(const QString& name);
    // The file's own size in points; empty when there is no such image.
    static QSizeF naturalSize(const QString& name);
    static bool exists(const QString& name);
    static QString resourcePath(const QString& name);

private:
    // Draws the image without the cache.
    static QImage render(const QString& name, QSizeF points, qreal devicePixelRatio);
};

}  // namespace platform
