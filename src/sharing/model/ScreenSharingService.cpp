#include "sharing/model/ScreenSharingService.h"

#include "audio/model/AudioManager.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "logging/PerfMon.h"
#include "platform/DispatchQueue.h"
#include "platform/x11/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "session/AuthResponse.h"
#include "session/DisplayList.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/ApplicationWindow.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ImageTile.h"
#include "sharing/model/MouseUDPSocket.h"
#include "viewer/model/ImageResponse.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

const QString kClass = QStringLiteral("ScreenSharingService");
const QString kQueueLabel = QStringLiteral("com.zorvo.screensharing");
const QString kFrameMarker = QStringLiteral("sendScreenData");
constexpr qint64 kMaxFramesAhead = 5;
constexpr qint64 kLastFrameIndex = 255;
// Frame-index echoes remembered while their replies are awaited (a hub that never answers costs
// no more than this).
constexpr std::size_t kMaxAwaitedEchoes = 512;

std::mutex g_instanceMutex;
std::shared_ptr<ScreenSharingService> g_instance;

std::mutex g_seamMutex;
ScreenSharingService::CaptureProviderFactory g_captureProviderFactory;
ScreenSharingService::PointerSource g_pointerSource;
ScreenSharingService::DisplayAreaSource g_displayAreaSource;
ScreenSharingService::ApplicationCaptureFactory g_applicationCaptureFactory;
ScreenSharingService::Clock g_clock;
ScreenSharingService::WindowActivator g_windowActivator;
constexpr double kWindowListLifetime = 5.0;
// Ticks without a pointer movement before the mouse timer rests.
constexpr int kStillTicksBeforeRest = 2;
// Frames in a row that the capture knew had nothing drawn before the frame timer rests.
constexpr int kStillFramesBeforeRest = 5;
std::atomic<int> g_frameIntervalMs{200};
std::atomic<int> g_mouseIntervalMs{25};
std::atomic<int> g_restingMouseIntervalMs{1000};

// A seam's current function, copied under the lock so that it may be replaced meanwhile.
template <typename Function>
Function seam(const Function& slot)
{
    std::lock_guard lock(g_seamMutex);
    return slot;
}

std::shared_ptr<PCaptureProvider> makeCaptureProvider(qint64 displayID)
{
    if (const auto factory = seam(g_captureProviderFactory)) {
        return factory(displayID);
    }
    auto display = std::make_shared<CaptureDisplay>();
    display->ID = displayID;
    return display;
}

std::optional<QPoint> pointerPosition()
{
    if (const auto source = seam(g_pointerSource)) {
        return source();
    }
    platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread();
    return connection ? platform::x11::pointerPosition(*connection) : std::nullopt;
}

std::optional<QRect> displayArea(qint64 displayID)
{
    if (const auto source = seam(g_displayAreaSource)) {
        return source(displayID);
    }
    platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread();
    if (!connection) {
        return std::nullopt;
    }
    const auto monitor = platform::x11::monitorForDisplay(*connection, displayID);
    return monitor ? std::optional<QRect>(monitor->geometry) : std::nullopt;
}

// The client's own user ID in its 16-byte hub form; empty before authentication.
QByteArray ownIdHubForm(const std::shared_ptr<ClientDataStream>& connection)
{
    return connection ? StreamHelperFunctions::guidBytes(connection->getAuthResponse()->uniqueID) : QByteArray();
}

QByteArray littleEndianDouble(double value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single instance and seams

std::shared_ptr<ScreenSharingService> ScreenSharingService::getInstance()
{
    std::shared_ptr<ScreenSharingService> service;
    bool created = false;
    {
        std::lock_guard lock(g_instanceMutex);
        if (!g_instance) {
            auto made = std::make_shared<ScreenSharingService>();
            made->attachMediaPath();
            g_instance = std::move(made);
            created = true;
        }
        service = g_instance;
    }
    if (created) {
        service->registerWithConnection();
    }
    return service;
}

std::shared_ptr<ScreenSharingService> ScreenSharingService::currentInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void ScreenSharingService::destroy()
{
    std::shared_ptr<ScreenSharingService> dropped;
    {
        std::lock_guard lock(g_instanceMutex);
        dropped.swap(g_instance);
    }
    if (dropped) {
        AudioManager::unregisterDelegate(dropped.get());
    }
}

std::shared_ptr<platform::SerialQueue> ScreenSharingService::serialQ()
{
    return platform::SerialQueue::named(kQueueLabel);
}

void ScreenSharingService::setCaptureProviderFactory(CaptureProviderFactory factory)
{
    std::lock_guard lock(g_seamMutex);
    g_captureProviderFactory = std::move(factory);
}

void ScreenSharingService::setPointerSource(PointerSource source)
{
    std::lock_guard lock(g_seamMutex);
    g_pointerSource = std::move(source);
}

void ScreenSharingService::setDisplayAreaSource(DisplayAreaSource source)
{
    std::lock_guard lock(g_seamMutex);
    g_displayAreaSource = std::move(source);
}

void ScreenSharingService::setApplicationCaptureFactory(ApplicationCaptureFactory factory)
{
    std::lock_guard lock(g_seamMutex);
    g_applicationCaptureFactory = std::move(factory);
}

void ScreenSharingService::setClock(Clock clock)
{
    std::lock_guard lock(g_seamMutex);
    g_clock = std::move(clock);
}

void ScreenSharingService::setWindowActivator(WindowActivator activator)
{
    std::lock_guard lock(g_seamMutex);
    g_windowActivator = std::move(activator);
}

std::shared_ptr<CaptureApplication> ScreenSharingService::newApplicationCapture()
{
    if (const auto factory = seam(g_applicationCaptureFactory)) {
        return factory();
    }
    return std::make_shared<CaptureApplication>();
}

double ScreenSharingService::absoluteTimeNow()
{
    if (const auto clock = seam(g_clock)) {
        return clock();
    }
    return PerfMon::absoluteTimeNow();
}

void ScreenSharingService::bringWindowToFront(qint64 window)
{
    if (const auto activator = seam(g_windowActivator)) {
        activator(window);
        return;
    }
    if (platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread()) {
        platform::x11::activateWindow(*connection, window);
    }
}

void ScreenSharingService::setTimerIntervals(std::chrono::milliseconds frame, std::chrono::milliseconds mouse,
                                             std::chrono::milliseconds restingMouse)
{
    g_frameIntervalMs = static_cast<int>(frame.count());
    g_mouseIntervalMs = static_cast<int>(mouse.count());
    g_restingMouseIntervalMs = static_cast<int>(restingMouse.count());
}

ScreenSharingService::ScreenSharingService()
    : m_notifier(new ScreenSharingNotifier),
      m_displaysSelectedForSharing(std::make_shared<DisplayList>()),
      m_displaysSelectedForExclusive(std::make_shared<DisplayList>())
{
    for (int d = 0; d < kMaxHubDisplays; ++d) {
        imageResponses.append(std::make_shared<ImageResponse>());
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_notifier->moveToThread(app->thread());
    }
}

ScreenSharingService::~ScreenSharingService() = default;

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

void ScreenSharingService::registerWithConnection()
{
    const auto connection = ClientDataStream::currentInstance();
    if (connection && !connection->checkForDelegate(this)) {
        connection->registerDelegate(shared_from_this(), kClass);
    }
}

void ScreenSharingService::notifyStateChanged()
{
    platform::MainQueue::async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            emit self->m_notifier->sharingStateChanged();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping

void ScreenSharingService::updateDisplayLists(quint8 display, bool exclusive)
{
    const auto chosen = displayWithNumber(display);
    if (!chosen) {
        return;
    }
    m_displaysSelectedForSharing->addDisplay(*chosen);
    const DisplayManager::UserCounts counts = DisplayManager::getInstance()->usersPerDisplay();
    for (int i = 0; i < kMaxHubDisplays; ++i) {
        if (counts[static_cast<std::size_t>(i)] > 0) {
            m_displaysSelectedForExclusive->removeDisplay(*displayWithNumber(i));
        }
    }
    if (exclusive) {
        m_displaysSelectedForExclusive->addDisplay(*chosen);
    }
}

std::shared_ptr<PCaptureProvider> ScreenSharingService::newCaptureProvider(qint64 displayID)
{
    return makeCaptureProvider(displayID);
}

std::optional<QRect> ScreenSharingService::displayAreaOf(qint64 displayID)
{
    return displayArea(displayID);
}

void ScreenSharingService::startDisplaySharing(bool takeover, quint8 display, bool exclusive)
{
    Message::stackTrace(kClass, QStringLiteral("startDisplaySharing"));
    if (display >= kMaxHubDisplays) {
        Message::debug(2, kClass, QStringLiteral("No hub display %1; nothing is presented").arg(display));
        return;
    }
    registerWithConnection();
    isAppSharing = false;
    if (!takeover) {
        updateDisplayLists(display, exclusive);
    }
    if (!isActivelySharing) {
        resetValues();
    }
    const auto provider = makeCaptureProvider(displaySelectedForSharing);
    setCaptureInstance(provider);
    const QSizeF size = provider->captureImage().deviceIndependentSize();
    screenshotWidth = static_cast<qint64>(size.width());
    screenshotHeight = static_cast<qint64>(size.height());

    // A take-over restarts what is presented now: a stream as a stream, and as tiles what a
    // partial stop of a stream left as tiles.
    const bool media = takeover && isActivelySharing ? currentMediaSession().has_value() : usesMediaStream();
    if (media) {
        startMediaStream(takeover);
    } else {
        if (const auto connection = ClientDataStream::currentInstance()) {
            connection->sendViewerStart(m_displaysSelectedForSharing, screenshotWidth, screenshotHeight,
                                        m_displaysSelectedForExclusive);
        }
    }
    isActivelySharing = true;
    startTimersOf(provider, !media, 0);
    notifyStateChanged();
}

void ScreenSharingService::startTimersOf(const std::shared_ptr<PCaptureProvider>& provider, bool frames, qint64 front)
{
    platform::MainQueue::async([weak = weak_from_this(), started = std::weak_ptr<PCaptureProvider>(provider), frames, front] {
        const auto self = weak.lock();
        const auto provider = started.lock();
        // A stop (or a later start) that came first owns the timers: nothing of this start runs
        // after it.
        if (!self || !provider || provider != self->captureInstance() || !self->isActivelySharing ||
            provider->endedPresentation()) {
            return;
        }
        if (frames) {
            self->startFrameTimer();
        }
        self->startMouse();
        if (front != 0) {
            bringWindowToFront(front);
        }
    });
}

void ScreenSharingService::startApplicationSharing(bool takeover, quint8 display, bool exclusive)
{
    Message::stackTrace(kClass, QStringLiteral("startApplicationSharing"));
    const auto selection = ApplicationSelection::getInstance();
    const QList<qint64> chosen = selection->myWindowIDsSelected();
    if (chosen.isEmpty()) {
        Message::debug(2, kClass, QStringLiteral("No application windows are chosen; nothing is presented"));
        return;
    }
    if (display >= kMaxHubDisplays) {
        Message::debug(2, kClass, QStringLiteral("No hub display %1; nothing is presented").arg(display));
        return;
    }
    registerWithConnection();
    isAppSharing = true;
    if (!takeover) {
        updateDisplayLists(display, exclusive);
    }
    if (!isActivelySharing) {
        resetValues();
    }
    const auto provider = newApplicationCapture();
    provider->ID = chosen.first();
    const QSizeF size = provider->captureImage().deviceIndependentSize();
    setCaptureInstance(provider);
    if (provider->endedPresentation()) {
        // The chosen windows were gone (closed before OK, or just before a take-over) and the
        // capture has posted the full stop: nothing of this start is announced or started.
        Message::debug(1, kClass, QStringLiteral("The chosen windows are gone; the application presentation does not start"));
        return;
    }
    const qint64 width = takeover ? screenshotWidth.load() : static_cast<qint64>(size.width());
    const qint64 height = takeover ? screenshotHeight.load() : static_cast<qint64>(size.height());
    if (const auto connection = ClientDataStream::currentInstance()) {
        connection->sendViewerStart(m_displaysSelectedForSharing, width, height, m_displaysSelectedForExclusive);
    }
    screenshotWidth = static_cast<qint64>(size.width());
    screenshotHeight = static_cast<qint64>(size.height());
    isActivelySharing = true;
    // The first confirmed window that is still there comes forward.
    qint64 front = 0;
    for (qint64 number : chosen) {
        const bool listed = std::any_of(provider->applicationWindows.begin(), provider->applicationWindows.end(),
                                        [&](const auto& window) { return window->number == number; });
        if (listed) {
            front = number;
            break;
        }
    }
    startTimersOf(provider, true, front);
    notifyStateChanged();
}

QList<std::shared_ptr<ApplicationWindow>> ScreenSharingService::getApplicationWindows()
{
    const double now = absoluteTimeNow();
    if (lastRefreshed < now - kWindowListLifetime) {
        const auto lister = newApplicationCapture();
        lister->getAttachedDisplays();
        lister->refreshApplicationWindows();
        applicationWindows = lister->applicationWindows;
        lastRefreshed = now;
    }
    return applicationWindows;
}

void ScreenSharingService::stopSharing(quint8 display, bool allDisplays)
{
    if (!platform::MainQueue::isCurrent()) {
        platform::MainQueue::async([self = shared_from_this(), display, allDisplays] {
            self->stopSharing(display, allDisplays);
        });
        return;
    }
    Message::stackTrace(kClass, QStringLiteral("stopSharing"));
    const auto connection = ClientDataStream::currentInstance();
    stopMediaStream();
    if (!allDisplays) {
        const auto stopped = displayWithNumber(display);
        if (stopped) {
            m_displaysSelectedForSharing->removeDisplay(*stopped);
            m_displaysSelectedForExclusive->removeDisplay(*stopped);
        }
        if (m_displaysSelectedForSharing->getCount() > 0) {
            // The presentation goes on for the other displays.
            Message::debug(0, kClass,
                           QStringLiteral("Stopping sharing display: ") + QString::number(stopped ? rawValue(*stopped) : 0));
            const auto provider = captureInstance();
            const CaptureSize size = provider ? provider->sharingSize()
                                              : CaptureSize{screenshotWidth.load(), screenshotHeight.load()};
            invalidateTimers();
            if (connection) {
                connection->sendViewerStart(m_displaysSelectedForSharing, size.width, size.height,
                                            m_displaysSelectedForExclusive);
            }
            startFrameTimer();
            startMouse();
            emit m_notifier->sharingStateChanged();
            return;
        }
    } else {
        m_displaysSelectedForSharing->initializeListFromMaskInt(0);
        m_displaysSelectedForExclusive->initializeListFromMaskInt(0);
    }

    Message::debug(0, kClass,
                   QStringLiteral("Stopping all sharing because allDisplays: ") +
                       (allDisplays ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(" or displaysSelectedForSharing.getCount(): ") +
                       QString::number(m_displaysSelectedForSharing->getCount()));
    invalidateTimers();
    // The presentation ends before its stop leaves: a frame that has not yet checked sends
    // nothing, and the stop goes out behind the frame under way and what it handed over.
    originalDisplaySharedTo = -1;
    isAppSharing = false;
    isActivelySharing = false;
    sendViewerStopAfterFrames(connection);
    resetValues();
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    invalidateTimers();
    emit m_notifier->presentationStopped();
    emit m_notifier->annotationMenuVisibilityRequested(false);
    emit m_notifier->sharingStateChanged();
}

void ScreenSharingService::sendViewerStopAfterFrames(const std::shared_ptr<ClientDataStream>& connection)
{
    if (!connection) {
        return;
    }
    // Sent from the sharing queue, the stop follows the frame under way; the connection queues it
    // behind that frame's viewer data and echo.
    serialQ()->async([connection] { connection->sendViewerStop(); });
}

void ScreenSharingService::takeover(qint64 originalDisplayNum)
{
    Message::stackTrace(kClass, QStringLiteral("takeover"));
    const auto original = displayWithNumber(originalDisplayNum);
    if (!original) {
        Message::debug(2, kClass,
                       QStringLiteral("Take-over without a first-chosen display (%1); nothing changes").arg(originalDisplayNum));
        return;
    }
    m_displaysSelectedForExclusive->initializeListFromMaskInt(0);
    m_displaysSelectedForExclusive->addDisplay(*original);
    serialQ()->sync([this] {
        if (isAppSharing) {
            startApplicationSharing(true, 0, true);
        } else {
            startDisplaySharing(true, 0, true);
        }
    });
    m_displaysSelectedForExclusive->initializeListFromMaskInt(0);
}

void ScreenSharingService::resetValues()
{
    serialQ()->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            // Frames are counted anew: the echoes still awaited now belong to an ended
            // presentation, whose late replies are recognised and move nothing. The counting
            // starts where no reply can be taken for both. A reply handled at this moment sees
            // the counters either before or after.
            std::lock_guard lock(self->m_echoMutex);
            ++self->m_frameNumbering;
            const auto connection = ClientDataStream::currentInstance();
            std::erase_if(self->m_awaitedEchoes, [&connection](const AwaitedEcho& echo) {
                const auto through = echo.connection.lock();
                return !through || through != connection;
            });
            const qint64 first = self->firstFrameIndexLocked();
            self->mySentFrameIndex = first;
            self->mySentFrameIndexRolloverCount = 0;
            self->myReceivedFrameIndex = first;
            self->myReceivedFrameIndexRolloverCount = 0;
        }
        if (const auto provider = self->captureInstance()) {
            provider->resetPriorTiles();
        }
    });
}

void ScreenSharingService::invalidateTimers()
{
    if (!platform::MainQueue::isCurrent()) {
        platform::MainQueue::async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->invalidateTimers();
            }
        });
        return;
    }
    if (m_screenRefreshTimer) {
        m_screenRefreshTimer->stop();
    }
    m_frameResting = false;
    m_drawingNotifier.reset();
    if (m_mouseRefreshTimer) {
        m_mouseRefreshTimer->stop();
    }
    if (m_pointerNotifier) {
        m_pointerNotifier->setEnabled(false);
    }
    m_mouseRunning = false;
    m_mouseResting = false;
}

bool ScreenSharingService::isFrameTimerActive() const
{
    return (m_screenRefreshTimer && m_screenRefreshTimer->isActive()) || m_frameResting;
}

bool ScreenSharingService::isMouseTimerActive() const
{
    return m_mouseRunning;
}

QList<AttachedDisplay> ScreenSharingService::getAttachedDisplays() const
{
    CaptureProvider lister;
    lister.getAttachedDisplays();
    return lister.attachedDisplays;
}

// ---------------------------------------------------------------------------------------------
// Frames

void ScreenSharingService::startFrameTimer()
{
    m_frameResting = false;
    if (m_drawingNotifier) {
        m_drawingNotifier->setEnabled(false);
    }
    if (!m_screenRefreshTimer) {
        m_screenRefreshTimer.reset(new QTimer);
        QObject::connect(m_screenRefreshTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->sendScreenData();
            }
        });
    }
    m_screenRefreshTimer->stop();
    m_screenRefreshTimer->start(g_frameIntervalMs.load());
}

void ScreenSharingService::restFrameTimer(const std::weak_ptr<PCaptureProvider>& resting, int descriptor)
{
    const auto provider = resting.lock();
    if (!provider || provider != captureInstance() || !isActivelySharing || !m_screenRefreshTimer ||
        !m_screenRefreshTimer->isActive()) {
        return;
    }
    m_screenRefreshTimer->stop();
    m_frameResting = true;
    m_drawingNotifier.reset(new QSocketNotifier(descriptor, QSocketNotifier::Read));
    const auto wake = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->wakeFrameTimer();
        }
    };
    QObject::connect(m_drawingNotifier.get(), &QSocketNotifier::activated, wake);
    // A frame that ran after the one that chose to rest may have read a report off the
    // descriptor already (the drawing began just then), which no longer turns it readable: the
    // sharing queue looks once more, behind every frame queued so far.
    serialQ()->async([resting, wake] {
        const auto provider = resting.lock();
        if (provider && provider->drawingReported()) {
            platform::MainQueue::async(wake);
        }
    });
}

void ScreenSharingService::wakeFrameTimer()
{
    if (!m_frameResting) {
        return;
    }
    // The frame reads the report; the notice waits for the next rest.
    m_drawingNotifier->setEnabled(false);
    m_frameResting = false;
    m_screenRefreshTimer->start(g_frameIntervalMs.load());
    sendScreenData();
}

bool ScreenSharingService::isFrameTimerResting() const
{
    return m_frameResting;
}

void ScreenSharingService::sendScreenData()
{
    serialQ()->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->frameWork();
        }
    });
}

void ScreenSharingService::frameWork()
{
    if (!isActivelySharing) {
        return;
    }
    const auto perfMon = PerfMon::getInstance();
    perfMon->markStart(kFrameMarker);
    const qint64 tx = mySentFrameIndexRolloverCount * (kLastFrameIndex + 1) + mySentFrameIndex;
    const qint64 rx = myReceivedFrameIndexRolloverCount * (kLastFrameIndex + 1) + myReceivedFrameIndex;
    const bool lagging = rx < tx - kMaxFramesAhead;
    if (lagging) {
        Message::debug(1, kClass,
                       QStringLiteral("Not sending new frame due to slow/no response from server. Check your network connection"));
    }
    ZP_LOG(-1, kClass, QStringLiteral("Present Tx: ") + QString::number(tx));
    ZP_LOG(-1, kClass, QStringLiteral("Present Rx: ") + QString::number(rx));
    if (lagging) {
        return;
    }

    const auto provider = captureInstance();
    if (!provider) {
        return;
    }
    const auto connection = ClientDataStream::currentInstance();
    if (provider->resolutionChanged()) {
        announceCapturedSize(*provider, connection);
        provider->resetPriorTiles();
    }
    const QList<std::shared_ptr<ImageTile>> tiles = provider->captureChangedTiles();
    // A still screen: after a few frames with nothing drawn the timer rests until the capture's
    // source reports drawing.
    if (!provider->sawNothingDrawn()) {
        m_stillFrames = 0;
    } else if (++m_stillFrames >= kStillFramesBeforeRest) {
        m_stillFrames = 0;
        if (const int descriptor = provider->drawingNoticeDescriptor(); descriptor >= 0) {
            platform::MainQueue::async([weak = weak_from_this(), resting = std::weak_ptr<PCaptureProvider>(provider), descriptor] {
                if (const auto self = weak.lock()) {
                    self->restFrameTimer(resting, descriptor);
                }
            });
        }
    }
    // A stop that came while the picture was taken (asked by the capture itself, or already
    // done) ends the presentation before this frame.
    if (provider->endedPresentation()) {
        return;
    }
    if (!tiles.isEmpty() && isActivelySharing && connection) {
        // This frame's own capture found a new size: its tiles (the whole new picture) follow the
        // announcement of that size, never one of a picture they do not fit.
        if (provider->resolutionChanged()) {
            announceCapturedSize(*provider, connection);
        }
        connection->sendViewerData(tiles);
        sendViewerIndex();
    }
    perfMon->elapsedTimeSinceMarker(kFrameMarker, kFrameMarker);
    perfMon->setStartTime(kFrameMarker, 0);
}

void ScreenSharingService::announceCapturedSize(PCaptureProvider& provider, const std::shared_ptr<ClientDataStream>& connection)
{
    ZP_LOG(-1, kClass, QStringLiteral("Resolution Changed"));
    const CaptureSize size = provider.sharingSize();
    screenshotWidth = size.width;
    screenshotHeight = size.height;
    if (connection) {
        connection->sendViewerStart(m_displaysSelectedForSharing, size.width, size.height, std::make_shared<DisplayList>());
    }
    provider.setResolutionChanged(false);
}

void ScreenSharingService::sendViewerIndex()
{
    const qint64 index = mySentFrameIndex.load();
    QByteArray data(8, Qt::Uninitialized);
    qToLittleEndian<qint64>(index, data.data());
    const auto connection = ClientDataStream::currentInstance();
    QByteArray tag = ownIdHubForm(connection);
    if (tag.isEmpty()) {
        tag = QByteArray(1, '\0');
    }
    tag[0] = '\0';
    if (connection) {
        const quint64 numbering = m_frameNumbering.load();
        {
            std::lock_guard lock(m_echoMutex);
            m_awaitedEchoes.push_back(AwaitedEcho{numbering, index, mySentFrameIndexRolloverCount.load(), connection});
            if (m_awaitedEchoes.size() > kMaxAwaitedEchoes) {
                m_awaitedEchoes.pop_front();
            }
        }
        connection->sendViewerIndexEcho(tag, data, [weak = weak_from_this(), numbering, index](bool written) {
            // Dropped unsent with its picture (the presentation ended): no reply will come.
            if (const auto self = weak.lock(); self && !written) {
                self->forgetAwaitedEcho(numbering, index);
            }
        });
    }
    if (mySentFrameIndex == kLastFrameIndex) {
        mySentFrameIndex = 0;
        ++mySentFrameIndexRolloverCount;
    } else {
        ++mySentFrameIndex;
    }
}

void ScreenSharingService::streamEchoViewerIndex(const QByteArray& payload)
{
    Message::stackTrace(kClass, QStringLiteral("streamEchoIndexEvent"));
    // Kind byte 1 and the own ID's bytes 1-15 at 2-16; the index at 17.
    const QByteArray id = ownIdHubForm(ClientDataStream::currentInstance());
    if (payload.size() < 18 || payload.at(1) != 1 || id.size() != StreamHelperFunctions::kGuidByteLength ||
        payload.mid(2, 15) != id.mid(1, 15)) {
        Message::debug(2, kClass, QStringLiteral("Echo reply that is not an own frame index dropped (%1 bytes)")
                                      .arg(payload.size()));
        return;
    }
    const qint64 returned = static_cast<quint8>(payload.at(17));
    // Not an echo of this presentation: taken, it would let frames run ahead of the hub.
    switch (takeEchoReply(returned)) {
    case EchoReply::taken:
        break;
    case EchoReply::ofAnEndedPresentation:
        Message::debug(0, kClass, QStringLiteral("Echo reply for frame %1 of an ended presentation ignored").arg(returned));
        break;
    case EchoReply::unawaited:
        Message::debug(0, kClass, QStringLiteral("Echo reply for frame %1, which no frame awaits, ignored").arg(returned));
        break;
    }
}

ScreenSharingService::EchoReply ScreenSharingService::takeEchoReply(qint64 returned)
{
    std::lock_guard lock(m_echoMutex);
    // The hub answers in the order it reads: the first awaited echo of this index is the one
    // answered, and those before it went unanswered. The hub has got as far as that echo's
    // frame. A reply that answers no awaited echo moves nothing, but the one after the reply for
    // 255 wraps, whatever it carries.
    const auto answered = std::find_if(m_awaitedEchoes.begin(), m_awaitedEchoes.end(),
                                       [returned](const AwaitedEcho& echo) { return echo.index == returned; });
    if (answered == m_awaitedEchoes.end()) {
        if (myReceivedFrameIndex != kLastFrameIndex) {
            return EchoReply::unawaited;
        }
        myReceivedFrameIndex = 0;
        ++myReceivedFrameIndexRolloverCount;
        return EchoReply::taken;
    }
    const AwaitedEcho echo = *answered;
    m_awaitedEchoes.erase(m_awaitedEchoes.begin(), std::next(answered));
    if (echo.numbering != m_frameNumbering.load()) {
        return EchoReply::ofAnEndedPresentation;
    }
    myReceivedFrameIndex = echo.index;
    myReceivedFrameIndexRolloverCount = echo.rollover;
    return EchoReply::taken;
}

qint64 ScreenSharingService::firstFrameIndexLocked() const
{
    // A presentation counts its frames from 0, unless an echo an ended presentation still awaits
    // carries one of the indexes the new frames send before their first reply: replies to the
    // two could not be told apart (a late reply would count for a new frame, and a hub that never
    // answers the ended echoes would leave the new frames none of their own). The counting then
    // goes on after the newest of those echoes.
    const bool shared = std::any_of(m_awaitedEchoes.begin(), m_awaitedEchoes.end(),
                                    [](const AwaitedEcho& echo) { return echo.index <= kMaxFramesAhead; });
    return shared ? (m_awaitedEchoes.back().index + 1) % (kLastFrameIndex + 1) : 0;
}

void ScreenSharingService::forgetAwaitedEcho(quint64 numbering, qint64 index)
{
    std::lock_guard lock(m_echoMutex);
    const auto it = std::find_if(m_awaitedEchoes.begin(), m_awaitedEchoes.end(), [&](const AwaitedEcho& echo) {
        return echo.numbering == numbering && echo.index == index;
    });
    if (it != m_awaitedEchoes.end()) {
        m_awaitedEchoes.erase(it);
    }
}

void ScreenSharingService::streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>&)
{
    stopSharing(0, true);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void ScreenSharingService::startMouse()
{
    if (m_mouseRunning) {
        // What the pointer's place is measured against may have changed (another presentation).
        wakeMouse();
        return;
    }
    const auto connection = ClientDataStream::currentInstance();
    if (!connection) {
        return;
    }
    // The timer runs even when the socket cannot be set up: a socket that is not connected sends
    // nothing.
    m_mouseUDPSocket = std::make_unique<MouseUDPSocket>();
    const auto room = connection->getRoomConfig();
    m_mouseUDPSocket->setupUDP(connection->getHubIPAddress(), room ? room->highPerformanceMousePort : 0);
    if (!m_mouseRefreshTimer) {
        m_mouseRefreshTimer.reset(new QTimer);
        QObject::connect(m_mouseRefreshTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->mouseTick();
            }
        });
    }
    m_mouseRunning = true;
    m_mouseResting = false;
    m_stillTicks = 0;
    watchPointerMotion();
    m_mouseRefreshTimer->start(g_mouseIntervalMs.load());
}

void ScreenSharingService::watchPointerMotion()
{
    if (m_pointerNotifier || seam(g_pointerSource)) {
        return;
    }
    platform::x11::Connection* x = platform::x11::Connection::forCurrentThread();
    if (!x || !x->watchPointerMotion() || x->fileDescriptor() < 0) {
        return;
    }
    m_pointerConnection = x;
    m_pointerNotifier.reset(new QSocketNotifier(x->fileDescriptor(), QSocketNotifier::Read));
    m_pointerNotifier->setEnabled(false);
    QObject::connect(m_pointerNotifier.get(), &QSocketNotifier::activated, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->pointerActivity();
        }
    });
}

void ScreenSharingService::pointerActivity()
{
    // The thread's connection is opened anew after a failure: the old one reports nothing more.
    platform::x11::Connection* x = platform::x11::Connection::forCurrentThread();
    if (x != m_pointerConnection) {
        m_pointerNotifier.reset();
        m_pointerConnection = nullptr;
        wakeMouse();
        return;
    }
    if (x->takePointerMotion()) {
        wakeMouse();
    }
}

void ScreenSharingService::wakeMouse()
{
    m_stillTicks = 0;
    if (!m_mouseRunning || !m_mouseRefreshTimer) {
        return;
    }
    if (m_pointerNotifier) {
        m_pointerNotifier->setEnabled(false);
    }
    if (m_mouseResting || !m_mouseRefreshTimer->isActive()) {
        m_mouseResting = false;
        m_mouseRefreshTimer->start(g_mouseIntervalMs.load());
        samplePointer();
    }
}

void ScreenSharingService::mouseTick()
{
    // Presenting a display, with the X server reporting the pointer's movements: after a few
    // ticks without one, the timer rests. A resting tick still samples, for a pointer moved
    // without a device (warped by a program), which reports nothing.
    const bool reported = m_pointerNotifier && !isAppSharing;
    if (reported) {
        platform::x11::Connection* x = platform::x11::Connection::forCurrentThread();
        if (x != m_pointerConnection) {
            // A connection opened anew after a failure: the timer samples on without reports.
            m_pointerNotifier.reset();
            m_pointerConnection = nullptr;
            m_stillTicks = 0;
        } else if (x->takePointerMotion()) {
            m_stillTicks = 0;
        } else {
            ++m_stillTicks;
        }
    }
    if (samplePointer()) {
        m_stillTicks = 0;
    }
    if (!m_pointerNotifier || !reported || m_stillTicks == 0) {
        if (m_mouseResting) {
            wakeMouse();
        }
        return;
    }
    if (!m_mouseResting && m_stillTicks > kStillTicksBeforeRest) {
        // Every report so far is read: the socket's notice wakes the timer at the next one.
        m_mouseResting = true;
        m_mouseRefreshTimer->start(g_restingMouseIntervalMs.load());
        m_pointerNotifier->setEnabled(true);
    }
}

bool ScreenSharingService::isMouseResting() const
{
    return m_mouseRunning && m_mouseResting;
}

MouseUDPSocket* ScreenSharingService::mouseUDPSocket() const
{
    return m_mouseUDPSocket.get();
}

std::optional<QPointF> ScreenSharingService::pointerFraction() const
{
    std::optional<QRectF> area;
    const auto provider = captureInstance();
    if (isAppSharing && provider) {
        // The shared window: its position and its captured size, both in the server's pixels, as
        // the pointer is (whatever the screens' pixel ratios).
        const CaptureSize size = provider->sharingSize();
        const CapturePoint origin = provider->captureOrigin();
        area = QRectF(origin.x, origin.y, size.width, size.height);
    } else if (const auto display = displayArea(displaySelectedForSharing)) {
        area = QRectF(*display);
    }
    if (!area || area->width() <= 0 || area->height() <= 0) {
        return std::nullopt;
    }
    const auto pointer = pointerPosition();
    if (!pointer) {
        return std::nullopt;
    }
    const QPointF fraction((pointer->x() - area->x()) / area->width(), (pointer->y() - area->y()) / area->height());
    if (!std::isfinite(fraction.x()) || !std::isfinite(fraction.y())) {
        return std::nullopt;
    }
    return fraction;
}

void ScreenSharingService::mouseWorker()
{
    samplePointer();
}

bool ScreenSharingService::samplePointer()
{
    const auto fraction = pointerFraction();
    if (!fraction) {
        return false;
    }
    const double x = std::clamp(fraction->x(), 0.0, 1.0);
    const double y = std::clamp(fraction->y(), 0.0, 1.0);
    if (x == lastMousePt.x() && y == lastMousePt.y()) {
        return false;
    }
    lastMousePt = QPointF(x, y);
    sendCursorLocation(lastMousePt);
    return true;
}

void ScreenSharingService::sendCursorLocation(QPointF location)
{
    const QByteArray id = ownIdHubForm(ClientDataStream::currentInstance());
    if (id.size() != StreamHelperFunctions::kGuidByteLength || !m_mouseUDPSocket) {
        return;
    }
    m_mouseUDPSocket->sendData(id + littleEndianDouble(location.x()) + littleEndianDouble(location.y()));
}
