#include "sharing/model/CaptureDisplay.h"

#include "logging/PerfMon.h"
#include "platform/x11/ScreenGrabber.h"
#include "sharing/model/ImageTile.h"

CaptureDisplay::CaptureDisplay() = default;

CaptureDisplay::CaptureDisplay(Grabber grabber) : m_grabber(std::move(grabber)) {}

CaptureDisplay::~CaptureDisplay() = default;

QImage CaptureDisplay::grab()
{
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

QList<std::shared_ptr<ImageTile>> CaptureDisplay::captureChangedTiles()
{
    if (m_isProcessingScreenshot) {
        return {};
    }
    const auto perfMon = PerfMon::getInstance();
    perfMon->markStart();
    m_isProcessingScreenshot = true;
    const QImage picture = scaleCapturedImage(grab());
    perfMon->elapsedTime(QStringLiteral("Desktop Capture Line 19"));
    QList<std::shared_ptr<ImageTile>> tiles = CaptureProvider::captureChangedTiles(picture);
    perfMon->elapsedTime(QStringLiteral("Desktop Capture Line 21"));
    perfMon->setStartTime(0);
    m_isProcessingScreenshot = false;
    return tiles;
}
