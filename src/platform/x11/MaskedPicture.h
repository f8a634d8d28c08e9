#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class SerialQueue;
}  // namespace platform

namespace platform::x11 {

// Shows a picture on the screen only where its pixels are set (alpha above zero): windows that no
// window manager handles, in a grid of tiles over the picture's rectangle, each cut to the set
// pixels of its part. The X server validates a window's whole shape whenever it changes, so a
// change costs it what the tile holds, not what the whole picture holds.
//
// Without a compositing manager the server paints what a shrinking shape uncovers beneath, and
// its software renderer clips each rectangle of that against each rectangle the windows above
// leave visible: a busy annotation can keep it working for whole seconds. So the tiles live on a
// connection of their own, written from a thread of their own, which alone waits while the
// server is busy; the main thread only hands over copies of the changed pixels, one batch at a
// time, and what changes meanwhile goes with the next batch.
//
// Each tile's pixels are kept by the server in a pixmap and copied to the tile: the tiles have no
// background for the server to paint over their whole shape at each change, and an uncovered
// tile is drawn again from its pixmap. A tile is mapped as it is made, before anything else is
// asked of it: xcompmgr gives a window configured before its first map a shadow of its whole
// rectangle, and keeps it.
//
// A tile whose shape shrinks uncovers what lies beneath, which the server then paints; that costs
// it far more than showing the same pixels did, so a large uncovering goes a band of rows at a time
// (see kMostUncoveringAtOnce).
//
// Used from the main thread; without an X server nothing is shown. When the tiles' connection cannot
// be opened or fails later, that is logged once and the picture shows nothing from then on.
class MaskedPicture {
public:
    static constexpr int kTileSize = 256;

    // `translucent`: the tiles blend with what lies below (a 32-bit visual, for a compositing
    // manager); otherwise the set pixels show as they are. `picture` gives the picture as it is
    // now (ARGB32 premultiplied, the area's size; null: nothing shows), asked whenever changed
    // parts go out.
    MaskedPicture(bool translucent, std::function<const QImage&()> picture);
    ~MaskedPicture();
    MaskedPicture(const MaskedPicture&) = delete;
    MaskedPicture& operator=(const MaskedPicture&) = delete;

    // Places the picture over `rootArea` (the server's pixels), showing nothing until update();
    // a new place or size starts anew. False when the tiles stood there already.
    bool show(const QRect& rootArea);
    void hide();
    bool isShown() const { return !m_windows.empty(); }
    // The tiles' connection failed (or never opened): nothing shows any more.
    bool isLost() const { return m_lost; }
    QRect geometry() const { return m_area; }
    // These parts of the picture (its pixels) changed.
    void update(const QRegion& changed);
    // The tiles' windows, for stacking them.
    const std::vector<quint32>& windows() const { return m_windows; }

private:
    class Painter;
    void send();
    void batchDone(quint64 generation);
    void tilesLost(const QString& why);

    bool m_translucent;
    std::function<const QImage&()> m_picture;
    QRect m_area;
    std::vector<quint32> m_windows;
    std::vector<QRect> m_tiles;  // each tile's part of the picture
    quint64 m_generation = 0;
    QRegion m_pending;
    bool m_inFlight = false;
    bool m_lost = false;
    // What the painter's queue tells the main thread reaches this object while it lasts.
    std::shared_ptr<MaskedPicture*> m_self;
    // The generation asked for last, read by the painter between the steps of a batch.
    std::shared_ptr<std::atomic<quint64>> m_latest;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Painter> m_painter;  // made, used and destroyed on m_queue (never deleted here)
};

}  // namespace platform::x11
