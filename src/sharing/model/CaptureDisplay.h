#pragma once

#include "sharing/model/CaptureProvider.h"

#include <functional>
#include <memory>

namespace platform::x11 {
class ScreenGrabber;
}

// The capture provider that presents one whole display: the picture of the monitor whose
// identifier is ID, read from the root window, redrawn and cut into the changed tiles.
class CaptureDisplay : public CaptureProvider {
public:
    // Reads the picture of a display (by identifier); a null image when it cannot.
    using Grabber = std::function<QImage(qint64 displayID)>;

    // Reads the X screen, over a connection opened by the first capture on the capturing thread.
    CaptureDisplay();
    explicit CaptureDisplay(Grabber grabber);
    ~CaptureDisplay() override;

    QImage captureImage() override;
    // Empty while another capture of this provider is under way.
    QList<std::shared_ptr<ImageTile>> captureChangedTiles() override;
    CapturePoint captureOrigin() const override { return {}; }

private:
    QImage grab();

    Grabber m_grabber;
    std::unique_ptr<platform::x11::ScreenGrabber> m_screen;
};
