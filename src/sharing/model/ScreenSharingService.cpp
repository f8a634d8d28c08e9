#include "sharing/model/ScreenSharingService.h"

#include "platform/DispatchQueue.h"
#include "session/DisplayList.h"
#include "sharing/model/ImageTile.h"
#include "viewer/model/ImageResponse.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

const QString kClass = QStringLiteral("ScreenSharingService");
const QString kQueueLabel = QStringLiteral("com.zorvo.screensharing");

std::mutex g_instanceMutex;
std::shared_ptr<ScreenSharingService> g_instance;

}  // namespace

QPointer<QObject> ScreenSharingService::annotationSelectedColor;
QPointer<QObject> ScreenSharingService::annotationSelectedFading;
QPointer<QObject> ScreenSharingService::annotationSelectedPersistent;

std::shared_ptr<ScreenSharingService> ScreenSharingService::getInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = std::make_shared<ScreenSharingService>();
    }
    return g_instance;
}

std::shared_ptr<ScreenSharingService> ScreenSharingService::currentInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void ScreenSharingService::destroy()
{
    std::shared_ptr<ScreenSharingService> dropped;
    std::lock_guard lock(g_instanceMutex);
    dropped.swap(g_instance);
}

std::shared_ptr<platform::SerialQueue> ScreenSharingService::serialQ()
{
    return platform::SerialQueue::named(kQueueLabel);
}

void ScreenSharingService::setCaptureProviderFactory(CaptureProviderFactory) {}
void ScreenSharingService::setPointerSource(PointerSource) {}
void ScreenSharingService::setDisplayAreaSource(DisplayAreaSource) {}
void ScreenSharingService::setTimerIntervals(std::chrono::milliseconds, std::chrono::milliseconds) {}

ScreenSharingService::ScreenSharingService()
    : m_displaysSelectedForSharing(std::make_shared<DisplayList>()),
      m_displaysSelectedForExclusive(std::make_shared<DisplayList>())
{
    for (int d = 0; d < kMaxHubDisplays; ++d) {
        imageResponses.append(std::make_shared<ImageResponse>());
    }
    m_notifier = new ScreenSharingNotifier;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_notifier->moveToThread(app->thread());
    }
}

ScreenSharingService::~ScreenSharingService()
{
    m_notifier->deleteLater();
}

std::shared_ptr<PCaptureProvider> ScreenSharingService::captureInstance() const
{
    std::lock_guard lock(m_mutex);
    return m_captureInstance;
}

void ScreenSharingService::setCaptureInstance(std::shared_ptr<PCaptureProvider> provider)
{
    std::lock_guard lock(m_mutex);
    m_captureInstance = std::move(provider);
}

void ScreenSharingService::startDisplaySharing(bool, quint8, bool) {}
void ScreenSharingService::stopSharing(quint8, bool) {}
void ScreenSharingService::takeover(qint64) {}
void ScreenSharingService::resetValues() {}
void ScreenSharingService::invalidateTimers() {}
bool ScreenSharingService::isFrameTimerActive() const { return false; }
bool ScreenSharingService::isMouseTimerActive() const { return false; }
QList<AttachedDisplay> ScreenSharingService::getAttachedDisplays() const { return {}; }
void ScreenSharingService::startMouse() {}
bool ScreenSharingService::usesMediaStream() const { return false; }
void ScreenSharingService::sendScreenData() {}
void ScreenSharingService::sendViewerIndex() {}
void ScreenSharingService::mouseWorker() {}
void ScreenSharingService::sendCursorLocation(QPointF) {}
MouseUDPSocket* ScreenSharingService::mouseUDPSocket() const { return m_mouseUDPSocket; }
void ScreenSharingService::streamEchoViewerIndex(const QByteArray&) {}
void ScreenSharingService::streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>&) {}
void ScreenSharingService::frameWork() {}
