#pragma once

#include "platform/x11/X11Connection.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

namespace platform::x11 {

// Reads areas of the root window into pictures (QImage::Format_RGB32), over an X connection of
// its own, so that it can run on any one thread. With MIT-SHM the server writes straight into
// shared segments that are reused from frame to frame: a returned picture refers to its segment,
// which is written again only once no picture refers to it any more. Without MIT-SHM (a remote
// server) each picture is read with GetImage.
class ScreenGrabber {
public:
    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    bool isValid() const { return m_connection.isValid(); }
    Connection& connection() { return m_connection; }
    bool usesSharedMemory() const { return m_useShm; }

    // The picture of the area, cut to the root window; a null image when it cannot be read.
    QImage grab(const QRect& area);
    // The picture of the monitor with this identifier (-1: the primary one); a null image when
    // there is no such monitor or it cannot be read.
    QImage grabDisplay(qint64 displayID);
    // The area on the root window of the monitor with this identifier (-1: the primary one).
    std::optional<QRect> displayGeometry(qint64 displayID);

private:
    struct Segment;
    Segment* freeSegment(const QSize& size);
    QImage grabWithShm(const QRect& area);
    QImage grabWithGetImage(const QRect& area);

    Connection m_connection;
    bool m_useShm = false;
    bool m_formatSupported = false;
    std::vector<std::unique_ptr<Segment>> m_segments;
};

}  // namespace platform::x11
