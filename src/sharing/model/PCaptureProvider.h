#pragma once

#include <QImage>
#include <QList>
#include <QtGlobal>

#include <memory>

class ImageTile;

// A size or position in pixels of the captured picture (origin top-left, y downward).
struct CapturePoint {
    qint64 x = 0;
    qint64 y = 0;
    bool operator==(const CapturePoint&) const = default;
};

struct CaptureSize {
    qint64 width = -1;
    qint64 height = -1;
    bool operator==(const CaptureSize&) const = default;
};

// The picture source of a presentation, as the screen-sharing service drives it. Frames run on
// the sharing queue one at a time; sharingSize, resolutionChanged and captureOrigin may also be
// read from the main thread, so implementations keep those safe to read from any thread.
class PCaptureProvider {
public:
    virtual ~PCaptureProvider() = default;

    // The captured size changed and the service has not announced it yet.
    virtual bool resolutionChanged() const = 0;
    virtual void setResolutionChanged(bool changed) = 0;
    // Captures the source once and returns the picture the pipeline works on.
    virtual QImage captureImage() = 0;
    // Captures the source and returns the areas that changed since the previous frame (the whole
    // picture after a reset); empty when nothing changed or a capture is already under way.
    virtual QList<std::shared_ptr<ImageTile>> captureChangedTiles() = 0;
    // The last captured size in capture pixels; (-1, -1) before any capture.
    virtual CaptureSize sharingSize() const = 0;
    // Forgets the previous frame, so that the next one is sent whole.
    virtual void resetPriorTiles() = 0;
    // Top-left corner of the captured area in the global display space.
    virtual CapturePoint captureOrigin() const = 0;
    // The capture found its source gone and asked for the presentation to stop: nothing it
    // captures from then on may be sent.
    virtual bool endedPresentation() const { return false; }
    // The last captureChangedTiles knew, from the source's own reports, that nothing was drawn
    // (it read nothing). Sharing queue.
    virtual bool sawNothingDrawn() const { return false; }
    // A descriptor that turns readable when the source reports drawing, while no frame runs; -1
    // when there is none. Safe from any thread.
    virtual int drawingNoticeDescriptor() const { return -1; }
    // The source has reported drawing that no frame has taken yet, the reports a frame already
    // read off the descriptor included (they no longer make it readable). Sharing queue.
    virtual bool drawingReported() { return false; }
};
