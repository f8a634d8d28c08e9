#include "platform/NamedImages.h"

#include "logging/Message.h"

#include <QCache>
#include <QFile>
#include <QHashFunctions>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Images never exceed this many pixels a side, whatever the caller asks.
constexpr int kMaxSide = 4096;

void logMissingOnce(const QString& name)
{
    static std::mutex mutex;
    static QSet<QString> logged;
    {
        std::lock_guard lock(mutex);
        if (logged.contains(name)) {
            return;
        }
        logged.insert(name);
    }
    Message::debug(3, QStringLiteral("NamedImages"), QStringLiteral("Image not found: ") + name);
}

}  // namespace

QString NamedImages::resourcePath(const QString& name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

bool NamedImages::exists(const QString& name)
{
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QSizeF NamedImages::naturalSize(const QString& name)
{
    if (!exists(name)) {
        return QSizeF();
    }
    QSvgRenderer renderer(resourcePath(name));
    return renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
}

namespace {

// Rendered images by name, size and ratio: each image is drawn once and handed out shared (a
// caller that paints on its copy gets pixels of its own).
struct RenderedKey {
    QString name;
    QSizeF points;
    qreal ratio;
    bool operator==(const RenderedKey&) const = default;
};

size_t qHash(const RenderedKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.points.width(), key.points.height(), key.ratio);
}

// At most this many bytes of rendered pixels are kept; the least recently used go first.
constexpr qsizetype kCacheBytes = 32 * 1024 * 1024;

std::mutex g_renderedMutex;
QCache<RenderedKey, QImage>& renderedImages()
{
    static QCache<RenderedKey, QImage> cache(kCacheBytes);
    return cache;
}

}  // namespace

QImage NamedImages::image(const QString& name, QSizeF points, qreal devicePixelRatio)
{
    const RenderedKey key{name, points, devicePixelRatio};
    {
        std::lock_guard lock(g_renderedMutex);
        if (const QImage* kept = renderedImages().object(key)) {
            return *kept;
        }
    }
    QImage rendered = render(name, points, devicePixelRatio);
    if (!rendered.isNull()) {
        std::lock_guard lock(g_renderedMutex);
        renderedImages().insert(key, new QImage(rendered), std::max<qsizetype>(1, rendered.sizeInBytes()));
    }
    return rendered;
}

QImage NamedImages::render(const QString& name, QSizeF points, qreal devicePixelRatio)
{
    if (!exists(name)) {
        logMissingOnce(name);
        return QImage();
    }
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) {
        logMissingOnce(name);
        return QImage();
    }
    if (points.isEmpty()) {
        points = renderer.defaultSize();
    }
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int w = static_cast<int>(std::lround(points.width() * ratio));
    const int h = static_cast<int>(std::lround(points.height() * ratio));
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        return QImage();
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        renderer.render(&painter, QRectF(0, 0, w, h));
    }
    out.setDevicePixelRatio(ratio);
    return out;
}

QPixmap NamedImages::pixmap(const QString& name, QSizeF points, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(name, points, devicePixelRatio));
}

QIcon NamedImages::icon(const QString& name)
{
    if (!exists(name)) {
        logMissingOnce(name);
        return QIcon();
    }
    // Qt's SVG icon engine renders the file at each requested size and ratio.
    return QIcon(resourcePath(name));
}

}  // namespace platform
