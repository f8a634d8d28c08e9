/*
 * Captures one whole display, either through an injected grabber or through an X ScreenGrabber
 * created on first use on the capturing thread. captureChangedTiles first tries damagedTiles,
 * which watches the root window for damage and reads only the drawn areas of this monitor.
 * Otherwise it grabs the whole picture and hands it to the base tiler.
 */
#include "sharing/model/CaptureDisplay.h"

#include "logging/PerfMon.h"
#include "platform/x11/DamageWatch.h"
#include "platform/x11/ScreenGrabber.h"
#include "sharing/model/ImageTile.h"

#include <xcb/xcb.h>

CaptureDisplay::CaptureDisplay() = default;

CaptureDisplay::CaptureDisplay(Grabber grabber) : m_grabber(std::move(grabber)) {}

// The damage watch is destroyed before the grabber whose connection it uses.
CaptureDisplay::~CaptureDisplay()
{
    // The descriptor is withdrawn before the watch it belongs to is released.
    m_noticeDescriptor = -1;
    m_damage.reset();
}

QImage CaptureDisplay::grab()
{
    // An injected grabber takes precedence and bypasses X entirely.
    if (m_grabber) {
        return m_grabber(ID);
    }
    if (!m_screen) {
        m_screen = std::make_unique<platform::x11::ScreenGrabber>();
    }
    return m_screen->grabDisplay(ID);
}

QImage CaptureDisplay::captureImage()
{
    m_isProcessingScreenshot = true;
    return scaleCapturedImage(grab());
}

std::optional<QList<std::shared_ptr<ImageTile>>> CaptureDisplay::damagedTiles()
{
    // With an injected grabber or damage turned off, any watch is dropped so no descriptor is
    // published, and every frame is read whole.
    if (m_grabber || !m_usesDamage) {
        m_damage.reset();
        m_noticeDescriptor = -1;
        return std::nullopt;
    }
    if (!m_screen) {
        m_screen = std::make_unique<platform::x11::ScreenGrabber>();
    }
    if (!m_screen->isValid()) {
        return std::nullopt;
    }
    if (!m_damage) {
        // Created once; the descriptor is published only for a valid watch, so an invalid one
        // leaves it at -1.
        m_damage = std::make_unique<platform::x11::DamageWatch>(m_screen->connection(), m_screen->connection().screen()->root);
        if (m_damage->isValid()) {
            m_noticeDescriptor = m_screen->connection().fileDescriptor();
        }
    }
    // Taken before any reading, so that what is drawn from here on shows in the next report.
    const std::optional<std::vector<QRect>> drawn = m_damage->takeDamage();
    // A missing report or no kept frame means the whole picture is read.
    if (!drawn || !hasPriorFrame()) {
        return std::nullopt;
    }
    // An empty report with a kept frame means nothing was drawn: no read, no tiles, and
    // sawNothingDrawn turns true.
    if (drawn->empty()) {
        m_nothingDrawn = true;
        return QList<std::shared_ptr<ImageTile>>();
    }
    const std::optional<QRect> geometry = m_screen->displayGeometry(ID);
    if (!geometry) {
        return std::nullopt;
    }
    std::vector<QRect> areas;
    for (const QRect& area : *drawn) {
        // Only damage inside this monitor's geometry counts, moved so the monitor's top-left is
        // 0,0.
        const QRect inside = area.intersected(*geometry);
        if (!inside.isEmpty()) {
            areas.push_back(inside.translated(-geometry->topLeft()));
        }
    }
    if (areas.empty()) {
        return QList<std::shared_ptr<ImageTile>>();
    }
    return captureDamagedTiles(geometry->size(), areas,
                               [&](const QRect& area) { return m_screen->grab(area.translated(geometry->topLeft())); });
}

bool CaptureDisplay::drawingReported()
{
    return m_damage && m_damage->drawingPending();
}

QList<std::shared_ptr<ImageTile>> CaptureDisplay::captureChangedTiles()
{
    if (m_isProcessingScreenshot) {
        return {};
    }
    const auto perfMon = PerfMon::getInstance();
    perfMon->markStart();
    m_isProcessingScreenshot = true;
    // Reset each frame, so only a frame with an empty damage report sets it.
    m_nothingDrawn = false;
    QList<std::shared_ptr<ImageTile>> tiles;
    if (std::optional<QList<std::shared_ptr<ImageTile>>> damaged = damagedTiles()) {
        tiles = std::move(*damaged);
    } else {
        const QImage picture = scaleCapturedImage(grab());
        perfMon->elapsedTime(QStringLiteral("Desktop Capture Line 19"));
        tiles = CaptureProvider::captureChangedTiles(picture);
    }
    perfMon->elapsedTime(QStringLiteral("Desktop Capture Line 21"));
    perfMon->setStartTime(0);
    m_isProcessingScreenshot = false;
    return tiles;
}
