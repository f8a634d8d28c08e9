#pragma once

#include "sharing/model/CaptureProvider.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::x11 {
class DamageWatch;
class ScreenGrabber;
}

// The capture provider that presents one whole display: the picture of the monitor whose
// identifier is ID, read from the root window, redrawn and cut into the changed tiles. Where the X
// server has DAMAGE, a frame reads and compares only the tiles drawn on since the previous one,
// and a frame with nothing drawn reads nothing.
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
    // Whether frames follow the server's damage reports (when it has DAMAGE); on by default.
    void setUsesDamage(bool uses) { m_usesDamage = uses; }
    bool sawNothingDrawn() const override { return m_nothingDrawn; }
    // The socket of the connection that receives the damage reports.
    int drawingNoticeDescriptor() const override { return m_noticeDescriptor; }
    bool drawingReported() override;

private:
    QImage grab();
    // The frame's tiles from the damage reports; nothing when the whole picture must be read.
    std::optional<QList<std::shared_ptr<ImageTile>>> damagedTiles();

    Grabber m_grabber;
    std::unique_ptr<platform::x11::ScreenGrabber> m_screen;
    std::unique_ptr<platform::x11::DamageWatch> m_damage;
    std::atomic<bool> m_usesDamage{true};
    bool m_nothingDrawn = false;
    std::atomic<int> m_noticeDescriptor{-1};
};
