#include "platform/x11/MaskedPicture.h"

#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/x11/WindowShape.h"
#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QSocketNotifier>
#include <QtEndian>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("MaskedPicture");

// Each picture request stays well below what any server takes in one request.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;

// A tile's changed rectangles go as they are while few and small; otherwise as the one around them.
constexpr qsizetype kMostRectanglesATile = 8;

// What one shape change of the tiles may cost the server. Where a tile's shape shrinks, the server
// paints the windows beneath over what it uncovers, each uncovered rectangle clipped against every
// rectangle of what those windows show, which the strokes cut up too: its software renderer spends
// about (rectangles uncovered) x (rectangles of the screen) there, all in one request that nothing
// else on the screen can pass. A stroke of thousands of points going among many others costs it
// whole seconds at once. So the rows of a tile are uncovered a band at a time, each band within
// this much work, and before the next band goes the tiles wait until the server has done the
// last, and then a moment more: the server goes on with a client whose next request is there
// already, so only then do the other programs, and the application's own windows, get their turn.
constexpr double kMostUncoveringAtOnce = 2.0e6;
constexpr std::chrono::milliseconds kTurnOfTheOthers(1);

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

// Runs of pixels set in `shown` and not in `kept` along one row of two 1-bit masks (LSB first;
// a null `kept` keeps nothing): each run is a rectangle of the region the server makes of them.
qsizetype runsOfRow(const uchar* shown, const uchar* kept, int bytes)
{
    qsizetype runs = 0;
    uchar previous = 0;  // the last pixel of the byte before, as bit 0
    for (int i = 0; i < bytes; ++i) {
        const uchar bits = uchar(shown[i] & ~(kept ? kept[i] : 0));
        // A run starts at each set pixel whose pixel before it is not set.
        runs += std::popcount(uchar(bits & ~uchar((bits << 1) | previous)));
        previous = uchar(bits >> 7);
    }
    return runs;
}

// The rectangles the shape of a mask's set pixels is made of, row by row (a null mask: none).
qsizetype runsOf(const QImage& mask)
{
    qsizetype runs = 0;
    for (int y = 0; !mask.isNull() && y < mask.height(); ++y) {
        runs += runsOfRow(mask.constScanLine(y), nullptr, (mask.width() + 7) / 8);
    }
    return runs;
}

// Why a connection failed, from xcb_connection_has_error().
QString connectionError(int error)
{
    switch (error) {
    case XCB_CONN_ERROR:
        return QStringLiteral("the server refused it or closed it");
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return QStringLiteral("an extension it needs is missing");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return QStringLiteral("a request was longer than the server takes");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("the display name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the display has no such screen");
    default:
        return QStringLiteral("error %1").arg(error);
    }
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

    // `latest` is the generation the main thread asked for last: work of an older one stops.
    // `lost` hears, once, why the connection failed (the tiles are gone with it).
    Painter(bool translucent, std::shared_ptr<const std::atomic<quint64>> latest, std::function<void(const QString&)> lost)
        : m_translucent(translucent), m_latest(std::move(latest)), m_lost(std::move(lost))
    {
    }

    ~Painter() { destroyTiles(); }

    // Made anew over `area`; the tiles' windows, or none without an X server.
    std::vector<quint32> createTiles(const QRect& area, const std::vector<QRect>& tiles, quint64 generation)
    {
        destroyTiles();
        m_generation = generation;
        m_height = area.height();
        if (tiles.empty() || !connect()) {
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
        if (!catchUp()) {
            return {};
        }
        return windows;
    }

    void destroyTiles()
    {
        if (!m_connection || m_failed) {
            m_tiles.clear();
            return;
        }
        xcb_connection_t* c = m_connection->get();
        for (const Tile& tile : m_tiles) {
            xcb_destroy_window(c, tile.window);
            xcb_free_pixmap(c, tile.pixmap);
        }
        m_tiles.clear();
        m_runs = 0;
        catchUp();
    }

    // Shows the pieces (or nothing, when `clear`), unless they belong to tiles made before.
    void apply(quint64 generation, bool clear, const std::vector<Piece>& pieces)
    {
        if (generation != m_generation || !m_connection || m_failed) {
            return;
        }
        // Each tile's pieces, and where it shows once they are in.
        std::vector<std::vector<const Piece*>> ofTile(m_tiles.size());
        for (const Piece& piece : pieces) {
            const QRect area(piece.at, piece.pixels.size());
            if (piece.tile < m_tiles.size() && QRect(QPoint(0, 0), m_tiles[piece.tile].size).contains(area) &&
                piece.pixels.format() == QImage::Format_ARGB32_Premultiplied) {
                ofTile[piece.tile].push_back(&piece);
            }
        }
        std::vector<std::optional<QImage>> next(m_tiles.size());  // none: the shape stays
        std::vector<qsizetype> nextRuns(m_tiles.size(), 0);        // the rectangles of that shape
        qsizetype runsAfter = m_runs;
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            const Tile& tile = m_tiles[i];
            QImage covered = clear ? QImage() : tile.covered;
            bool changed = clear && !tile.covered.isNull();
            for (const Piece* piece : ofTile[i]) {
                if (covered.isNull()) {
                    covered = QImage(tile.size, QImage::Format_MonoLSB);
                    covered.fill(0);
                }
                changed = markSetPixels(covered, piece->at, piece->pixels) || changed;
            }
            if (changed) {
                next[i] = anySet(covered) ? covered : QImage();
                nextRuns[i] = runsOf(*next[i]);
                runsAfter += nextRuns[i] - tile.runs;
            }
        }
        // The rectangles the screen is cut into where the tiles stand, before or after.
        const double screenRectangles = double(m_height) + double(std::max(m_runs, runsAfter));
        double uncovering = 0;  // asked of the server since it last caught up
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            Tile& tile = m_tiles[i];
            if (!next[i] && ofTile[i].empty()) {
                continue;
            }
            const QImage& before = tile.covered;
            const QImage* after = next[i] ? &*next[i] : nullptr;
            const int bytes = (tile.size.width() + 7) / 8;
            for (int first = 0; first < tile.size.height();) {
                // A band of rows whose uncovering stays within the bound (one row at least).
                int end = first;
                double band = 0;
                for (; end < tile.size.height(); ++end) {
                    const uchar* kept = after && !after->isNull() ? after->constScanLine(end) : nullptr;
                    const double row =
                        after && !before.isNull() ? double(runsOfRow(before.constScanLine(end), kept, bytes)) * screenRectangles : 0.0;
                    if (end > first && band + row > kMostUncoveringAtOnce) {
                        break;
                    }
                    band += row;
                }
                if (uncovering > 0 && uncovering + band > kMostUncoveringAtOnce) {
                    if (!catchUp() || m_latest->load() != generation) {
                        return;  // failed, or the tiles are made anew
                    }
                    std::this_thread::sleep_for(kTurnOfTheOthers);
                    uncovering = 0;
                }
                showRows(tile, ofTile[i], after, first, end);
                uncovering += band;
                first = end;
            }
            if (after) {
                m_runs += nextRuns[i] - tile.runs;
                tile.runs = nextRuns[i];
                tile.covered = *after;
            }
        }
        xcb_flush(m_connection->get());
        checkConnection();
    }

private:
    struct Tile {
        quint32 window = 0;
        quint32 pixmap = 0;
        QSize size;
        QImage covered;     // the set pixels shown, 1 bit each; null: none
        qsizetype runs = 0;  // the rectangles of its shape
    };

    // The rows [first, end) of the tile take the pieces' pixels and, when `after` is given, the
    // shape it gives them (the rows below keep theirs until their turn).
    void showRows(const Tile& tile, const std::vector<const Piece*>& pieces, const QImage* after, int first, int end)
    {
        xcb_connection_t* c = m_connection->get();
        const QRect rows(0, first, tile.size.width(), end - first);
        for (const Piece* piece : pieces) {
            const QRect part = QRect(piece->at, piece->pixels.size()) & rows;
            if (!part.isEmpty()) {
                upload(tile, *piece, part.top() - piece->at.y(), part.height());
            }
        }
        if (after) {
            if (after->isNull() && (tile.covered.isNull() || end == tile.size.height())) {
                setShownPixels(c, tile.window, QImage());
            } else if (end == tile.size.height() && first == 0) {
                setShownPixels(c, tile.window, *after);
            } else {
                // The rows up to `end` as they become, those below as they were.
                QImage shape = tile.covered.isNull() ? QImage(tile.size, QImage::Format_MonoLSB) : tile.covered.copy();
                if (tile.covered.isNull()) {
                    shape.fill(0);
                }
                const int bytes = (tile.size.width() + 7) / 8;
                for (int y = 0; y < end; ++y) {
                    if (after->isNull()) {
                        std::memset(shape.scanLine(y), 0, std::size_t(bytes));
                    } else {
                        std::memcpy(shape.scanLine(y), after->constScanLine(y), std::size_t(bytes));
                    }
                }
                setShownPixels(c, tile.window, shape);
            }
        }
        for (const Piece* piece : pieces) {
            copyToWindow(tile, QRect(piece->at, piece->pixels.size()) & rows);
        }
    }

    // The connection, its visual and its notifier of uncovered tiles, made on first use.
    bool connect()
    {
        if (m_failed) {
            return false;
        }
        if (m_connection) {
            return true;
        }
        auto connection = std::make_unique<Connection>();
        if (!connection->isValid()) {
            const int error = connection->get() ? xcb_connection_has_error(connection->get()) : XCB_CONN_ERROR;
            fail(QStringLiteral("could not be opened (%1)")
                     .arg(error ? connectionError(error) : QStringLiteral("the display has no such screen")));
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
        // A request longer than the server takes would close the connection.
        m_requestBytes = std::min(kMaxRequestBytes, std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64);
        m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_connection->fileDescriptor()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
        return true;
    }

    // The connection has failed: its tiles went with it, and nothing more is asked of it.
    void fail(const QString& why)
    {
        if (m_failed) {
            return;
        }
        m_failed = true;
        if (m_notifier) {
            m_notifier->setEnabled(false);
        }
        m_tiles.clear();
        m_runs = 0;
        if (m_lost) {
            m_lost(why);
        }
    }

    bool checkConnection()
    {
        if (m_connection && !m_failed) {
            if (const int error = xcb_connection_has_error(m_connection->get())) {
                fail(QStringLiteral("failed (%1)").arg(connectionError(error)));
            }
        }
        return !m_failed;
    }

    // Waits until the server has done everything asked of it, and handles what it reported
    // meanwhile (the events the wait read would not wake the notifier again).
    bool catchUp()
    {
        xcb_connection_t* c = m_connection->get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        readEvents();
        return !m_failed;
    }

    void readEvents()
    {
        if (m_failed) {
            return;
        }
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
        if (checkConnection()) {
            xcb_flush(c);
        }
    }

    // Rows of the piece's pixels into the tile's pixmap: rows as the server lays out 32-bit pixels
    // (little endian, as QImage keeps them here), a few hundred kilobytes a request at most.
    void upload(const Tile& tile, const Piece& piece, int firstRow, int rowCount)
    {
        xcb_connection_t* c = m_connection->get();
        const QImage& pixels = piece.pixels;
        const int rowBytes = pixels.width() * 4;
        const int rowsPerRequest = std::max(1, int(m_requestBytes / std::size_t(rowBytes)));
        for (int first = firstRow; first < firstRow + rowCount; first += rowsPerRequest) {
            const int count = std::min(rowsPerRequest, firstRow + rowCount - first);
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
    std::shared_ptr<const std::atomic<quint64>> m_latest;
    std::function<void(const QString&)> m_lost;
    bool m_failed = false;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;  // the tiles uncovered
    xcb_visualid_t m_visual = 0;
    quint8 m_depth = 0;
    quint32 m_colormap = 0;
    quint32 m_gc = 0;  // for the tiles' pixmaps and windows, which share a depth
    bool m_swap = false;
    std::size_t m_requestBytes = kMaxRequestBytes;
    quint64 m_generation = 0;
    int m_height = 0;      // of the area the tiles cover
    qsizetype m_runs = 0;  // the rectangles of all tiles' shapes
    std::vector<Tile> m_tiles;
    QByteArray m_rows;
};

MaskedPicture::MaskedPicture(bool translucent, std::function<const QImage&()> picture)
    : m_translucent(translucent),
      m_picture(std::move(picture)),
      m_self(std::make_shared<MaskedPicture*>(this)),
      m_latest(std::make_shared<std::atomic<quint64>>(0))
{
}

MaskedPicture::~MaskedPicture()
{
    m_self.reset();
    if (m_queue) {
        // Destroyed on its own thread, its tiles with it; what it still does for this picture stops.
        m_latest->store(++m_generation);
        onQueue(*m_queue, [painter = m_painter.release()] { delete painter; });
    }
}

bool MaskedPicture::show(const QRect& rootArea)
{
    if (m_lost || (rootArea == m_area && isShown())) {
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
        auto lost = [self = std::weak_ptr<MaskedPicture*>(m_self)](const QString& why) {
            MainQueue::async([self, why] {
                if (const std::shared_ptr<MaskedPicture*> picture = self.lock()) {
                    (*picture)->tilesLost(why);
                }
            });
        };
        std::shared_ptr<const std::atomic<quint64>> latest = m_latest;
        m_painter.reset(onQueue(*m_queue, [translucent = m_translucent, latest, lost] { return new Painter(translucent, latest, lost); }));
    }
    // The tiles exist, on the server too, before anything stacks them.
    const quint64 generation = ++m_generation;
    m_latest->store(generation);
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
    m_latest->store(generation);
    m_windows.clear();
    m_pending = QRegion();
    m_queue->async([painter = m_painter.get(), generation] { painter->createTiles(QRect(), {}, generation); });
}

void MaskedPicture::tilesLost(const QString& why)
{
    if (m_lost) {
        return;
    }
    m_lost = true;
    // Their windows went with the connection: nothing names them any more.
    m_windows.clear();
    m_pending = QRegion();
    m_inFlight = false;
    // Without an X server (another platform) there is nothing to tell.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        Message::debug(2, kClass,
                       QStringLiteral("The strokes' own connection to the X server %1: strokes are not shown on this screen")
                           .arg(why));
    }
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
