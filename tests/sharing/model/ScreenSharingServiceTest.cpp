// The screen-sharing service against a TLS test hub on loopback, with a display capture whose
// pictures the test scripts: announcements, frames and their flow control by echoed indexes, the
// stops, the take-over, and the mouse datagrams to a UDP receiver.
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "sharing/PresenterSession.h"
#include "sharing/apps/ScriptedWindows.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ImageTile.h"
#include "sharing/model/MouseUDPSocket.h"
#include "sharing/model/ScreenSharingService.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>

using namespace std::chrono_literals;
using namespace sharingtest;

namespace {

const QString kLagLine = QStringLiteral(
    "[Info] ScreenSharingService: Not sending new frame due to slow/no response from server. Check your network connection");

QString text(const HubFrame& frame)
{
    return QString::fromUtf8(frame.payload);
}

class ScreenSharingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -1, false, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);

        ASSERT_TRUE(mouseReceiver.bind(QHostAddress::LocalHost, 0));
        session.open(mouseReceiver.localPort());
        if (HasFatalFailure()) {
            return;
        }
        // The timers never fire by themselves here: each frame and each mouse sample is driven.
        ScreenSharingService::setTimerIntervals(1h, 1h);
        ScreenSharingService::setCaptureProviderFactory([this](qint64 displayID) {
            auto provider = std::make_shared<CaptureDisplay>([this](qint64) { return picture(); });
            provider->ID = displayID;
            provider->setBackingScaleFactor(1.0);
            return provider;
        });
        ScreenSharingService::destroy();
        service = ScreenSharingService::getInstance();
        hub().clearReceived();
    }

    void TearDown() override
    {
        if (service) {
            service->invalidateTimers();
        }
        ScreenSharingService::serialQ()->sync([] {});
        ScreenSharingService::destroy();
        service.reset();
        ScreenSharingService::setCaptureProviderFactory({});
        ScreenSharingService::setApplicationCaptureFactory({});
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
        ScreenSharingService::setPointerSource({});
        ScreenSharingService::setDisplayAreaSource({});
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        DisplayManager::destroy();
        session.close();
        testsupport::waitUntil([] { return false; }, 20ms);
        Message::unregisterConsumer(log.get());
    }

    testsupport::TestHub& hub() { return session.hub; }

    // The captured picture: the scene's size and colour (300 x 200, dark cyan unless set), with a
    // mark that moves every time `touch` is called, or, for a scene that changes all over, noise
    // around the colour that is new at every touch. While the gate is closed, a capture waits
    // inside it.
    QImage picture()
    {
        std::unique_lock lock(m_pictureMutex);
        m_capturing = true;
        m_gateChanged.notify_all();
        m_gateChanged.wait(lock, [&] { return m_gateOpen; });
        m_capturing = false;
        if (!m_noise.isEmpty()) {
            return m_noise[m_generation % m_noise.size()];
        }
        QImage image(m_sceneSize, QImage::Format_RGB32);
        image.fill(m_sceneColour);
        image.setPixel(m_generation % m_sceneSize.width(), m_sceneSize.height() / 2, qRgb(255, 255, 0));
        return image;
    }
    void setScene(QSize size, QColor colour, bool changingAllOver = false)
    {
        QList<QImage> noise;
        for (int variant = 0; changingAllOver && variant < 3; ++variant) {
            noise.append(noisePicture(size, colour, variant));
        }
        std::lock_guard lock(m_pictureMutex);
        m_sceneSize = size;
        m_sceneColour = colour;
        m_noise = noise;
    }
    static QImage noisePicture(QSize size, QColor colour, int seed)
    {
        // Each channel within 64 of the colour's (whose channels lie in 64..191): pictures that
        // compress poorly, as a busy screen's do.
        QImage image(size, QImage::Format_RGB32);
        auto* pixels = reinterpret_cast<quint32*>(image.bits());
        const qsizetype count = qsizetype(size.width()) * size.height();
        QRandomGenerator(static_cast<quint32>(seed + 1)).fillRange(pixels, count);
        const quint32 low = colour.rgb() - 0x404040u;
        for (qsizetype i = 0; i < count; ++i) {
            pixels[i] = 0xff000000u | (low + ((pixels[i] >> 1) & 0x7f7f7fu));
        }
        return image;
    }
    void touch()
    {
        std::lock_guard lock(m_pictureMutex);
        ++m_generation;
    }
    void closeGate()
    {
        std::lock_guard lock(m_pictureMutex);
        m_gateOpen = false;
    }
    // Waits until a capture is held at the closed gate.
    bool captureHeld()
    {
        std::unique_lock lock(m_pictureMutex);
        return m_gateChanged.wait_for(lock, 30s, [&] { return m_capturing; });
    }
    void openGate()
    {
        std::lock_guard lock(m_pictureMutex);
        m_gateOpen = true;
        m_gateChanged.notify_all();
    }

    void start(quint8 display, bool exclusive = false)
    {
        ScreenSharingService::serialQ()->sync([&] { service->startDisplaySharing(false, display, exclusive); });
        QCoreApplication::processEvents();  // the timers are posted to this thread
    }

    // One tick of the frame timer, after the picture changed (or not); waits for the frame work.
    void tick(bool changed = true)
    {
        if (changed) {
            touch();
        }
        service->sendScreenData();
        ScreenSharingService::serialQ()->sync([] {});
    }

    // The echo frames the hub has received, as the indexes they carry.
    QList<qint64> echoedIndexes() const
    {
        QList<qint64> indexes;
        for (const HubFrame& frame : session.framesOf(kEchoIndex)) {
            indexes.append(qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(frame.payload.constData() + 17)));
        }
        return indexes;
    }

    void reply(qint64 index)
    {
        const auto before = service->myReceivedFrameIndex.load() + 1000 * service->myReceivedFrameIndexRolloverCount;
        hub().send(HubFrame{kEchoIndex, PresenterSession::echoReply(index)});
        testsupport::waitUntil([&] {
            return service->myReceivedFrameIndex.load() + 1000 * service->myReceivedFrameIndexRolloverCount != before;
        }, 2s);
    }

    // Presents the window of a scripted program (400 x 240, dark green) to hub display 0 (or
    // starts to, when the window is gone); the program's windows are `windows`.
    void presentApplication(quint8 display = 0, bool windowOpen = true)
    {
        windows = editorWindow();
        if (!windowOpen) {
            windows->setWindows({});
        }
        ScreenSharingService::setApplicationCaptureFactory(capturesOf(windows));
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({2});
        ScreenSharingService::serialQ()->sync([&] { service->startApplicationSharing(false, display, false); });
        QCoreApplication::processEvents();
    }

    PresenterSession session;
    QUdpSocket mouseReceiver;
    std::shared_ptr<ScreenSharingService> service;
    std::shared_ptr<ScriptedWindows> windows;
    std::shared_ptr<testsupport::RecordingConsumer> log;

private:
    std::mutex m_pictureMutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
    bool m_capturing = false;
    int m_generation = 0;
    QSize m_sceneSize{300, 200};
    QColor m_sceneColour{Qt::darkCyan};
    QList<QImage> m_noise;
};

TEST_F(ScreenSharingServiceTest, FirstFrameReannouncesAndSendsTheWholePicture)
{
    start(0);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[0])
                    .contains("<MonitorBitmask>1</MonitorBitmask><Width>300</Width><Height>200</Height>"
                              "<ExclusiveMask>0</ExclusiveMask>"));
    EXPECT_TRUE(service->isActivelySharing);
    EXPECT_TRUE(service->isFrameTimerActive());

    tick(false);
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 1));
    EXPECT_TRUE(log->contains(QStringLiteral("[Pointless] ScreenSharingService: Resolution Changed")));
    // Announced again with the capture size and no exclusive display, then the picture, then its echo.
    const QList<quint32> ids = hub().receivedCommandIDs();
    EXPECT_EQ(ids, (QList<quint32>{kViewerStart, kViewerStart, kViewerData, kEchoIndex}));
    const QList<SentTile> tiles = viewerDataTiles(session.framesOf(kViewerData)[0].payload);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].decoded().size(), QSize(300, 200));
    EXPECT_EQ(tiles[0].x, 0);
    EXPECT_EQ(tiles[0].y, 0);

    // Nothing changed: no frame, no echo, the index stays.
    hub().clearReceived();
    tick(false);
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(hub().receivedCommandIDs(), QList<quint32>{kLock});
    EXPECT_EQ(service->mySentFrameIndex, 1);
}

TEST_F(ScreenSharingServiceTest, FramesWaitForTheHubsEchoes)
{
    start(0);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(echoedIndexes(), (QList<qint64>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(session.framesOf(kViewerData).size(), 6);
    EXPECT_TRUE(log->lines().contains(kLagLine));
    // Each echo: a request of kind 1 with bytes 1-15 of the own ID and the index.
    const QByteArray echo = session.framesOf(kEchoIndex)[3].payload;
    ASSERT_EQ(echo.size(), 25);
    EXPECT_EQ(echo.left(2), QByteArray::fromHex("0001"));
    EXPECT_EQ(echo.mid(2, 15), StreamHelperFunctions::guidBytes(kMe).mid(1, 15));
    EXPECT_EQ(echo.mid(17), QByteArray::fromHex("0300000000000000"));

    // The reply for 1 lets one frame go (tx - rx = 5), the next waits again (6).
    reply(1);
    EXPECT_EQ(service->myReceivedFrameIndex, 1);
    tick();
    tick();
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(echoedIndexes().last(), 6);
    EXPECT_EQ(session.framesOf(kEchoIndex).size(), 7);
}

TEST_F(ScreenSharingServiceTest, IndexesWrapAfter255)
{
    start(0);
    ScreenSharingService::serialQ()->sync([&] {
        service->mySentFrameIndex = 255;
        service->sendViewerIndex();
    });
    EXPECT_EQ(service->mySentFrameIndex, 0);
    EXPECT_EQ(service->mySentFrameIndexRolloverCount, 1);
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 1));
    EXPECT_EQ(echoedIndexes(), QList<qint64>{255});

    // Replies for 255, then 0: the received position wraps once.
    reply(255);
    reply(0);
    EXPECT_EQ(service->myReceivedFrameIndex, 0);
    EXPECT_EQ(service->myReceivedFrameIndexRolloverCount, 1);

    // Replies that are not the own frame index change nothing.
    const QByteArray good = PresenterSession::echoReply(7);
    QByteArray otherUser = good;
    otherUser[5] = char(otherUser[5] ^ 0x55);
    for (const QByteArray& payload : {PresenterSession::echoReply(7, 2), otherUser, good.left(17)}) {
        hub().send(HubFrame{kEchoIndex, payload});
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return log->lines().filter(QStringLiteral("that is not an own frame index dropped")).size() == 2 &&
               log->contains(QStringLiteral("echo of 17 bytes is too short"));
    }));
    EXPECT_EQ(service->myReceivedFrameIndex, 0);
}

TEST_F(ScreenSharingServiceTest, PartialAndFullStops)
{
    start(0);
    start(1, true);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 2));
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[1]).contains("<MonitorBitmask>3</MonitorBitmask>"));
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[1]).contains("<ExclusiveMask>2</ExclusiveMask>"));
    const MouseUDPSocket* firstSocket = service->mouseUDPSocket();
    ASSERT_NE(firstSocket, nullptr);

    // One of two displays: announced again without it, timers and mouse socket renewed.
    service->stopSharing(1, false);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 3));
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[2])
                    .contains("<MonitorBitmask>1</MonitorBitmask><Width>300</Width><Height>200</Height>"
                              "<ExclusiveMask>0</ExclusiveMask>"));
    EXPECT_TRUE(log->contains(QStringLiteral("[Debug] ScreenSharingService: Stopping sharing display: 2")));
    EXPECT_TRUE(session.framesOf(kViewerStop).isEmpty());
    EXPECT_TRUE(service->isActivelySharing);
    EXPECT_TRUE(service->isFrameTimerActive());
    EXPECT_TRUE(service->isMouseTimerActive());
    EXPECT_NE(service->mouseUDPSocket(), firstSocket);

    // The last one, all displays false: the full stop.
    QSignalSpy stopped(service->notifier(), &ScreenSharingNotifier::presentationStopped);
    service->stopSharing(0, false);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    EXPECT_TRUE(log->contains(QStringLiteral(
        "[Debug] ScreenSharingService: Stopping all sharing because allDisplays: false or displaysSelectedForSharing.getCount(): 0")));
    EXPECT_TRUE(session.framesOf(kViewerStop)[0].payload.isEmpty());
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_FALSE(service->isFrameTimerActive());
    EXPECT_FALSE(service->isMouseTimerActive());
    EXPECT_EQ(stopped.size(), 1);

    // A full stop while idle still tells the hub; so does its own stop request, whatever the mask.
    service->stopSharing(0, true);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 2));
    start(0);
    hub().send(HubFrame{kRequestStop, "<?xml version=\"1.0\"?><QNCViewerRequestStop><StopMask>64</StopMask></QNCViewerRequestStop>"});
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 3));
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_EQ(service->displaysSelectedForSharing()->getMask(), 0);
}

// Nothing of a presentation reaches the hub after its viewer stop, whenever the stop comes in a
// frame: while the frame takes its picture, as it goes on from there, or once it has handed its
// tiles and echo to the connection (which the main thread has not yet placed). Again and again.
// Each stop leaves through the connection's viewer-stop sender, which names itself in the log.
TEST_F(ScreenSharingServiceTest, NothingOfAPresentationFollowsItsStop)
{
    Message::setSTACKTRACE(true);
    const auto senderLines = [&] {
        return log->lines().filter(QStringLiteral("[StackTrace] ClientDataStream.sendViewerStop()")).size();
    };
    enum class Moment { WhileCapturing, AsTheFrameGoesOn, AfterTheFrameHandedItsTilesOver };
    int stops = 0;
    for (const Moment moment : {Moment::WhileCapturing, Moment::AsTheFrameGoesOn, Moment::AfterTheFrameHandedItsTilesOver}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(testing::Message() << "moment " << int(moment) << ", round " << round);
            start(0);
            tick();
            ASSERT_TRUE(session.flush());
            const qsizetype before = hub().receivedFrames().size();
            closeGate();
            touch();
            service->sendScreenData();
            ASSERT_TRUE(captureHeld());
            if (moment == Moment::WhileCapturing) {
                service->stopSharing(0, true);
                openGate();
            } else {
                openGate();
                if (moment == Moment::AfterTheFrameHandedItsTilesOver) {
                    ScreenSharingService::serialQ()->sync([] {});
                }
                service->stopSharing(0, true);
            }
            // Everything of the round has arrived: the stop is its last frame, behind the picture
            // and echo of a frame that had handed them over.
            ASSERT_TRUE(session.waitForFramesOf(kViewerStop, ++stops));
            ASSERT_TRUE(session.flush());
            EXPECT_EQ(senderLines(), stops);
            QList<quint32> ids;
            for (const HubFrame& frame : hub().receivedFrames().mid(before)) {
                ids.append(frame.commandID);
            }
            const QList<quint32> stopOnly{kViewerStop, kLock};
            const QList<quint32> frameThenStop{kViewerData, kEchoIndex, kViewerStop, kLock};
            switch (moment) {
            case Moment::WhileCapturing:
                EXPECT_EQ(ids, stopOnly);
                break;
            case Moment::AsTheFrameGoesOn:
                EXPECT_TRUE(ids == stopOnly || ids == frameThenStop) << ::testing::PrintToString(ids);
                break;
            case Moment::AfterTheFrameHandedItsTilesOver:
                EXPECT_EQ(ids, frameThenStop);
                break;
            }
        }
    }
}

// A display whose drawing reports the test gives: a frame reads its picture only after a
// report, and the report's descriptor (a pipe) turns readable only when the test writes to it.
class ReportedDisplay : public CaptureProvider {
public:
    ReportedDisplay()
    {
        if (::pipe2(m_notice, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_notice[0] = m_notice[1] = -1;
        }
        m_picture.fill(Qt::darkCyan);
    }
    ~ReportedDisplay() override
    {
        ::close(m_notice[0]);
        ::close(m_notice[1]);
    }
    QImage captureImage() override { return scaleCapturedImage(m_picture); }
    QList<std::shared_ptr<ImageTile>> captureChangedTiles() override
    {
        // The frame takes every report, those on the descriptor too.
        char notice[16];
        while (::read(m_notice[0], notice, sizeof notice) > 0) {
        }
        m_nothingDrawn = !reported.exchange(false);
        if (m_nothingDrawn) {
            return {};
        }
        m_picture.setPixel(++m_drawings % 300, 100, qRgb(255, 255, 0));
        return CaptureProvider::captureChangedTiles(captureImage());
    }
    bool sawNothingDrawn() const override { return m_nothingDrawn; }
    int drawingNoticeDescriptor() const override { return m_notice[0]; }
    bool drawingReported() override { return reported; }

    // A report waits: on the descriptor, or (false) where a frame already read it off.
    void report(bool onTheDescriptor)
    {
        reported = true;
        if (onTheDescriptor) {
            ASSERT_EQ(::write(m_notice[1], "d", 1), 1);
        }
    }
    std::atomic<bool> reported{false};

private:
    int m_notice[2] = {-1, -1};
    QImage m_picture{300, 200, QImage::Format_RGB32};
    bool m_nothingDrawn = false;
    int m_drawings = 0;
};

// A still display lets the frame timer rest until drawing is reported. A report that a frame
// read off the descriptor just before the rest began (the frame queued after the one that chose
// to rest) wakes the timer all the same: otherwise the display would never be read again.
TEST_F(ScreenSharingServiceTest, AStillDisplayRestsUntilDrawingEvenWhenTheReportCameJustBefore)
{
    const auto display = std::make_shared<ReportedDisplay>();
    ScreenSharingService::setCaptureProviderFactory([display](qint64) { return display; });
    start(0);
    ASSERT_TRUE(service->isFrameTimerActive());
    for (const bool onTheDescriptor : {true, false}) {
        SCOPED_TRACE(onTheDescriptor ? "on the descriptor" : "already read off it");
        // Still frames, until one chooses to rest; the rest is posted to this thread.
        for (int frame = 0; frame < 5; ++frame) {
            tick(false);
        }
        ASSERT_FALSE(service->isFrameTimerResting());
        const int pictures = session.framesOf(kViewerData).size();
        display->report(onTheDescriptor);
        // Woken: a frame reads the drawing and the hub receives it.
        ASSERT_TRUE(session.waitForFramesOf(kViewerData, pictures + 1));
        EXPECT_FALSE(service->isFrameTimerResting());
    }
}

TEST_F(ScreenSharingServiceTest, TakeOverClaimsTheFirstChosenDisplayOnce)
{
    start(0);
    start(1);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 2));
    hub().clearReceived();
    service->takeover(1);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[0])
                    .contains("<MonitorBitmask>3</MonitorBitmask><Width>300</Width><Height>200</Height>"
                              "<ExclusiveMask>2</ExclusiveMask>"));
    EXPECT_EQ(service->displaysSelectedForSharing()->getMask(), 3);
    EXPECT_EQ(service->displaysSelectedForExclusive()->getMask(), 0);

    // Without a first-chosen display there is nothing to take.
    service->takeover(-1);
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.framesOf(kViewerStart).size(), 1);
    EXPECT_TRUE(log->contains(QStringLiteral("[Warn] ScreenSharingService: Take-over without a first-chosen display (-1)")));
}

TEST_F(ScreenSharingServiceTest, ExclusiveListDropsDisplaysOthersPresentTo)
{
    start(3, true);
    EXPECT_EQ(service->displaysSelectedForExclusive()->getMask(), 8);

    auto other = std::make_shared<ConnectedUser>(QStringLiteral("other"), QString(), QStringLiteral("Other"), QByteArray(), false);
    auto mask = std::make_shared<DisplayList>();
    mask->initializeListFromMaskInt(8);
    other->setMonitorMask(mask);
    DisplayManager::getInstance()->privateConnectedUsersEvent({other});
    ASSERT_EQ(DisplayManager::getInstance()->usersPerDisplay()[3], 1);

    start(2, false);
    EXPECT_EQ(service->displaysSelectedForExclusive()->getMask(), 0);
    start(3, true);
    EXPECT_EQ(service->displaysSelectedForExclusive()->getMask(), 8);
}

// Echoes the old connection left unanswered (all six the next frames would carry) await no reply
// on the new one.
TEST_F(ScreenSharingServiceTest, FramesPaceOnTheEchoesOfANewConnection)
{
    start(0);
    for (int k = 0; k < 6; ++k) {
        tick();
    }
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 6));
    service->stopSharing(0, true);
    session.reconnect();
    ASSERT_FALSE(HasFatalFailure());
    hub().clearReceived();

    start(0);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 6));
    reply(2);
    EXPECT_EQ(service->myReceivedFrameIndex, 2);
    tick();
    tick();
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 8));
    EXPECT_EQ(echoedIndexes().last(), 7);
}

// A frame whose own capture finds a new size (the presented window grew after the frame looked
// for a change of size) announces that size before its tiles: no tile reaches the hub outside
// the picture last announced.
TEST_F(ScreenSharingServiceTest, ASizeTheFramesCaptureFindsIsAnnouncedBeforeItsTiles)
{
    setScene(QSize(640, 360), Qt::darkCyan);
    start(0);
    tick();
    ASSERT_TRUE(session.flush());
    hub().clearReceived();

    setScene(QSize(800, 600), Qt::darkCyan);
    tick();
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(hub().receivedCommandIDs(), (QList<quint32>{kViewerStart, kViewerData, kEchoIndex, kLock}));
    ASSERT_EQ(session.framesOf(kViewerStart).size(), 1);
    EXPECT_TRUE(text(session.framesOf(kViewerStart)[0])
                    .contains("<MonitorBitmask>1</MonitorBitmask><Width>800</Width><Height>600</Height>"
                              "<ExclusiveMask>0</ExclusiveMask>"));
    const QList<SentTile> tiles = viewerDataTiles(session.framesOf(kViewerData)[0].payload);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].decoded().size(), QSize(800, 600));

    // Announced once: the next frame sends its change alone.
    hub().clearReceived();
    tick();
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(hub().receivedCommandIDs(), (QList<quint32>{kViewerData, kEchoIndex, kLock}));
}

// The hub answers the echoes of an ended presentation late (it was not reading): before the next
// presentation has sent echoes of its own, or after its first ones. Those replies do not move its
// flow control; its own do.
TEST_F(ScreenSharingServiceTest, RepliesToAnEndedPresentationsEchoesDoNotPaceTheNext)
{
    for (const bool afterItsOwnEchoes : {false, true}) {
        SCOPED_TRACE(afterItsOwnEchoes ? "late replies after the next presentation's echoes" : "late replies before them");
        hub().clearReceived();
        start(0);
        for (int k = 0; k < 3; ++k) {
            tick();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.indexEchoes().size() == 3; }));
        service->stopSharing(0, true);
        start(0);
        ScreenSharingService::serialQ()->sync([] {});  // the counters are reset
        const qint64 first = service->mySentFrameIndex;
        const auto lateReplies = [&] {
            for (const qint64 index : {0, 1, 2}) {
                hub().send(HubFrame{kEchoIndex, PresenterSession::echoReply(index)});
            }
            ASSERT_TRUE(session.roundTrip());
            EXPECT_EQ(service->myReceivedFrameIndex, first);
        };
        if (!afterItsOwnEchoes) {
            lateReplies();
        }
        for (int k = 0; k < 6; ++k) {
            tick();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.indexEchoes().size() == 9; }));  // 3, then 6
        if (afterItsOwnEchoes) {
            lateReplies();
        }
        tick();
        ASSERT_TRUE(session.flush());
        ASSERT_EQ(session.indexEchoes().size(), 9);  // the next waits for the hub

        // Its own reply (to its second frame) lets one more frame go.
        reply(first + 1);
        EXPECT_EQ(service->myReceivedFrameIndex, first + 1);
        tick();
        tick();
        ASSERT_TRUE(session.flush());
        EXPECT_EQ(session.indexEchoes().size(), 10);
        reply(first + 6);  // nothing is left awaited for the next round
        service->stopSharing(0, true);
        ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 2));
    }
}

// Each presentation's pacing starts clean: echoes the hub left unanswered in one presentation (it
// read them and answered nothing) are not waited for in the next ones, whose own replies pace them.
TEST_F(ScreenSharingServiceTest, EchoesLeftUnansweredDoNotStallTheNextPresentations)
{
    start(0);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return session.indexEchoes().size() == 6; }));
    ASSERT_TRUE(log->lines().contains(kLagLine));
    service->stopSharing(0, true);

    // From now on the hub answers every echo as it reads it.
    session.answerEchoes();
    for (int presentation = 2; presentation <= 3; ++presentation) {
        SCOPED_TRACE(presentation);
        start(0);
        const qsizetype before = session.indexEchoes().size();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            tick();
            return session.indexEchoes().size() - before >= 12;
        })) << session.indexEchoes().size() - before << " frames of presentation " << presentation;
        service->stopSharing(0, true);
    }
}

// A reply that answers no echo the presentation awaits (one the hub owed an ended presentation,
// arriving just after the counters were reset, or one the hub made up) does not put the count
// ahead of the frames sent: with 255 and then another index taken, the next frames would run 256
// ahead of the hub. Nor does a reply that races the reset: each round resets while a wrapping
// reply arrives, and the count is never found ahead of what was sent.
TEST_F(ScreenSharingServiceTest, RepliesNoFrameAwaitsDoNotPutTheCountAhead)
{
    start(0);
    tick();
    ASSERT_TRUE(session.waitForFramesOf(kEchoIndex, 1));
    service->stopSharing(0, true);
    start(0);
    ScreenSharingService::serialQ()->sync([] {});  // the counters are reset
    const qint64 first = service->mySentFrameIndex;
    for (const qint64 index : {255, 7, 0}) {
        hub().send(HubFrame{kEchoIndex, PresenterSession::echoReply(index)});
    }
    ASSERT_TRUE(session.roundTrip());
    EXPECT_EQ(service->myReceivedFrameIndex, first);
    EXPECT_EQ(service->myReceivedFrameIndexRolloverCount, 0);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.indexEchoes().size(), 1 + 6);
    EXPECT_TRUE(log->contains(QStringLiteral("Echo reply for frame 255, which no frame awaits, ignored")));

    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // The hub has answered 255: the next reply wraps the count, and it races the reset.
        ScreenSharingService::serialQ()->sync([&] {
            service->mySentFrameIndex = 255;
            service->sendViewerIndex();
            service->sendViewerIndex();
        });
        reply(255);
        ASSERT_EQ(service->myReceivedFrameIndex, 255);
        hub().send(HubFrame{kEchoIndex, PresenterSession::echoReply(0)});
        service->resetValues();
        ASSERT_TRUE(session.roundTrip());
        ScreenSharingService::serialQ()->sync([] {});
        const qint64 tx = service->mySentFrameIndexRolloverCount * 256 + service->mySentFrameIndex;
        const qint64 rx = service->myReceivedFrameIndexRolloverCount * 256 + service->myReceivedFrameIndex;
        ASSERT_LE(rx, tx);
    }
}

// ---------------------------------------------------------------------------------------------
// Presentations reach the hub in the order the user gave them, whatever waits to go

// A large screen that changes all over is presented to a hub that has stopped reading, until the
// client's send path is full and six frames wait for the hub's echoes. The presentation stops
// and a new one starts, on the same display or on the other one. Once the hub reads again it
// reads the first presentation's start and pictures, its stop, then the second's start and
// pictures, which go on past six frames as the hub answers their echoes.
struct NextDisplay {
    const char* title;
    quint8 display;
    const char* mask;
};

void PrintTo(const NextDisplay& next, std::ostream* out)
{
    *out << next.title;
}

class PresentingAgain : public ScreenSharingServiceTest, public ::testing::WithParamInterface<NextDisplay> {};

TEST_P(PresentingAgain, AfterAStopWhileTheSendPathIsFull)
{
    const QColor first(180, 70, 70);
    const QColor next(70, 80, 180);
    session.answerEchoes();
    hub().setReadingPaused(true);
    setScene(QSize(2400, 1500), first, true);
    start(0);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    ASSERT_TRUE(log->lines().contains(kLagLine));
    // Full: the sockets hold what they take, and more than a whole picture waits in the connection.
    const qint64 pictureBytes = ImageTile(noisePicture(QSize(2400, 1500), first, 0), 0, 0).jpegData(80).value_or(QByteArray()).size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return session.cds->getOutputDataLength() > pictureBytes; }))
        << session.cds->getOutputDataLength() << " bytes wait, a picture is " << pictureBytes;

    service->stopSharing(0, false);  // the stop of display 1's panel: nothing else is presented
    setScene(QSize(2432, 1500), next, true);
    start(GetParam().display);
    for (int k = 0; k < 7; ++k) {
        tick();
    }
    hub().setReadingPaused(false);
    const auto nextEchoes = [&] {
        QList<qint64> indexes;
        bool stopped = false;
        for (const HubFrame& frame : hub().receivedFrames()) {
            stopped = stopped || frame.commandID == kViewerStop;
            if (stopped && frame.commandID == kEchoIndex && frame.payload.size() == 25 && frame.payload[0] == 0) {
                indexes.append(static_cast<quint8>(frame.payload[17]));
            }
        }
        return indexes;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        tick();
        return nextEchoes().size() >= 9;
    }, 60s)) << nextEchoes().size() << " frames of the second presentation";
    ASSERT_TRUE(session.flush());

    EXPECT_EQ(session.transcript({{"<Width>2400<", QLatin1Char('A')}, {"<Width>2432<", QLatin1Char('B')}},
                                 {{first, QLatin1Char('a')}, {next, QLatin1Char('b')}}),
              QStringLiteral("Aa|Bb"));
    for (const HubFrame& frame : session.framesOf(kViewerStart)) {
        if (text(frame).contains("<Width>2432<")) {
            EXPECT_TRUE(text(frame).contains(GetParam().mask)) << text(frame).toStdString();
        }
    }
    // One frame after the other, from where no reply could be taken for an echo of both.
    const QList<qint64> indexes = nextEchoes();
    for (int k = 0; k < indexes.size(); ++k) {
        EXPECT_EQ(indexes[k], (indexes[0] + k) % 256);
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, PresentingAgain,
                         ::testing::Values(NextDisplay{"SameDisplay", 0, "<MonitorBitmask>1<"},
                                           NextDisplay{"OtherDisplay", 1, "<MonitorBitmask>2<"}),
                         [](const auto& info) { return std::string(info.param.title); });

// Every way of starting while an earlier presentation's frames wait behind a full send path: the
// hub reads the earlier start and pictures, its stop where there is one, then the new start and
// its pictures ("A" the earlier presentation's start, "a" its pictures, "|" the stop, "B" and
// "b" the new one's; a stop drops the earlier pictures that still wait).
enum class NextStart { OtherDisplayAfterAStop, TakeOver, ApplicationAfterAStop, ApplicationWhilePresenting };

struct StartCase {
    const char* title;
    NextStart start;
    const char* transcript;
};

void PrintTo(const StartCase& start, std::ostream* out)
{
    *out << start.title;
}

class StartKinds : public ScreenSharingServiceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartKinds, FollowWhatWasSentBefore)
{
    ASSERT_TRUE(session.fillSendPath());
    start(0);
    tick();
    tick();
    setScene(QSize(320, 240), Qt::darkMagenta);
    switch (GetParam().start) {
    case NextStart::OtherDisplayAfterAStop:
        service->stopSharing(0, false);
        start(1);
        break;
    case NextStart::TakeOver:
        service->takeover(0);
        break;
    case NextStart::ApplicationAfterAStop:
        service->stopSharing(0, true);
        presentApplication();
        break;
    case NextStart::ApplicationWhilePresenting:
        presentApplication();
        break;
    }
    tick();
    tick();
    hub().setReadingPaused(false);
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.transcript({{"<Width>300<", QLatin1Char('A')}, {"<Width>320<", QLatin1Char('B')},
                                  {"<Width>400<", QLatin1Char('B')}},
                                 {{QColor(Qt::darkCyan), QLatin1Char('a')}, {QColor(Qt::darkMagenta), QLatin1Char('b')},
                                  {QColor(Qt::darkGreen), QLatin1Char('b')}}),
              QString::fromLatin1(GetParam().transcript));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartKinds,
    ::testing::Values(StartCase{"OtherDisplayAfterAStop", NextStart::OtherDisplayAfterAStop, "A|Bb"},
                      StartCase{"TakeOver", NextStart::TakeOver, "AaBb"},
                      StartCase{"ApplicationAfterAStop", NextStart::ApplicationAfterAStop, "A|Bb"},
                      StartCase{"ApplicationWhilePresentingADisplay", NextStart::ApplicationWhilePresenting, "AaBb"}),
    [](const auto& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------------------------------------
// An application start that ends itself

// The chosen window closes before OK is pressed (while another presentation runs, or while
// nothing is presented), or right before a take-over: the presentation ends, and nothing of it
// runs after its stop. Neither timer runs, and no mouse datagram reaches the hub's mouse port
// while a timer of the mouse timer's period ticks fifty times.
enum class SelfEnding { ClosedBeforeOkWhilePresenting, ClosedBeforeOkWhileIdle, ClosedBeforeTakeOver };

struct SelfEndingCase {
    const char* title;
    SelfEnding how;
};

void PrintTo(const SelfEndingCase& c, std::ostream* out)
{
    *out << c.title;
}

class ApplicationStartEndingItself : public ScreenSharingServiceTest, public ::testing::WithParamInterface<SelfEndingCase> {};

TEST_P(ApplicationStartEndingItself, RunsNothingAfterItsStop)
{
    ScreenSharingService::setTimerIntervals(1h, 1ms);
    ScreenSharingService::setDisplayAreaSource([](qint64) { return std::optional<QRect>(QRect(0, 0, 800, 600)); });
    std::atomic<int> samples{0};
    ScreenSharingService::setPointerSource([&samples] {
        // A pointer that moves at every look: a running mouse timer sends at every tick.
        const int n = ++samples;
        return std::optional<QPoint>(QPoint(20 + n % 300, 30 + n % 200));
    });
    switch (GetParam().how) {
    case SelfEnding::ClosedBeforeOkWhilePresenting:
        start(0);
        presentApplication(1, false);
        break;
    case SelfEnding::ClosedBeforeOkWhileIdle:
        presentApplication(0, false);
        tick();  // the first frame finds the window gone
        break;
    case SelfEnding::ClosedBeforeTakeOver:
        presentApplication(0, true);
        windows->setWindows({});
        service->takeover(0);
        break;
    }
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service->isActivelySharing; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.framesOf(kViewerStop).size(), 1);
    EXPECT_TRUE(log->contains(QStringLiteral("The chosen windows are gone; presenting stops")));
    while (mouseReceiver.hasPendingDatagrams()) {
        mouseReceiver.readDatagram(nullptr, 0);
    }
    const int samplesAtStop = samples;

    QTimer barrier;
    int ticks = 0;
    QObject::connect(&barrier, &QTimer::timeout, [&ticks] { ++ticks; });
    barrier.start(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ticks >= 50; }));
    barrier.stop();
    EXPECT_FALSE(service->isFrameTimerActive());
    EXPECT_FALSE(service->isMouseTimerActive());
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_EQ(samples, samplesAtStop);
    EXPECT_FALSE(mouseReceiver.hasPendingDatagrams());
    // Nothing of the presentation followed its stop to the hub.
    const QList<HubFrame> frames = hub().receivedFrames();
    const auto stop = std::find_if(frames.begin(), frames.end(), [](const HubFrame& f) { return f.commandID == kViewerStop; });
    for (auto it = stop; it != frames.end(); ++it) {
        EXPECT_TRUE(it->commandID == kViewerStop || it->commandID == kLock) << it->commandID;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ApplicationStartEndingItself,
    ::testing::Values(SelfEndingCase{"ClosedBeforeOkWhilePresenting", SelfEnding::ClosedBeforeOkWhilePresenting},
                      SelfEndingCase{"ClosedBeforeOkWhileIdle", SelfEnding::ClosedBeforeOkWhileIdle},
                      SelfEndingCase{"ClosedBeforeTakeOver", SelfEnding::ClosedBeforeTakeOver}),
    [](const auto& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------------------------------------
// Mouse datagrams

class MouseChannelTest : public ScreenSharingServiceTest {
protected:
    void SetUp() override
    {
        ScreenSharingServiceTest::SetUp();
        ScreenSharingService::setDisplayAreaSource([this](qint64) { return area; });
        ScreenSharingService::setPointerSource([this] { return std::optional<QPoint>(pointer); });
        service->lastMousePt = QPointF();
    }

    // The fractions of the datagrams received so far, after the sample at `at`.
    QList<QPointF> sample(QPoint at)
    {
        pointer = at;
        // A datagram to loopback is in the receiver's queue when the send returns.
        service->mouseWorker();
        QList<QPointF> received;
        while (mouseReceiver.hasPendingDatagrams()) {
            QByteArray datagram(mouseReceiver.pendingDatagramSize(), Qt::Uninitialized);
            mouseReceiver.readDatagram(datagram.data(), datagram.size());
            lastDatagram = datagram;
            if (datagram.size() == 32) {
                const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
                received.append(QPointF(qFromLittleEndian<double>(bytes + 16), qFromLittleEndian<double>(bytes + 24)));
            }
        }
        return received;
    }

    QRect area{100, 50, 800, 600};
    QPoint pointer;
    QByteArray lastDatagram;
};

TEST_F(MouseChannelTest, PointerFractionsOfThePresentedDisplay)
{
    service->startMouse();
    ASSERT_TRUE(service->isMouseTimerActive());

    EXPECT_EQ(sample({500, 350}), QList<QPointF>{QPointF(0.5, 0.5)});
    ASSERT_EQ(lastDatagram.size(), 32);
    EXPECT_EQ(lastDatagram.left(16), StreamHelperFunctions::guidBytes(kMe));
    EXPECT_EQ(sample({500, 350}), QList<QPointF>{});  // unmoved
    EXPECT_EQ(sample({500, 200}), QList<QPointF>{QPointF(0.5, 0.25)});
    EXPECT_EQ(lastDatagram.mid(16), QByteArray::fromHex("000000000000E03F000000000000D03F"));
    // Left of and above the display: clamped to its edge.
    EXPECT_EQ(sample({20, 200}), QList<QPointF>{QPointF(0.0, 0.25)});
    EXPECT_EQ(sample({20, 10}), QList<QPointF>{QPointF(0.0, 0.0)});
    EXPECT_EQ(sample({2000, 2000}), QList<QPointF>{QPointF(1.0, 1.0)});
}

TEST_F(MouseChannelTest, NothingIsSentWithoutAnIdAnAreaOrAPort)
{
    service->startMouse();
    area = QRect(100, 50, 0, 600);
    EXPECT_TRUE(sample({500, 350}).isEmpty());
    area = QRect(100, 50, 800, 600);

    AuthResponse anonymous = *session.cds->getAuthResponse();
    anonymous.uniqueID.clear();
    session.cds->setAuthResponse(anonymous);
    EXPECT_TRUE(sample({510, 350}).isEmpty());

    for (qint64 port : {0, 70000}) {
        SCOPED_TRACE(port);
        RoomConfiguration room = *session.cds->getRoomConfig();
        room.highPerformanceMousePort = port;
        session.cds->setRoomConfig(room);
        service->invalidateTimers();
        service->startMouse();
        EXPECT_TRUE(service->isMouseTimerActive()) << "the timer runs without a socket";
        EXPECT_TRUE(sample({520 + int(port % 7), 350}).isEmpty());
    }
    EXPECT_TRUE(log->contains(QStringLiteral("Mouse port 70000 is not a port")));
}

}  // namespace
