// Presenting on a real X server: the stop-presenting window on the desktop, and a whole
// presentation from the start-presenting sequence to the Stop button against a TLS test hub, with
// the mouse datagrams going to a UDP receiver.
#include "BlockWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/x11/ScreenGrabber.h"
#include "sharing/PresenterSession.h"
#include "sharing/PresentingWindows.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"
#include "ui/Colors.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace sharingtest;

namespace {

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour of the screen at a root-window point.
QColor screenColour(QPoint at)
{
    platform::x11::ScreenGrabber grabber;
    const QImage pixel = grabber.grab(QRect(at, QSize(1, 1)));
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
}

QRect rootGeometry(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class X11PresentingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        primary = ScreenSharingService::getInstance()->getAttachedDisplays().value(0, AttachedDisplay(0, {}, 0, 0, 0, {}));
        ASSERT_TRUE(primary.primary);
    }

    void TearDown() override
    {
        closePresentingWindows();
    }

    // Runs an X tool on the test's server.
    static int x(const QStringList& arguments, const QString& tool = QStringLiteral("xdotool"))
    {
        return testsupport::sharedXServer()->runTool(tool, arguments);
    }

    AttachedDisplay primary{0, {}, 0, 0, 0, {}};
};

TEST_F(X11PresentingTest, StopWindowIsItsButtonAtTheTopOfThePrimaryScreenAboveOtherWindows)
{
    const auto controller = StopPresentingWindowController::create();
    StopPresentingWindow* window = controller->getWindowInstance();
    ASSERT_NE(window, nullptr);
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(screen->geometry(), primary.geometry);
    const QRect area = screen->availableGeometry();
    EXPECT_EQ(window->area(), area);
    EXPECT_EQ(window->geometry(), QRect(area.x() + (area.width() - 180) / 2, area.y() + 16, 180, 40));
    EXPECT_TRUE(window->isMaskedToButton());  // this server runs no compositing manager
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("stopPresentingButton"))->accessibleName(),
              QStringLiteral("Stop Presenting"));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // An ordinary window shown and activated afterwards, over the same area.
    BlockWindow normal(primary.geometry, [](int, int) { return QColor(Qt::red); });
    normal.setWindowFlags(Qt::Window);
    normal.setGeometry(primary.geometry);
    normal.show();
    normal.raise();
    normal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&normal));

    const QWidget* button = window->contentViewController()->stopPresentingButton;
    EXPECT_EQ(rootGeometry(button), rootGeometry(window));
    const std::optional<QPoint> corner = testsupport::settledPointOnScreen(button, QPoint(0, 0));
    ASSERT_TRUE(corner) << "the window never stood still";
    const QPoint onButton = *corner + QPoint(12, button->height() / 2);
    const QPoint besideButton = *corner + QPoint(button->width() / 2, button->height() + 200);
    // The ordinary window has painted once its red shows beside the button; only then may the
    // button's blue be told from the button's picture it covered until it painted.
    EXPECT_TRUE(testsupport::waitUntil([&] { return screenColour(besideButton) == QColor(Qt::red); }))
        << screenColour(besideButton).name().toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return near(screenColour(onButton), uiBlue(), 3); }))
        << screenColour(onButton).name().toStdString();
}

// ---------------------------------------------------------------------------------------------
// End to end

class X11PresentEndToEndTest : public X11PresentingTest {
protected:
    void SetUp() override
    {
        X11PresentingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 1, false, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);

        ASSERT_TRUE(mouseReceiver.bind(QHostAddress::LocalHost, 0));
        session.open(mouseReceiver.localPort());
        ASSERT_FALSE(HasFatalFailure());
        // The hub returns every frame-index echo unless told to hold them back.
        session.hub.setFrameHandler([this](testsupport::TestHub& hub, const HubFrame& frame) {
            if (frame.commandID != kEchoIndex) {
                return;
            }
            QByteArray reply = frame.payload;
            reply[0] = 1;
            if (withholdEchoes) {
                withheld.append(reply);
            } else {
                hub.send(HubFrame{kEchoIndex, reply});
            }
        });
        ScreenSharingService::destroy();
        ScreenSharingService::setTimerIntervals(20ms, 10ms);
        service = ScreenSharingService::getInstance();
    }

    void TearDown() override
    {
        if (service) {
            service->invalidateTimers();
            ScreenSharingService::serialQ()->sync([] {});
        }
        ScreenSharingService::destroy();
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        session.close();
        if (log) {
            Message::unregisterConsumer(log.get());
        }
        X11PresentingTest::TearDown();
    }

    // The presented picture as the hub has it: the tiles of every viewer-data frame so far, laid
    // onto a picture of the size last announced.
    QImage composed() const
    {
        testsupport::HubPicture picture;
        for (const HubFrame& frame : session.hub.receivedFrames()) {
            picture.add(frame);
        }
        return picture.picture();
    }

    // Whether every block of the window shows its colour in the hub's picture (within JPEG's error).
    bool hubShows(const BlockWindow& window) const
    {
        const QImage picture = composed();
        if (picture.size() != window.size()) {
            return false;
        }
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                if (!near(picture.pixelColor(window.block(column, row).center()), window.colour(column, row), 10)) {
                    return false;
                }
            }
        }
        return true;
    }

    QList<QPointF> mouseFractions()
    {
        QList<QPointF> received;
        while (mouseReceiver.hasPendingDatagrams()) {
            QByteArray datagram(mouseReceiver.pendingDatagramSize(), Qt::Uninitialized);
            mouseReceiver.readDatagram(datagram.data(), datagram.size());
            if (datagram.size() == 32 && datagram.left(16) == StreamHelperFunctions::guidBytes(kMe)) {
                const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
                received.append(QPointF(qFromLittleEndian<double>(bytes + 16), qFromLittleEndian<double>(bytes + 24)));
            }
        }
        return received;
    }

    PresenterSession session;
    QUdpSocket mouseReceiver;
    std::shared_ptr<ScreenSharingService> service;
    std::shared_ptr<testsupport::RecordingConsumer> log;
    bool withholdEchoes = false;
    QList<QByteArray> withheld;
};

TEST_F(X11PresentEndToEndTest, PresentTheDisplayToTheHubAndStop)
{
    BlockWindow pattern(primary.geometry, [](int c, int r) { return blockColour(c, r); });
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    x({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});

    // The connected screen's Present Display: the main display, hub display 0. The hub holds
    // its echoes back for now.
    withholdEchoes = true;
    AttachedDisplaysViewController chooser;
    QPushButton present(QStringLiteral("Present Display"));
    present.setProperty("tag", 0);
    service->displaySelectedForSharing = primary.displayID;
    chooser.selectedShareButton = &present;
    chooser.shareScreenAfterDisplaySelection(&present);
    EXPECT_FALSE(present.isEnabled());
    EXPECT_TRUE(service->isActivelySharing);
    StopPresentingWindow* stopWindow = StopPresentingWindowController::current()->getWindowInstance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stopWindow));

    // Without echoes six frames go, then the presenter waits: counted once it says it waits and
    // everything it sent before has reached the hub (a slower build gets there later).
    int shade = 0;
    const auto changeCorner = [&] {
        pattern.setPalette([&](int c, int r) { return c == 3 && r == 3 ? QColor::fromHsv(shade % 360, 255, 255) : blockColour(c, r); });
        shade += 7;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        changeCorner();
        return log->lines().filter(QStringLiteral("Not sending new frame due to slow/no response from server")).size() >= 3;
    }));
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(session.framesOf(kEchoIndex).size(), 6);
    EXPECT_TRUE(QString::fromUtf8(session.framesOf(kViewerStart).first().payload).contains("<MonitorBitmask>1</MonitorBitmask>"));

    // Released, the frames go on, and the hub's picture shows the blocks and the Stop button.
    withholdEchoes = false;
    for (const QByteArray& reply : withheld) {
        session.hub.send(HubFrame{kEchoIndex, reply});
    }
    pattern.setPalette([](int c, int r) { return blockColour(c, r); });
    const QWidget* button = stopWindow->contentViewController()->stopPresentingButton;
    const std::optional<QPoint> buttonCorner = testsupport::settledPointOnScreen(button, QPoint(0, 0));
    ASSERT_TRUE(buttonCorner) << "the Stop Presenting window never stood still";
    const QPoint buttonEdge = *buttonCorner + QPoint(12, button->height() / 2) - primary.geometry.topLeft();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return hubShows(pattern) && near(composed().pixelColor(buttonEdge), uiBlue(), 12);
    })) << "hub picture " << composed().width();
    EXPECT_GT(session.framesOf(kEchoIndex).size(), 6);

    // On a still screen the frame timer rests; a repaint wakes it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->isFrameTimerResting(); }));
    EXPECT_TRUE(service->isFrameTimerActive());

    // One block repainted: only tiles over that block travel.
    const int framesBefore = session.framesOf(kViewerData).size();
    const QRect changed = pattern.block(1, 2);
    pattern.setPalette([](int c, int r) { return c == 1 && r == 2 ? QColor(Qt::magenta) : blockColour(c, r); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return hubShows(pattern); }));
    const QList<HubFrame> after = session.framesOf(kViewerData).mid(framesBefore);
    ASSERT_FALSE(after.isEmpty());
    for (const HubFrame& frame : after) {
        for (const SentTile& tile : viewerDataTiles(frame.payload)) {
            EXPECT_TRUE(QRect(QPoint(tile.x, tile.y), tile.decoded().size()).intersects(changed))
                << tile.x << "," << tile.y;
        }
    }

    // The pointer at the display's centre.
    mouseFractions();
    const QPoint centre = primary.geometry.center() + QPoint(1, 1);
    x({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    ASSERT_TRUE(testsupport::waitUntil([&] { return mouseFractions().contains(QPointF(0.5, 0.5)); }));

    // A still pointer lets the mouse timer rest; a movement of the device wakes it at once (the
    // resting tick would come only after an hour). A warp by a program is no movement of a device:
    // the timer's tick at rest finds it.
    service->invalidateTimers();
    ScreenSharingService::setTimerIntervals(20ms, 10ms, 1h);
    service->startMouse();
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->isMouseResting(); }));
    x({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-128"), QStringLiteral("256")});
    const QPointF moved((centre.x() - 128 - primary.geometry.x()) / double(primary.geometry.width()),
                        (centre.y() + 256 - primary.geometry.y()) / double(primary.geometry.height()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return mouseFractions().contains(moved); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->isMouseResting(); }));
    service->invalidateTimers();
    ScreenSharingService::setTimerIntervals(20ms, 10ms, 50ms);
    service->startMouse();
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->isMouseResting(); }));
    x({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    ASSERT_TRUE(testsupport::waitUntil([&] { return mouseFractions().contains(QPointF(0.5, 0.5)); }));

    // Stop Presenting, clicked on the screen.
    const QPoint onButton = *buttonCorner + QPoint(button->width() / 2, button->height() / 2);
    x({QStringLiteral("mousemove"), QString::number(onButton.x()), QString::number(onButton.y()), QStringLiteral("click"),
       QStringLiteral("1")});
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    EXPECT_TRUE(session.framesOf(kViewerStop).first().payload.isEmpty());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !stopWindow->isVisible(); }));
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_FALSE(service->isFrameTimerActive());
}

}  // namespace
