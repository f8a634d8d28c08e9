#include "platform/x11/MaskedPicture.h"

#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/x11/WindowShape.h"
#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QtEndian>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <type_traits>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("MaskedPicture");

// Each picture request stays well below what any server takes in one request.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;

// A tile's changed rectangles go as they are while few and small; otherwise as the one around them.
constexpr qsizetype kMostRectanglesATile = 8;

// The 32-bit visual with an alpha channel that compositing managers blend, or 0.
xcb_visualid_t argbVisual(xcb_screen_t* screen)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0; xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) {
            continue;
        }
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0;
             xcb_visualtype_next(&visual)) {
            if (visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return visual.data->visual_id;
            }
        }
    }
    return 0;
}

// Writes into `mask` (1 bit a pixel) which pixels of `pixels`, placed at `at` in the mask, have an
// alpha above zero; true when any bit changed.
bool markSetPixels(QImage& mask, const QPoint& at, const QImage& pixels)
{
    bool changed = false;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* source = reinterpret_cast<const quint32*>(pixels.constScanLine(y));
        uchar* line = mask.scanLine(at.y() + y);
        for (int x = 0; x < pixels.width(); ++x) {
            const int bit = at.x() + x;
            const uchar flag = uchar(1u << (bit & 7));
            const bool set = (source[x] >> 24) != 0;
            if (bool(line[bit >> 3] & flag) != set) {
                line[bit >> 3] ^= flag;
                changed = true;
            }
        }
    }
    return changed;
}

bool anySet(const QImage& mask)
{
    const std::size_t rowBytes = std::size_t(mask.width() + 7) / 8;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        if (std::any_of(line, line + rowBytes, [](uchar b) { return b != 0; })) {
            return true;
        }
    }
    return false;
}

// Runs `work` on the queue and returns what it returned. The work carries copies only, never
// references into the caller's stack, so that the queue's thread reads nothing the caller might
// reuse meanwhile, and the result comes back through a promise.
template <typename Work>
auto onQueue(SerialQueue& queue, Work work) -> decltype(work())
{
    using Result = decltype(work());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    queue.async([work, promise]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return result.get();
}

}  // namespace

// The tiles on their own connection, in their own thread: all X requests about them go from here.
class MaskedPicture::Painter {
public:
    struct Piece {
        std::size_t tile = 0;
        QPoint at;      // in the tile
        QImage pixels;  // ARGB32 premultiplied
    };

    explicit Painter(bool translucent) : m_translucent(translucent) {}

    ~Painter() { destroyTiles(); }

    // Made anew over `area`; the tiles' windows, or none without an X server.
    std::vector<quint32> createTiles(const QRect& area, const std::vector<QRect>& tiles, quint64 generation)
    {
        destroyTiles();
        m_generation = generation;
        if (!connect()) {
            return {};
        }
        xcb_connection_t* c = m_connection->get();
        xcb_screen_t* screen = m_connection->screen();
        std::vector<quint32> windows;
        for (const QRect& part : tiles) {
            Tile tile;
            tile.window = xcb_generate_id(c);
            tile.pixmap = xcb_generate_id(c);
            tile.size = part.size();
            xcb_create_pixmap(c, m_depth, tile.pixmap, screen->root, uint16_t(part.width()), uint16_t(part.height()));
            if (!m_gc) {
                m_gc = xcb_generate_id(c);
                const uint32_t noExposures = 0;
                xcb_create_gc(c, m_gc, tile.pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            }
            uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
            std::vector<uint32_t> values{XCB_BACK_PIXMAP_NONE, 0, 1, XCB_EVENT_MASK_EXPOSURE};
            if (m_colormap) {
                mask |= XCB_CW_COLORMAP;
                values.push_back(m_colormap);
            }
            xcb_create_window(c, m_depth, tile.window, screen->root, int16_t(area.x() + part.x()), int16_t(area.y() + part.y()),
                              uint16_t(part.width()), uint16_t(part.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_visual, mask,
                              values.data());
            setShownPixels(c, tile.window, QImage());
            setPassesPointerThrough(c, tile.window, true);
            xcb_map_window(c, tile.window);
            m_tiles.push_back(tile);
            windows.push_back(tile.window);
        }
        // Made by the time the main thread stacks them through its own connection.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return windows;
    }

    void destroyTiles()
    {
        if (!m_connection) {
            return;
        }
        xcb_connection_t* c = m_connection->get();
        for (const Tile& tile : m_tiles) {
            xcb_destroy_window(c, tile.window);
            xcb_free_pixmap(c, tile.pixmap);
        }
        m_tiles.clear();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Shows the pieces (or nothing, when `clear`), unless they belong to tiles made before.
    void apply(quint64 generation, bool clear, const std::vector<Piece>& pieces)
    {
        if (generation != m_generation || !m_connection) {
            return;
        }
        xcb_connection_t* c = m_connection->get();
        if (clear) {
            for (Tile& tile : m_tiles) {
                if (!tile.covered.isNull()) {
                    tile.covered = QImage();
                    setShownPixels(c, tile.window, QImage());
                }
            }
        }
        std::vector<bool> coverageChanged(m_tiles.size(), false);
        for (const Piece& piece : pieces) {
            if (piece.tile >= m_tiles.size()) {
                continue;
            }
            Tile& tile = m_tiles[piece.tile];
            const QRect area(piece.at, piece.pixels.size());
            if (!QRect(QPoint(0, 0), tile.size).contains(area) || piece.pixels.format() != QImage::Format_ARGB32_Premultiplied) {
                continue;
            }
            upload(tile, piece);
            if (tile.covered.isNull()) {
                tile.covered = QImage(tile.size, QImage::Format_MonoLSB);
                tile.covered.fill(0);
            }
            if (markSetPixels(tile.covered, piece.at, piece.pixels)) {
                coverageChanged[piece.tile] = true;
            }
        }
        // Where each tile shows, only when that changed (its shape is validated whole), and then
        // what it shows.
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            Tile& tile = m_tiles[i];
            if (coverageChanged[i]) {
                if (anySet(tile.covered)) {
                    setShownPixels(c, tile.window, tile.covered);
                } else {
                    setShownPixels(c, tile.window, QImage());
                    tile.covered = QImage();
                }
            }
        }
        for (const Piece& piece : pieces) {
            if (piece.tile < m_tiles.size()) {
                copyToWindow(m_tiles[piece.tile], QRect(piece.at, piece.pixels.size()));
            }
        }
        xcb_flush(c);
    }

private:
    struct Tile {
        quint32 window = 0;
        quint32 pixmap = 0;
        QSize size;
        QImage covered;  // the set pixels shown, 1 bit each; null: none
    };

    // The connection, its visual and its notifier of uncovered tiles, made on first use.
    bool connect()
    {
        if (m_connection) {
            return true;
        }
        auto connection = std::make_unique<Connection>();
        if (!connection->isValid()) {
            return false;
        }
        m_connection = std::move(connection);
        xcb_connection_t* c = m_connection->get();
        xcb_screen_t* screen = m_connection->screen();
        const xcb_visualid_t argb = m_translucent ? argbVisual(screen) : 0;
        if (argb) {
            m_visual = argb;
            m_depth = 32;
            m_colormap = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, m_colormap, screen->root, argb);
        } else {
            if (m_translucent) {
                Message::debug(2, kClass, QStringLiteral("No 32-bit visual: the strokes show opaque"));
            }
            m_visual = screen->root_visual;
            m_depth = screen->root_depth;
        }
        m_swap = xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;
        m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_connection->fileDescriptor()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
        return true;
    }

    void readEvents()
    {
        xcb_connection_t* c = m_connection->get();
        while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(c), &std::free}) {
            if ((event->response_type & ~0x80) != XCB_EXPOSE) {
                continue;
            }
            // Uncovered: drawn again from its pixmap (it has no background the server would paint).
            const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event.get());
            for (const Tile& tile : m_tiles) {
                if (tile.window == expose->window) {
                    copyToWindow(tile, QRect(expose->x, expose->y, expose->width, expose->height));
                }
            }
        }
        if (xcb_connection_has_error(c)) {
            m_notifier->setEnabled(false);
            return;
        }
        xcb_flush(c);
    }

    // The piece's pixels into the tile's pixmap: rows as the server lays out 32-bit pixels (little
    // endian, as QImage keeps them here), a few hundred kilobytes a request at most.
    void upload(const Tile& tile, const Piece& piece)
    {
        xcb_connection_t* c = m_connection->get();
        const QImage& pixels = piece.pixels;
        const int rowBytes = pixels.width() * 4;
        const int rowsPerRequest = std::max(1, int(kMaxRequestBytes / std::size_t(rowBytes)));
        for (int first = 0; first < pixels.height(); first += rowsPerRequest) {
            const int count = std::min(rowsPerRequest, pixels.height() - first);
            m_rows.resize(qsizetype(rowBytes) * count);
            for (int i = 0; i < count; ++i) {
                const auto* source = reinterpret_cast<const quint32*>(pixels.constScanLine(first + i));
                auto* target = reinterpret_cast<quint32*>(m_rows.data() + qsizetype(rowBytes) * i);
                if (m_swap) {
                    std::transform(source, source + pixels.width(), target, [](quint32 p) { return qbswap(p); });
                } else {
                    std::memcpy(target, source, std::size_t(rowBytes));
                }
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, tile.pixmap, m_gc, uint16_t(pixels.width()), uint16_t(count),
                          int16_t(piece.at.x()), int16_t(piece.at.y() + first), 0, m_depth, uint32_t(m_rows.size()),
                          reinterpret_cast<const uint8_t*>(m_rows.constData()));
        }
    }

    void copyToWindow(const Tile& tile, const QRect& area)
    {
        const QRect inside = area & QRect(QPoint(0, 0), tile.size);
        if (!inside.isEmpty()) {
            xcb_copy_area(m_connection->get(), tile.pixmap, tile.window, m_gc, int16_t(inside.x()), int16_t(inside.y()),
                          int16_t(inside.x()), int16_t(inside.y()), uint16_t(inside.width()), uint16_t(inside.height()));
        }
    }

    bool m_translucent;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;  // the tiles uncovered
    xcb_visualid_t m_visual = 0;
    quint8 m_depth = 0;
    quint32 m_colormap = 0;
    quint32 m_gc = 0;  // for the tiles' pixmaps and windows, which share a depth
    bool m_swap = false;
    quint64 m_generation = 0;
    std::vector<Tile> m_tiles;
    QByteArray m_rows;
};

MaskedPicture::MaskedPicture(bool translucent, std::function<const QImage&()> picture)
    : m_translucent(translucent), m_picture(std::move(picture)), m_self(std::make_shared<MaskedPicture*>(this))
{
}

MaskedPicture::~MaskedPicture()
{
    m_self.reset();
    if (m_queue) {
        // Destroyed on its own thread, its tiles with it.
        onQueue(*m_queue, [painter = m_painter.release()] { delete painter; });
    }
}

bool MaskedPicture::show(const QRect& rootArea)
{
    if (rootArea == m_area && isShown()) {
        return false;
    }
    m_area = rootArea;
    m_tiles.clear();
    for (int y = 0; y < rootArea.height(); y += kTileSize) {
        for (int x = 0; x < rootArea.width(); x += kTileSize) {
            m_tiles.emplace_back(x, y, std::min(kTileSize, rootArea.width() - x), std::min(kTileSize, rootArea.height() - y));
        }
    }
    if (!m_queue) {
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("annotation-tiles"));
        m_painter.reset(onQueue(*m_queue, [translucent = m_translucent] { return new Painter(translucent); }));
    }
    // The tiles exist, on the server too, before anything stacks them.
    const quint64 generation = ++m_generation;
    m_pending = QRegion();
    m_inFlight = false;
    m_windows = onQueue(*m_queue, [painter = m_painter.get(), area = m_area, tiles = m_tiles, generation] {
        return painter->createTiles(area, tiles, generation);
    });
    return true;
}

void MaskedPicture::hide()
{
    if (!isShown()) {
        return;
    }
    const quint64 generation = ++m_generation;
    m_windows.clear();
    m_pending = QRegion();
    m_queue->async([painter = m_painter.get(), generation] { painter->createTiles(QRect(), {}, generation); });
}

void MaskedPicture::update(const QRegion& changed)
{
    if (!isShown()) {
        return;
    }
    m_pending += changed & QRect(QPoint(0, 0), m_area.size());
    send();
}

void MaskedPicture::send()
{
    if (m_inFlight || m_pending.isEmpty() || !isShown()) {
        return;
    }
    const QImage& picture = m_picture();
    const bool clear = picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied;
    std::vector<Painter::Piece> pieces;
    if (!clear) {
        const QRect bounds = m_pending.boundingRect();
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            const QRect& tile = m_tiles[i];
            if (!tile.intersects(bounds)) {
                continue;
            }
            const QRegion local = m_pending & tile & picture.rect();
            if (local.isEmpty()) {
                continue;
            }
            QList<QRect> areas(local.begin(), local.end());
            const QRect around = local.boundingRect();
            qsizetype covered = 0;
            for (const QRect& area : std::as_const(areas)) {
                covered += qsizetype(area.width()) * area.height();
            }
            if (areas.size() > kMostRectanglesATile || covered * 3 > qsizetype(around.width()) * around.height() * 2) {
                areas = {around};
            }
            for (const QRect& area : std::as_const(areas)) {
                pieces.push_back({i, area.topLeft() - tile.topLeft(), picture.copy(area)});
            }
        }
    }
    m_pending = QRegion();
    m_inFlight = true;
    m_queue->async([painter = m_painter.get(), self = std::weak_ptr<MaskedPicture*>(m_self), generation = m_generation,
                    clear, pieces = std::move(pieces)] {
        painter->apply(generation, clear, pieces);
        // Done: the next batch may go.
        MainQueue::async([self, generation] {
            if (const std::shared_ptr<MaskedPicture*> picture = self.lock()) {
                (*picture)->batchDone(generation);
            }
        });
    });
}

void MaskedPicture::batchDone(quint64 generation)
{
    if (generation == m_generation) {
        m_inFlight = false;
        send();
    }
}

}  // namespace platform::x11
