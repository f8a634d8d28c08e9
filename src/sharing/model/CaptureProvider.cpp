#include "sharing/model/CaptureProvider.h"

#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "platform/x11/Edid.h"
#include "platform/x11/X11Connection.h"
#include "session/ServerConfiguration.h"
#include "sharing/model/ImageTile.h"


#include <QStringBuilder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

const QString kClass = QStringLiteral("CaptureProvider");
constexpr qint64 kDefaultTileSize = 128;
constexpr qint64 kMinTileSize = 16;
constexpr qint64 kMaxTileSize = 1024;

std::atomic<double> g_maxBackingScaleFactor{1.0};

int bytesPerPixel(const QImage& image)
{
    return image.depth() / 8;
}

// A picture the tiler reads by bytes: 32 bits per pixel. Others are converted once.
QImage tilerPicture(const QImage& picture)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return picture;
    default: {
        QImage converted = picture.convertToFormat(QImage::Format_RGB32);
        converted.setDevicePixelRatio(picture.devicePixelRatio());
        return converted;
    }
    }
}

void releaseKeptPicture(void* info)
{
    delete static_cast<QImage*>(info);
}

// The area of the picture as a picture of its own, without copying: it reads the picture's
// pixels and keeps the picture alive. The area lies inside the picture.
QImage areaView(const QImage& picture, const QRect& area)
{
    auto* kept = new QImage(picture);
    // Tiles are only read (encoded); a writable view lets the scale be set without a copy.
    auto* bits = const_cast<uchar*>(kept->constBits()) + qsizetype(area.y()) * kept->bytesPerLine() +
                 qsizetype(area.x()) * bytesPerPixel(*kept);
    QImage view(bits, area.width(), area.height(), kept->bytesPerLine(), kept->format(), releaseKeptPicture, kept);
    view.setDevicePixelRatio(picture.devicePixelRatio());
    return view;
}

// The tile's picture: the area when it lies inside the picture, otherwise a copy of the part
// inside it with black beyond the picture's edge.
QImage tileImage(const QImage& picture, const QRect& area)
{
    if (area.left() >= 0 && area.top() >= 0 && area.right() < picture.width() && area.bottom() < picture.height()) {
        return areaView(picture, area);
    }
    const QRect inside = area.intersected(picture.rect());
    QImage image(area.size(), picture.format());
    image.fill(Qt::black);
    const int bpp = bytesPerPixel(picture);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        std::memcpy(image.scanLine(y - area.y()) + qsizetype(inside.x() - area.x()) * bpp,
                    picture.constScanLine(y) + qsizetype(inside.x()) * bpp, std::size_t(inside.width()) * bpp);
    }
    image.setDevicePixelRatio(picture.devicePixelRatio());
    return image;
}

// Which tiles of a band (the rows [top, bottom]) differ between the two pictures of one shape,
// reading both pictures once, row after row; a tile found changed is not read further.
std::vector<bool> changedTilesOfBand(const QImage& a, const QImage& b, int top, int bottom, int tileSize, int cols)
{
    std::vector<bool> changed(static_cast<std::size_t>(cols), false);
    const int bpp = bytesPerPixel(a);
    const int width = a.width();
    int open = cols;
    const std::size_t rowLength = std::size_t(width) * bpp;
    for (int y = top; y <= bottom && open > 0; ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        if (std::memcmp(rowA, rowB, rowLength) == 0) {
            continue;  // most rows of a band are alike: one comparison for the whole row
        }
        for (int c = 0; c < cols; ++c) {
            if (changed[static_cast<std::size_t>(c)]) {
                continue;
            }
            const int x = c * tileSize;
            const std::size_t length = std::size_t(std::min(tileSize, width - x)) * bpp;
            if (std::memcmp(rowA + qsizetype(x) * bpp, rowB + qsizetype(x) * bpp, length) != 0) {
                changed[static_cast<std::size_t>(c)] = true;
                --open;
            }
        }
    }
    return changed;
}

// Whether the rows [top, bottom] hold the same pixels in both pictures; one comparison when the
// rows have no padding.
bool sameRows(const QImage& a, const QImage& b, int top, int bottom)
{
    const std::size_t used = std::size_t(a.width()) * bytesPerPixel(a);
    if (a.bytesPerLine() == qsizetype(used) && b.bytesPerLine() == qsizetype(used)) {
        return std::memcmp(a.constScanLine(top), b.constScanLine(top), used * std::size_t(bottom - top + 1)) == 0;
    }
    for (int y = top; y <= bottom; ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), used) != 0) {
            return false;
        }
    }
    return true;
}

// The line that tells how many tiles a frame found, built without the locale's number formatting.
QString tilesFoundLine(qsizetype count)
{
    char digits[24];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), count).ptr;
    return QLatin1StringView("Image Tiles Found: ") % QLatin1StringView(digits, end);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tile grid and run rectangles

QRect TileGrid::tileRect(int row, int col) const
{
    const int height = picture.height();
    const int top = std::max(0, height - (row + 1) * tileSize);
    const int bottom = height - row * tileSize;  // exclusive
    return QRect(col * tileSize, top, tileSize, bottom - top);
}

bool TileGrid::sameShape(const TileGrid& other) const
{
    return rows == other.rows && cols == other.cols && tileSize == other.tileSize &&
           picture.size() == other.picture.size() && picture.format() == other.picture.format() &&
           picture.devicePixelRatio() == other.picture.devicePixelRatio();
}

std::vector<std::vector<RunRect>> buildRunRects(const std::vector<std::vector<int>>& flags)
{
    std::vector<std::vector<RunRect>> rows;
    for (std::size_t j = 0; j < flags.size(); ++j) {
        const std::vector<int>& row = flags[j];
        const int cols = static_cast<int>(row.size());
        std::vector<RunRect> list;
        int n = 0;
        int start = 0;
        int height = 0;
        for (int k = 0; k < cols; ++k) {
            if (k != cols - 1 && row[k] == 1 && row[k + 1] == 1) {
                if (n == 0) {
                    start = k;
                    height = 1;
                    n = 1;
                } else {
                    ++n;
                }
            } else if (n > 0) {
                list.push_back(RunRect{start, static_cast<int>(j), n + 1, height});
                n = 0;
                start = 0;
                height = 0;
            } else if (row[k] == 1) {
                list.push_back(RunRect{k, static_cast<int>(j), 1, 1});
            }
        }
        if (!list.empty()) {
            rows.push_back(std::move(list));
        }
    }
    return rows;
}

void mergeRunRects(std::vector<std::vector<RunRect>>& rows)
{
    if (rows.size() < 2) {
        return;
    }
    // The flag-grid row of each list, fixed before merging changes the lists.
    std::vector<int> rowOf;
    for (const auto& list : rows) {
        rowOf.push_back(list.front().y);
    }
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        std::vector<RunRect>& upper = rows[i];
        std::vector<RunRect>& lower = rows[i + 1];
        if (rowOf[i + 1] != rowOf[i] + 1 || upper.size() == 1 || lower.size() == 1) {
            continue;
        }
        const int upperCount = static_cast<int>(upper.size());
        for (int a = upperCount - 2; a >= 0; --a) {
            const int lowerCount = static_cast<int>(lower.size());
            int w = a;
            for (int b = lowerCount - 2; b >= 0; --b) {
                if (w < 0 || w >= static_cast<int>(upper.size()) || upper[w].x != lower[b].x) {
                    continue;
                }
                const RunRect u = upper[w];
                if (u.width == lower[b].width) {
                    lower[b].height = u.height + 1;
                } else if (lower[b].width > u.width) {
                    const RunRect rest{lower[b].x + u.width, lower[b].y, lower[b].width - u.width, lower[b].height};
                    lower.push_back(rest);
                    lower[b].width = u.width;
                    lower[b].height = u.height + 1;
                } else {
                    upper.push_back(RunRect{u.x + lower[b].width, u.y, u.width - lower[b].width, u.height});
                    lower[b].height = u.height + 1;
                }
                upper.erase(upper.begin() + w);
                --w;
            }
        }
    }
    // Lists emptied by merging go, checked from the second-last back to the first.
    for (int i = static_cast<int>(rows.size()) - 2; i >= 0; --i) {
        if (rows[i].empty()) {
            rows.erase(rows.begin() + i);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Provider

CaptureProvider::CaptureProvider() = default;
CaptureProvider::~CaptureProvider() = default;

void CaptureProvider::setMaxBackingScaleFactor(double factor)
{
    if (!std::isfinite(factor) || factor < 1.0) {
        return;
    }
    double current = g_maxBackingScaleFactor.load();
    while (factor > current && !g_maxBackingScaleFactor.compare_exchange_weak(current, factor)) {
    }
}

double CaptureProvider::maxBackingScaleFactor()
{
    return g_maxBackingScaleFactor.load();
}

QImage CaptureProvider::blankTile()
{
    static const QImage tile = [] {
        QImage image = platform::NamedImages::image(QStringLiteral("BlankTile")).convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) {
            image = QImage(640, 360, QImage::Format_RGB32);
            image.fill(QColor(0x40, 0x44, 0x48));
        }
        image.setDevicePixelRatio(1.0);
        return image;
    }();
    return tile;
}

void CaptureProvider::getAttachedDisplays()
{
    attachedDisplays.clear();
    platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread();
    if (!connection) {
        return;
    }
    const QString genericIcon = platform::NamedImages::resourcePath(QStringLiteral("GenericDisplay"));
    for (const platform::x11::Monitor& monitor : platform::x11::listMonitors(*connection, true)) {
        const std::optional<platform::x11::EdidInfo> edid = platform::x11::parseEdid(monitor.edid);
        AttachedDisplay display = edid ? AttachedDisplay(monitor.id, edid->productName, edid->vendorID,
                                                         edid->productID, edid->serial, genericIcon)
                                       : AttachedDisplay(monitor.id, QStringLiteral("Unknown"), 0, 0, 0,
                                                         genericIcon);
        display.geometry = monitor.geometry;
        display.primary = monitor.primary;
        display.connectorName = monitor.connector;
        attachedDisplays.append(display);
    }
}

QImage CaptureProvider::scaleCapturedImage(QImage capture)
{
    QImage source = capture.isNull() ? blankTile() : std::move(capture);
    const double width = source.width();
    const double height = source.height();
    const double scale = m_backingScaleFactor > 0.0 ? m_backingScaleFactor.load() : maxBackingScaleFactor();
    const bool sized = width > 1.0 && height > 1.0;
    if (sized && (width != m_calculatedSharingWidth || height != m_calculatedSharingHeight)) {
        m_calculatedSharingWidth = width;
        m_calculatedSharingHeight = height;
        m_resolutionChanged = true;
    }
    if (scale > 1.0 && sized) {
        // The same pixels with a logical size of pixels / scale.
        source.setDevicePixelRatio(scale);
    }
    m_isProcessingScreenshot = false;
    return source;
}

qint64 CaptureProvider::currentTileSize()
{
    qint64 tileSize = kDefaultTileSize;
    if (const auto connection = ClientDataStream::currentInstance()) {
        const auto profile = connection->getServerConfig();
        if (profile->tileSize <= 0) {
            // Every later reader of the profile sees the side in use.
            auto settled = std::make_shared<ServerConfiguration>(*profile);
            settled->tileSize = kDefaultTileSize;
            connection->setServerConfig(settled);
        } else if (profile->tileSize < kMinTileSize || profile->tileSize > kMaxTileSize) {
            tileSize = std::clamp(profile->tileSize, kMinTileSize, kMaxTileSize);
            if (profile->tileSize != m_lastClampedTileSize) {
                m_lastClampedTileSize = profile->tileSize;
                Message::debug(2, kClass,
                               QStringLiteral("Tile size %1 is out of range; using %2").arg(profile->tileSize).arg(tileSize));
            }
        } else {
            tileSize = profile->tileSize;
        }
    }
    return tileSize;
}

TileGrid CaptureProvider::sliceImageToTiles(const QImage& picture)
{
    Message::stackTrace(QStringLiteral("ScreenSharingService"), QStringLiteral("sliceImageToTiles()"));
    const qint64 tileSize = currentTileSize();
    TileGrid grid;
    grid.picture = picture;
    grid.tileSize = static_cast<int>(tileSize);
    if (picture.isNull()) {
        return grid;
    }
    grid.cols = static_cast<int>(std::ceil(double(picture.width()) / double(tileSize)));
    grid.rows = static_cast<int>(std::ceil(double(picture.height()) / double(tileSize)));
    if (grid.cols * grid.rows < 1) {
        grid.cols = 0;
        grid.rows = 0;
    }
    return grid;
}

QList<std::shared_ptr<ImageTile>> CaptureProvider::captureChangedTiles(const QImage& capturedPicture)
{
    m_isProcessingScreenshot = true;
    const QImage picture = tilerPicture(capturedPicture);
    const TileGrid grid = sliceImageToTiles(picture);
    const double scale = picture.isNull() ? 1.0 : picture.devicePixelRatio();
    if (grid.isEmpty() || (picture.width() / scale <= 1.0 && picture.height() / scale <= 1.0)) {
        return {};
    }
    // One flag per tile, rows from the bottom.
    std::vector<char> flags(std::size_t(grid.rows) * std::size_t(grid.cols), 0);
    TileGrid prior;
    {
        std::lock_guard lock(m_priorMutex);
        prior = m_priorScreenshotImageTiles;
    }
    const bool whole = prior.isEmpty() || prior.tileCount() != grid.tileCount() || !prior.sameShape(grid);
    if (!whole) {
        for (int r = 0; r < grid.rows; ++r) {
            const QRect band = grid.tileRect(r, 0);
            if (sameRows(prior.picture, picture, band.top(), band.bottom())) {
                continue;
            }
            const std::vector<bool> changed =
                changedTilesOfBand(prior.picture, picture, band.top(), band.bottom(), grid.tileSize, grid.cols);
            for (int c = 0; c < grid.cols; ++c) {
                flags[std::size_t(r) * std::size_t(grid.cols) + std::size_t(c)] = changed[static_cast<std::size_t>(c)] ? 1 : 0;
            }
        }
    }
    {
        std::lock_guard lock(m_priorMutex);
        m_priorScreenshotImageTiles = grid;
        ++m_priorGeneration;
    }
    if (whole) {
        Message::print(tilesFoundLine(1));
        return {std::make_shared<ImageTile>(picture, 0, 0)};
    }
    return tilesOfFlags(grid, flags);
}

std::optional<QList<std::shared_ptr<ImageTile>>> CaptureProvider::captureDamagedTiles(
    const QSize& size, const std::vector<QRect>& damaged, const std::function<QImage(const QRect&)>& read)
{
    m_isProcessingScreenshot = true;
    const qint64 tileSize = currentTileSize();
    // The reads are X round trips and run without the lock, so that a reset from the main thread
    // never waits for them. The kept frame's pixels are read and written by this thread alone:
    // nothing else holds them (tiles sent earlier are gone, or the pixels are copied first), and
    // each row's changes go in under the lock, if the kept frame is still the one compared with.
    TileGrid prior;
    quint64 generation = 0;
    bool sharedPixels = false;
    {
        std::lock_guard lock(m_priorMutex);
        sharedPixels = !m_priorScreenshotImageTiles.picture.isDetached();
        prior = m_priorScreenshotImageTiles;
        generation = m_priorGeneration;
    }
    if (prior.isEmpty() || prior.picture.size() != size || prior.tileSize != tileSize) {
        return std::nullopt;
    }
    const int T = prior.tileSize;
    const int W = size.width();
    const int H = size.height();
    const int cols = prior.cols;
    DamageScratch& scratch = m_damageScratch;
    scratch.start(std::size_t(prior.tileCount()));
    // The part of each tile drawn on (the bounding box of the damaged areas inside it): only it
    // can hold changed pixels, so only it is read and compared.
    for (const QRect& requested : damaged) {
        const PixelBox area = PixelBox::clipped(requested, W, H);
        if (area.isEmpty()) {
            continue;
        }
        const int lowRow = (H - 1 - area.bottom) / T;
        const int highRow = (H - 1 - area.top) / T;
        for (int r = lowRow; r <= highRow; ++r) {
            const int tileTop = std::max(0, H - (r + 1) * T);
            const int tileBottom = H - r * T - 1;
            for (int c = area.left / T; c <= area.right / T; ++c) {
                scratch.mark(std::size_t(r) * std::size_t(cols) + std::size_t(c),
                             PixelBox{std::max(area.left, c * T), std::max(area.top, tileTop),
                                      std::min(area.right, c * T + T - 1), std::min(area.bottom, tileBottom)});
            }
        }
    }
    if (scratch.dirty.size() * 2 > std::size_t(prior.tileCount())) {
        // Most of the picture was drawn on: one read and comparison of the whole costs less.
        return std::nullopt;
    }
    // Row after row from the bottom, each row's tiles left to right.
    std::sort(scratch.dirty.begin(), scratch.dirty.end());

    QImage kept = prior.picture;
    prior.picture = QImage();
    bool ownCopy = false;  // the kept frame's pixels were copied from a picture shared with others
    const auto dropKeptFrame = [&] {
        std::lock_guard lock(m_priorMutex);
        if (m_priorGeneration == generation) {
            m_priorScreenshotImageTiles = TileGrid();
            ++m_priorGeneration;
        }
    };
    const QImage::Format format = kept.format();
    const int bpp = bytesPerPixel(kept);
    const qsizetype keptStride = kept.bytesPerLine();
    const uchar* keptBits = kept.constBits();
    for (std::size_t first = 0; first < scratch.dirty.size();) {
        const int r = scratch.dirty[first] / cols;
        std::size_t end = first;
        PixelBox span = PixelBox::none();
        while (end < scratch.dirty.size() && scratch.dirty[end] / cols == r) {
            span.add(scratch.boxes[std::size_t(scratch.dirty[end])]);
            ++end;
        }
        const QRect spanRect = span.rect();
        QImage current = read(spanRect);
        if (current.size() != spanRect.size()) {
            // The area could not be read: the next frame is sent whole.
            dropKeptFrame();
            return std::nullopt;
        }
        if (current.format() != format) {
            current = current.convertToFormat(format);
        }
        const uchar* currentBits = current.constBits();
        const qsizetype currentStride = current.bytesPerLine();
        // The pixel at (x, y) of the picture in the area read.
        const auto currentAt = [&](int x, int y) {
            return currentBits + qsizetype(y - span.top) * currentStride + qsizetype(x - span.left) * bpp;
        };
        scratch.changed.clear();
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t tile = std::size_t(scratch.dirty[i]);
            const PixelBox& box = scratch.boxes[tile];
            // The box's rows from the first that differs to the last that does.
            const std::size_t length = std::size_t(box.right - box.left + 1) * bpp;
            const auto differs = [&](int y) {
                return std::memcmp(keptBits + qsizetype(y) * keptStride + qsizetype(box.left) * bpp, currentAt(box.left, y),
                                   length) != 0;
            };
            int top = box.top;
            while (top <= box.bottom && !differs(top)) {
                ++top;
            }
            if (top > box.bottom) {
                continue;
            }
            int bottom = box.bottom;
            while (bottom > top && !differs(bottom)) {
                --bottom;
            }
            scratch.flags[tile] = 1;
            scratch.changed.push_back(PixelBox{box.left, top, box.right, bottom});
        }
        first = end;
        if (scratch.changed.empty()) {
            continue;
        }
        if (sharedPixels && !ownCopy) {
            // Copied here, not under the lock.
            QImage copy = kept.copy();
            copy.setDevicePixelRatio(kept.devicePixelRatio());
            kept = std::move(copy);
            keptBits = kept.constBits();
            ownCopy = true;
        }
        std::lock_guard lock(m_priorMutex);
        if (m_priorGeneration != generation) {
            // Reset or replaced meanwhile: the next frame starts over from a whole picture.
            return std::nullopt;
        }
        if (ownCopy && m_priorScreenshotImageTiles.picture.constBits() != keptBits) {
            m_priorScreenshotImageTiles.picture = kept;
        }
        // The previous frame brought up to date: it becomes the picture of this frame.
        auto* bits = const_cast<uchar*>(keptBits);
        for (const PixelBox& rows : scratch.changed) {
            const std::size_t length = std::size_t(rows.right - rows.left + 1) * bpp;
            for (int y = rows.top; y <= rows.bottom; ++y) {
                std::memcpy(bits + qsizetype(y) * keptStride + qsizetype(rows.left) * bpp, currentAt(rows.left, y), length);
            }
        }
    }
    prior.picture = std::move(kept);
    // The tiles are areas of the kept frame: while one of them lives, the next frame writes to a
    // copy of it.
    return tilesOfFlags(prior, scratch.flags);
}

void CaptureProvider::DamageScratch::start(std::size_t tiles)
{
    if (boxes.size() != tiles) {
        boxes.assign(tiles, PixelBox::none());
    } else {
        for (int tile : dirty) {
            boxes[std::size_t(tile)] = PixelBox::none();
        }
    }
    dirty.clear();
    flags.assign(tiles, 0);
}

void CaptureProvider::DamageScratch::mark(std::size_t tile, const PixelBox& box)
{
    PixelBox& kept = boxes[tile];
    if (kept.isEmpty()) {
        dirty.push_back(static_cast<int>(tile));
    }
    kept.add(box);
}

QList<std::shared_ptr<ImageTile>> CaptureProvider::tilesOfFlags(const TileGrid& grid, const std::vector<char>& flags)
{
    const QImage& picture = grid.picture;
    const int T = grid.tileSize;
    const int W = picture.width();
    const int H = picture.height();
    const std::size_t cols = std::size_t(grid.cols);
    QList<std::shared_ptr<ImageTile>> result;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.cols; ++c) {
            if (flags[std::size_t(r) * cols + std::size_t(c)]) {
                result.append(std::make_shared<ImageTile>(tileImage(picture, grid.tileRect(r, c)),
                                                          qint64(c) * T, std::max<qint64>(0, qint64(H) - qint64(r + 1) * T)));
            }
        }
    }
    Message::print(tilesFoundLine(result.size()));
    if (result.size() < 2) {
        return result;
    }
    std::vector<std::vector<RunRect>> rects;
    if (grid.rows >= 2) {
        // The flag grid with row 0 at the top.
        std::vector<std::vector<int>> fromTop;
        fromTop.reserve(std::size_t(grid.rows));
        for (int r = grid.rows - 1; r >= 0; --r) {
            const char* row = flags.data() + std::size_t(r) * cols;
            fromTop.emplace_back(row, row + cols);
        }
        rects = buildRunRects(fromTop);
    }
    mergeRunRects(rects);
    if (rects.empty()) {
        return result;
    }

    const int horizontalOverhang = T * grid.cols - W;
    const int verticalOverhang = T * grid.rows - H;
    result.clear();
    for (const auto& list : rects) {
        for (const RunRect& rect : list) {
            int pixelWidth = T * rect.width;
            if (rect.x + rect.width == grid.cols) {
                pixelWidth -= horizontalOverhang;
            }
            int pixelHeight = T * rect.height;
            if (rect.y + 1 - rect.height == 0 && H < T * grid.rows) {
                pixelHeight -= verticalOverhang;
            }
            const int bottom = H - T * (grid.rows - 1 - rect.y);  // exclusive, from the top
            const QRect area(rect.x * T, bottom - pixelHeight, pixelWidth, pixelHeight);
            const qint64 y = qint64(H) - qint64(T) * (grid.rows - 1 - rect.y) - qint64(T) * rect.height;
            result.append(std::make_shared<ImageTile>(tileImage(picture, area), qint64(rect.x) * T,
                                                      std::max<qint64>(0, y)));
        }
    }
    return result;
}

bool CaptureProvider::hasPriorFrame() const
{
    std::lock_guard lock(m_priorMutex);
    return !m_priorScreenshotImageTiles.isEmpty();
}

QImage CaptureProvider::captureImage()
{
    m_isProcessingScreenshot = true;
    return scaleCapturedImage(QImage());
}

QList<std::shared_ptr<ImageTile>> CaptureProvider::captureChangedTiles()
{
    return {};
}

CaptureSize CaptureProvider::sharingSize() const
{
    return CaptureSize{static_cast<qint64>(m_calculatedSharingWidth.load()),
                       static_cast<qint64>(m_calculatedSharingHeight.load())};
}

void CaptureProvider::resetPriorTiles()
{
    std::lock_guard lock(m_priorMutex);
    m_priorScreenshotImageTiles = TileGrid();
    ++m_priorGeneration;
}
