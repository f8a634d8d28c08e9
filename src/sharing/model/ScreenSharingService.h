#pragma once

#include "audio/model/AudioManagerDelegate.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "platform/media/VQMPeerClient.h"
#include "sharing/model/AttachedDisplay.h"
#include "sharing/model/MainThreadObject.h"
#include "sharing/model/PCaptureProvider.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ApplicationWindow;
class CaptureApplication;
class ClientDataStream;
class DisplayList;
class ImageResponse;
class MouseUDPSocket;
class QSocketNotifier;
class QTimer;

namespace platform {
class SerialQueue;
namespace x11 {
class Connection;
}
}

// Signals of the screen-sharing service for the interface. Lives on the main thread and is
// emitted there.
class ScreenSharingNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A full stop ended the presentation: the chosen application windows are forgotten and the
    // stop-presenting and annotation windows close (receivers do their own step, in the order
    // they connected).
    void presentationStopped();
    // isActivelySharing, isAppSharing or the presented displays changed.
    void sharingStateChanged();
    // The annotation menu shows while a display is presented and hides after a full stop.
    void annotationMenuVisibilityRequested(bool visible);
    // A media presentation stopped while the advanced audio controls show: their audio sliders
    // take this value (0.0: the computer's output, 1.0: the room).
    void audioSliderValueRequested(double value);
};

// The presenter's sharing engine, one instance for the run: which hub displays the user presents
// to, which local display is captured, whether a presentation runs; the start of a display
// presentation, the partial and full stop, the take-over, the frame timer and the frame work with
// its flow control by echoed frame indexes, and the mouse channel.
//
// Threads: the main thread (interface actions, hub events, both timers, the mouse socket) and the
// sharing queue serialQ() ("com.zorvo.screensharing": the display and application starts, the
// frame work, the counter reset, the hand-over of the viewer stop). Flags and counters are
// atomics, the display lists lock, and the capture provider is handed out as a shared snapshot.
// Nothing on the sharing queue waits for the main thread: what the starts do to timers, sockets
// and windows is posted there, and a stop asked for on another thread is posted there whole.
class ScreenSharingService : public ClientDataStreamDelegate,
                             public VQMPeerClientDelegate,
                             public AudioManagerDelegate,
                             public std::enable_shared_from_this<ScreenSharingService> {
public:
    // Makes the media peer client of a new service; nothing: the media-stream path is not offered.
    using PeerClientFactory =
        std::function<std::shared_ptr<VQMPeerClient>(std::weak_ptr<VQMPeerClientDelegate> delegate)>;
    // Creates the capture provider of a display start, for the display's identifier.
    using CaptureProviderFactory = std::function<std::shared_ptr<PCaptureProvider>(qint64 displayID)>;
    // The pointer's position on the root window, in pixels; nothing when it cannot be read.
    using PointerSource = std::function<std::optional<QPoint>()>;
    // The root-window rectangle of the local display with this identifier, or of the main display
    // when none has it; nothing when there is no display at all.
    using DisplayAreaSource = std::function<std::optional<QRect>(qint64 displayID)>;
    // Creates the capture provider of application windows (for a presentation or a window list).
    using ApplicationCaptureFactory = std::function<std::shared_ptr<CaptureApplication>()>;
    // The absolute time in seconds.
    using Clock = std::function<double()>;
    // Asks the window manager to bring a window forward.
    using WindowActivator = std::function<void(qint64 window)>;

    static constexpr double refreshInterval = 0.2;
    static constexpr double refreshIntervalAnnotating = 1.0;
    static constexpr double mouseRefreshInterval = 0.025;

    // The single instance, created on first use (registered with the hub connection in use).
    static std::shared_ptr<ScreenSharingService> getInstance();
    // The single instance if there is one; never creates one.
    static std::shared_ptr<ScreenSharingService> currentInstance();
    static void destroy();
    // The sharing queue "com.zorvo.screensharing".
    static std::shared_ptr<platform::SerialQueue> serialQ();

    // Seams. The factory defaults to the display capture; the sources to the X11 pointer and monitors.
    static void setCaptureProviderFactory(CaptureProviderFactory factory);
    static void setPointerSource(PointerSource source);
    static void setDisplayAreaSource(DisplayAreaSource source);
    // Defaults: the X11 application capture, the system clock, _NET_ACTIVE_WINDOW on the main
    // thread's X connection. An empty function restores the default.
    static void setApplicationCaptureFactory(ApplicationCaptureFactory factory);
    static void setClock(Clock clock);
    static void setWindowActivator(WindowActivator activator);
    static std::shared_ptr<CaptureApplication> newApplicationCapture();
    static double absoluteTimeNow();
    // Brings the window forward (main thread).
    static void bringWindowToFront(qint64 window);
    // The peer client of services created from now on (default: the GStreamer one when its
    // elements are installed). An empty function restores the default.
    static void setPeerClientFactory(PeerClientFactory factory);
    // Periods of the frame and mouse timers started from now on (200 ms and 25 ms unless changed),
    // and of the mouse timer at rest (1 s).
    static void setTimerIntervals(std::chrono::milliseconds frame, std::chrono::milliseconds mouse,
                                  std::chrono::milliseconds restingMouse = std::chrono::milliseconds(1000));

    ScreenSharingService();
    ~ScreenSharingService() override;
    ScreenSharingService(const ScreenSharingService&) = delete;
    ScreenSharingService& operator=(const ScreenSharingService&) = delete;

    // Main thread only.
    ScreenSharingNotifier* notifier() const { return m_notifier.get(); }
    QList<std::shared_ptr<ImageResponse>> imageResponses;  // eight records, entry d for hub display d
    QList<std::shared_ptr<ApplicationWindow>> applicationWindows;
    double lastRefreshed = 0;  // absolute time in seconds of the last window enumeration
    QPointF lastMousePt;
    bool locked = false;

    // Safe from any thread.
    std::shared_ptr<PCaptureProvider> captureInstance() const;
    void setCaptureInstance(std::shared_ptr<PCaptureProvider> provider);
    std::shared_ptr<DisplayList> displaysSelectedForSharing() const { return m_displaysSelectedForSharing; }
    std::shared_ptr<DisplayList> displaysSelectedForExclusive() const { return m_displaysSelectedForExclusive; }

    std::atomic<qint64> screenshotWidth{0};
    std::atomic<qint64> screenshotHeight{0};
    std::atomic<qint64> displaySelectedForSharing{-1};
    std::atomic<qint64> displayPreSelectedForSharing{-1};
    std::atomic<qint64> mySentFrameIndex{0};
    std::atomic<qint64> mySentFrameIndexRolloverCount{0};
    std::atomic<qint64> myReceivedFrameIndex{0};
    std::atomic<qint64> myReceivedFrameIndexRolloverCount{0};
    std::atomic<qint64> originalDisplaySharedTo{-1};
    std::atomic<bool> isAppSharing{false};
    std::atomic<bool> isActivelySharing{false};
    std::atomic<bool> isWebRTCStreaming{false};
    std::atomic<double> currentRefreshInterval{refreshInterval};

    // Starts presenting the local display displaySelectedForSharing to hub display `display`
    // (0-7). Runs on the sharing queue: callers on the main thread use serialQ()->sync.
    void startDisplaySharing(bool takeover, quint8 display, bool exclusive);
    // Starts (takeover: restarts) presenting the confirmed application windows to hub display
    // `display` (0-7): captures the first, announces the size, runs the frame and mouse timers and
    // brings the first confirmed window that is still listed forward. An empty selection starts
    // nothing. Runs on the sharing queue, like the display start, so that no frame runs between
    // the new provider and its announcement: callers on the main thread use serialQ()->sync.
    void startApplicationSharing(bool takeover, quint8 display, bool exclusive);
    // The windows of other programs, rebuilt when the list is more than 5 seconds old (main thread).
    QList<std::shared_ptr<ApplicationWindow>> getApplicationWindows();
    // Stops presenting to hub display `display`, or to all of them. From another thread the whole
    // stop is posted to the main thread.
    void stopSharing(quint8 display, bool allDisplays);
    // Restarts the running presentation with hub display originalDisplayNum (0-7, the display
    // the presenter first chose) as the only exclusive one (main thread).
    void takeover(qint64 originalDisplayNum);
    // Queues the reset of the frame counters (and of the previous frame) on the sharing queue.
    void resetValues();
    // Stops the frame and mouse timers (main thread).
    void invalidateTimers();
    bool isFrameTimerActive() const;
    // The frame timer rests: the presented display's capture knew for a few frames that nothing
    // was drawn, and its report of the next drawing starts the timer again.
    bool isFrameTimerResting() const;
    bool isMouseTimerActive() const;
    // Where the X server reports the pointer's movements (XInput 2), the mouse timer rests while
    // a presented display's pointer stands still: it ticks slowly until the next movement.
    bool isMouseResting() const;
    // The displays of this computer, primary first.
    QList<AttachedDisplay> getAttachedDisplays() const;
    // Starts the mouse channel unless its timer runs (main thread).
    void startMouse();
    // Whether a display presentation goes as a media stream instead of tiles: the hub's stream
    // bit, "AVMode", the profile, a peer client and a display identifier of 32 bits.
    bool usesMediaStream() const;
    // The media peer client, made with the service; null when there is none.
    std::shared_ptr<VQMPeerClient> peerClient() const { return m_peerClient; }

    // The frame timer's action: queues one frame's work on the sharing queue.
    void sendScreenData();
    // Sends the frame-index echo for mySentFrameIndex and advances it.
    void sendViewerIndex();
    // Samples the pointer and sends its fractions when they changed.
    void mouseWorker();
    // Sends one mouse datagram with these fractions.
    void sendCursorLocation(QPointF location);
    MouseUDPSocket* mouseUDPSocket() const;

    // Hub events.
    void streamEchoViewerIndex(const QByteArray& payload) override;
    void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays) override;
    // The media path (ScreenSharingServiceMedia.cpp): the hub's answer and mute request, the peer
    // client's reports (main thread) and the audio manager's device restart.
    void streamSDPAnswer(const QString& sdp) override;
    void streamWebRTCMute(bool muted) override;
    void onSDPOffer(const std::optional<QString>& offer) override;
    void streamingStarted() override;
    void streamingStopped() override;
    void willRestartAce() override;
    void restartedAce(quint32 deviceID) override;
    bool implementsRestartedAce() const override { return true; }

private:
    void frameWork();
    // Announces the provider's new size (its capture found it): the viewer start with that size
    // and no exclusive display.
    void announceCapturedSize(PCaptureProvider& provider, const std::shared_ptr<ClientDataStream>& connection);
    // What a reply carrying an index answers: an awaited echo of this presentation, whose frame
    // the received counters then name (or it follows the reply for 255 and wraps them); an echo
    // an ended presentation still awaited; or nothing awaited.
    enum class EchoReply { taken, ofAnEndedPresentation, unawaited };
    EchoReply takeEchoReply(qint64 returned);
    void forgetAwaitedEcho(quint64 numbering, qint64 index);
    // The index a new presentation's frames start from (the echo lock held): 0, unless an echo an
    // ended presentation still awaits carries one its frames would send before a reply.
    qint64 firstFrameIndexLocked() const;
    // The media path's part of the creation (peer client, audio manager), of a display start
    // (sharing queue) and of a stop (main thread).
    void attachMediaPath();
    void startMediaStream(bool takeover);
    void stopMediaStream();
    // The running media presentation's number; none once it was stopped.
    std::optional<quint64> currentMediaSession();
    // The capture provider and the root-window area of a local display, as the display start uses them.
    static std::shared_ptr<PCaptureProvider> newCaptureProvider(qint64 displayID);
    static std::optional<QRect> displayAreaOf(qint64 displayID);
    // Sends the viewer stop behind every frame of the presentation (full stop, main thread).
    void sendViewerStopAfterFrames(const std::shared_ptr<ClientDataStream>& connection);
    // Registers with the hub connection in use unless it lists the service already.
    void registerWithConnection();
    // Adds the display to the presented ones and settles the exclusive ones.
    void updateDisplayLists(quint8 display, bool exclusive);
    // (Re)starts the repeating frame timer (main thread).
    void startFrameTimer();
    // Posts the start of the frame timer (when `frames`) and of the mouse channel, and brings the
    // window `front` forward (unless 0), to the main thread: unless a stop or another start has
    // come first there, or the provider has ended its presentation.
    void startTimersOf(const std::shared_ptr<PCaptureProvider>& provider, bool frames, qint64 front);
    // The pointer as fractions of the presented area; nothing when there is none.
    std::optional<QPointF> pointerFraction() const;
    // The mouse timer's tick: samples the pointer, and lets the timer rest once the pointer has
    // stood still for a few ticks.
    void mouseTick();
    // mouseWorker's sample: whether it sent one.
    bool samplePointer();
    // Follows the pointer's movements through the X server while the timer rests, where it can.
    void watchPointerMotion();
    // The X server sent something while the timer rested: a movement starts the timer again.
    void pointerActivity();
    // Samples at once and lets the timer tick at its full rate.
    void wakeMouse();
    // Stops the frame timer until `descriptor` (the resting provider's notice) turns readable.
    void restFrameTimer(const std::weak_ptr<PCaptureProvider>& resting, int descriptor);
    // Drawing was reported while the frame timer rested: a frame now, and the timer again.
    void wakeFrameTimer();
    void notifyStateChanged();

    MainThreadObject<ScreenSharingNotifier> m_notifier;

    mutable std::mutex m_mutex;  // guards the provider
    std::shared_ptr<PCaptureProvider> m_captureInstance;
    std::shared_ptr<DisplayList> m_displaysSelectedForSharing;
    std::shared_ptr<DisplayList> m_displaysSelectedForExclusive;

    // Main thread only.
    MainThreadObject<QTimer> m_screenRefreshTimer;
    MainThreadObject<QTimer> m_mouseRefreshTimer;
    std::unique_ptr<MouseUDPSocket> m_mouseUDPSocket;
    bool m_mouseRunning = false;
    bool m_mouseResting = false;
    // The X connection that reports the pointer's movements while the mouse timer rests, and the
    // notice of its socket (enabled only while the timer rests).
    platform::x11::Connection* m_pointerConnection = nullptr;
    MainThreadObject<QSocketNotifier> m_pointerNotifier;
    int m_stillTicks = 0;
    bool m_frameResting = false;
    MainThreadObject<QSocketNotifier> m_drawingNotifier;
    // The sharing queue's count of frames in a row with nothing drawn.
    int m_stillFrames = 0;

    // Frame-index echoes sent and not yet answered, oldest first, each with the counting of frames
    // (the presentation) it belongs to, raised by every counter reset, the sent rollover count of
    // its frame and the connection it went through. The hub answers them in the order it reads
    // them: a reply is taken for the oldest awaited echo of its index, and only the current
    // presentation's replies move the flow control; an ended presentation's late replies are
    // known by the echoes it left. The reset forgets the echoes of a connection no longer in use
    // (no reply can come). The lock also keeps a reply's update of the received counters whole
    // against the reset.
    struct AwaitedEcho {
        quint64 numbering = 0;
        qint64 index = 0;
        qint64 rollover = 0;
        std::weak_ptr<ClientDataStream> connection;
    };
    std::mutex m_echoMutex;
    std::deque<AwaitedEcho> m_awaitedEchoes;
    std::atomic<quint64> m_frameNumbering{0};

    // Set before the service is published; never changed.
    std::shared_ptr<VQMPeerClient> m_peerClient;
    // A media presentation was started and not yet stopped (its stream may still be negotiating),
    // and the count of media starts, which tells an offer's own presentation from a later one.
    // The lock keeps a stop and the hand-over of an offer to the connection whole against each
    // other: an offer goes out with its own viewer start, before the stop, or not at all.
    std::mutex m_mediaMutex;
    bool m_mediaSessionActive = false;
    quint64 m_mediaSession = 0;
    // What goes with the media presentation and ends with it: the offer its viewer start carried
    // (a take-over sends it again), and the exclusive displays of a take-over that came while the
    // offer was still awaited (the offer's viewer start carries them).
    std::optional<QString> m_mediaOffer;
    std::optional<qint64> m_takeOverExclusiveMask;
};
