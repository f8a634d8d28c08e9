#pragma once

#include "sharing/model/AttachedDisplay.h"
#include "sharing/model/PCaptureProvider.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <mutex>
#include <vector>

class ImageTile;

// A picture cut into square tiles of side tileSize, anchored at the picture's bottom-left corner:
// row 0 is the bottom row and rows go upward, the top row holds what is left of the height, and
// the right column reaches beyond the picture when the width is not a multiple of the side. The
// tiles are areas of `picture`; nothing is copied.
struct TileGrid {
    QImage picture;
    int tileSize = 0;
    int rows = 0;
    int cols = 0;

    bool isEmpty() const { return rows < 1 || cols < 1; }
    int tileCount() const { return isEmpty() ? 0 : rows * cols; }
    // The tile's area in picture pixels (origin top-left); a right-column tile may reach past
    // the picture's right edge.
    QRect tileRect(int row, int col) const;
    // Whether the two grids cut pictures of one size and pixel layout the same way.
    bool sameShape(const TileGrid& other) const;
};

// A rectangle of changed tiles in tile units: first column, flag-grid row of its lowest row
// (counted from the top), width in columns, height in rows.
struct RunRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const RunRect&) const = default;
};

// The run rectangles of a changed-flag grid (rows from the top), row by row: the runs of
// horizontally adjacent changed tiles of each row, one list per row that has changed tiles.
std::vector<std::vector<RunRect>> buildRunRects(const std::vector<std::vector<int>>& flags);
// Merges the run rectangles of vertically adjacent rows in place, the transmission's own way:
// a list of a single rectangle takes no part, and the last rectangle of each list never merges.
void mergeRunRects(std::vector<std::vector<RunRect>>& rows);

// Base of the capture providers: the last captured size, the previous frame's tile grid, the
// redraw of each capture, slicing into tiles and the change detection, and the list of the
// computer's displays.
class CaptureProvider : public PCaptureProvider {
public:
    CaptureProvider();
    ~CaptureProvider() override;

    // The largest device pixel ratio of the screens (1.0 on plain X11). It never decreases.
    static void setMaxBackingScaleFactor(double factor);
    static double maxBackingScaleFactor();
    // This provider's scale in place of the largest one (0: the largest one).
    void setBackingScaleFactor(double factor) { m_backingScaleFactor = factor; }
    // The picture sent in place of a capture that failed.
    static QImage blankTile();

    // What is captured: the display identifier (display provider) or the window (application).
    std::atomic<qint64> ID{-1};
    // The displays found by the last getAttachedDisplays.
    QList<AttachedDisplay> attachedDisplays;
    // Rebuilds attachedDisplays: the active monitors of the X screen, primary first.
    virtual void getAttachedDisplays();

    // Turns a capture (a null image when the capture failed) into the picture the pipeline works
    // on: the same pixels carrying the largest backing scale as their device pixel ratio. Keeps
    // the captured size, sets resolutionChanged when it changes, clears isProcessingScreenshot.
    QImage scaleCapturedImage(QImage capture);
    // The picture's tile grid; the profile's tile size settles the side.
    TileGrid sliceImageToTiles(const QImage& picture);
    // The areas of the picture that changed since the previous frame: the whole picture after a
    // reset or a change of the grid, single changed tiles, or merged rectangles of them.
    QList<std::shared_ptr<ImageTile>> captureChangedTiles(const QImage& picture);
    // The same from what was drawn: `damaged` holds the areas of the picture (of `size`) that may
    // have changed since the previous frame, `read` gives the present pixels of an area. Only the
    // tiles those areas touch are read and compared. Nothing when there is no previous frame of
    // this shape to build on, or most tiles were drawn on: the caller then captures and compares
    // the whole picture.
    std::optional<QList<std::shared_ptr<ImageTile>>> captureDamagedTiles(
        const QSize& size, const std::vector<QRect>& damaged, const std::function<QImage(const QRect&)>& read);
    // A previous frame is kept to compare with.
    bool hasPriorFrame() const;

    double calculatedSharingWidth() const { return m_calculatedSharingWidth; }
    double calculatedSharingHeight() const { return m_calculatedSharingHeight; }
    bool isProcessingScreenshot() const { return m_isProcessingScreenshot; }
    void setProcessingScreenshot(bool value) { m_isProcessingScreenshot = value; }

    // PCaptureProvider. The base captures nothing: its picture is the blank tile.
    bool resolutionChanged() const override { return m_resolutionChanged; }
    void setResolutionChanged(bool changed) override { m_resolutionChanged = changed; }
    QImage captureImage() override;
    QList<std::shared_ptr<ImageTile>> captureChangedTiles() override;
    CaptureSize sharingSize() const override;
    void resetPriorTiles() override;
    CapturePoint captureOrigin() const override { return {}; }

protected:
    std::atomic<bool> m_isProcessingScreenshot{false};

private:
    // The tile side the hub's profile asks for, clamped to what the tiler supports.
    qint64 currentTileSize();
    // The tiles flagged changed (one flag per tile, rows from the bottom) as single tiles or
    // merged rectangles of them: areas of the grid's picture, which they keep alive.
    static QList<std::shared_ptr<ImageTile>> tilesOfFlags(const TileGrid& grid, const std::vector<char>& flags);

    // An area of pixels by its edges (inclusive); empty when left > right.
    struct PixelBox {
        int left = 0;
        int top = 0;
        int right = -1;
        int bottom = -1;

        // The pixels of the rectangle inside a picture of width x height; a rectangle of negative
        // width or height counts as its normalised one, as QRect::intersected takes it.
        static PixelBox clipped(const QRect& rect, int width, int height)
        {
            // One past the right and bottom edges, in 64 bits: they may lie beyond the int range.
            const qint64 x1 = rect.left();
            const qint64 x2 = qint64(rect.right()) + 1;
            const qint64 y1 = rect.top();
            const qint64 y2 = qint64(rect.bottom()) + 1;
            return {int(std::max<qint64>(std::min(x1, x2), 0)), int(std::max<qint64>(std::min(y1, y2), 0)),
                    int(std::min<qint64>(std::max(x1, x2), width) - 1), int(std::min<qint64>(std::max(y1, y2), height) - 1)};
        }
        static constexpr PixelBox none()
        {
            return {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::min()};
        }
        bool isEmpty() const { return left > right || top > bottom; }
        void add(const PixelBox& other)
        {
            left = std::min(left, other.left);
            top = std::min(top, other.top);
            right = std::max(right, other.right);
            bottom = std::max(bottom, other.bottom);
        }
        QRect rect() const { return QRect(QPoint(left, top), QPoint(right, bottom)); }
    };
    // The damage path's working memory, kept from frame to frame so that a frame allocates none:
    // the drawn box of each tile, the tiles with one, the changed flags and one row's changed boxes.
    struct DamageScratch {
        std::vector<PixelBox> boxes;
        std::vector<int> dirty;
        std::vector<char> flags;
        std::vector<PixelBox> changed;

        // Empties the boxes of the last frame for a grid of `tiles` tiles.
        void start(std::size_t tiles);
        void mark(std::size_t tile, const PixelBox& box);
    };

    std::atomic<double> m_calculatedSharingWidth{-1.0};
    std::atomic<double> m_calculatedSharingHeight{-1.0};
    std::atomic<bool> m_resolutionChanged{false};
    std::atomic<double> m_backingScaleFactor{0.0};

    mutable std::mutex m_priorMutex;
    TileGrid m_priorScreenshotImageTiles;
    // Counts the replacements and resets of the kept frame, so that a frame built from it without
    // the lock can tell whether it is still the same one. Its pixels are written only by the
    // damage path, which holds the only other reference to them while it does.
    quint64 m_priorGeneration = 0;
    qint64 m_lastClampedTileSize = 0;  // the profile value last reported as out of range
    DamageScratch m_damageScratch;  // the capturing thread's
};
