// Application windows under Xvfb with evilwm, the windows belonging to other processes (this
// executable started as a test window): the window list with names, processes, paths and icons,
// a full-screen program, a covered window's picture, bringing a window forward, and a whole
// application presentation to the test hub through the chooser.
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/x11/WindowServer.h"
#include "sharing/PresenterSession.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/ImageTile.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "platform/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace sharingtest;

namespace {

bool near(QColor a, QColor b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A window of another process.
struct TestWindow {
    pid_t pid = -1;
    QString title;
    ~TestWindow() { stop(); }
    void stop()
    {
        testsupport::stopProcess(pid);
        pid = -1;
    }
};

class ApplicationsX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = testsupport::sharedXServer();
        if (!x) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    }
    void TearDown() override
    {
        windows.clear();
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
        CaptureApplication::setWindowListLifetime(2s);
    }

    TestWindow& open(const QString& title, const QString& cls, QRect area, QColor left, QColor right,
                     const QString& flags = QStringLiteral("-"))
    {
        auto window = std::make_unique<TestWindow>();
        window->title = title;
        window->pid = testsupport::spawnProcess(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--test-window"), title, cls, QString::number(area.x()), QString::number(area.y()),
             QString::number(area.width()), QString::number(area.height()), left.name(), right.name(), flags},
            x->environmentList());
        windows.push_back(std::move(window));
        return *windows.back();
    }

    // The list entry of a window by title, once it is there and the window manager has placed
    // it: the same place and size in two looks in a row.
    std::optional<platform::x11::WindowInfo> waitForWindow(const QString& title,
                                                           const std::function<bool(const platform::x11::WindowInfo&)>& ready = {})
    {
        std::optional<platform::x11::WindowInfo> found;
        std::optional<QRectF> previous;
        testsupport::waitUntil([&] {
            for (const auto& info : server.windowList()) {
                if (info.name == title && info.onScreen && info.bounds && (!ready || ready(info))) {
                    const QRectF place(info.bounds->x, info.bounds->y, info.bounds->width, info.bounds->height);
                    const bool still = place == previous;
                    previous = place;
                    found = still ? std::optional<platform::x11::WindowInfo>(info) : std::nullopt;
                    return still;
                }
            }
            previous.reset();
            return false;
        });
        return found;
    }

    bool waitUntilActive(qint64 window)
    {
        return testsupport::waitUntil([&] { return server.activeWindow() == window; });
    }

    int xdotool(const QStringList& arguments) { return x->runTool(QStringLiteral("xdotool"), arguments); }

    testsupport::XServer* x = nullptr;
    platform::x11::WindowServer server;
    std::vector<std::unique_ptr<TestWindow>> windows;
};

TEST_F(ApplicationsX11Test, WindowListOfOtherPrograms)
{
    ASSERT_TRUE(server.isValid());
    const TestWindow& zeta = open("Zeta notes", "Zeta", QRect(400, 300, 220, 160), Qt::red, Qt::blue, "icon");
    const TestWindow& alpha = open("Alpha sheet", "alpha", QRect(60, 60, 240, 180), Qt::green, Qt::yellow);
    open("Panel", "Panel", QRect(0, 760, 1280, 40), Qt::gray, Qt::gray, "dock");
    // Another program's title is cut at 1024 characters.
    const QString longTitle = QStringLiteral("Long ") + QString(1500, QLatin1Char('x'));
    open(longTitle, "Long", QRect(700, 60, 100, 100), Qt::white, Qt::white);
    QWidget own;
    own.setWindowTitle("Own window");
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(waitForWindow("Zeta notes"));
    ASSERT_TRUE(waitForWindow("Alpha sheet"));
    ASSERT_TRUE(waitForWindow("Panel"));
    ASSERT_TRUE(waitForWindow("Own window"));

    ASSERT_TRUE(waitForWindow(longTitle.left(platform::x11::kMaxWindowTextLength)));

    CaptureApplication capture;
    capture.refreshApplicationWindows();
    QStringList titles;
    for (const auto& window : capture.applicationWindows) {
        titles.append(window->name);
    }
    ASSERT_EQ(titles, (QStringList{"Alpha sheet", longTitle.left(1024), "Zeta notes"}));
    const auto& first = *capture.applicationWindows[0];
    const auto& second = *capture.applicationWindows[2];
    EXPECT_EQ(first.ownerName, "alpha");
    EXPECT_EQ(first.ownerPID, alpha.pid);
    EXPECT_EQ(second.ownerPID, zeta.pid);
    EXPECT_EQ(first.ownerPath, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(first.width, 240);
    EXPECT_EQ(first.height, 180);
    EXPECT_TRUE(first.onScreen);
    // The 64-pixel icon of _NET_WM_ICON; the generic picture without one.
    EXPECT_EQ(second.icon.size(), QSize(64, 64));
    EXPECT_TRUE(near(second.icon.pixelColor(32, 32), Qt::blue, 0));
    EXPECT_FALSE(first.icon.isNull());
}

TEST_F(ApplicationsX11Test, FullScreenProgramListedOnceAndCapturedAsItsMonitor)
{
    const TestWindow& movie = open("Movie", "Player", QRect(0, 0, 1280, 800), Qt::darkCyan, Qt::darkMagenta, "fullscreen");
    Q_UNUSED(movie);
    const auto full = waitForWindow("Movie", [](const platform::x11::WindowInfo& info) {
        return info.fullscreen && info.bounds && info.bounds->width == 1280 && info.bounds->height == 800;
    });
    ASSERT_TRUE(full) << "the manager did not show the window full-screen";
    ASSERT_EQ(xdotool({"windowactivate", "--sync", QString::number(full->number)}), 0);
    ASSERT_TRUE(waitUntilActive(full->number));

    ApplicationSelection::getInstance()->setMyWindowIDsSelected({full->number});
    CaptureApplication capture;
    capture.setBackingScaleFactor(1.0);
    capture.setSharingHooks({[] { return false; }, [] {}});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        capture.refreshWindowInfos();
        const QImage picture = capture.captureImage();
        return picture.size() == QSize(1280, 800) && near(picture.pixelColor(100, 400), Qt::darkCyan) &&
               near(picture.pixelColor(1180, 400), Qt::darkMagenta);
    }));
    int listed = 0;
    for (const auto& window : capture.applicationWindows) {
        listed += window->ownerName == QLatin1String("Player");
    }
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(capture.windowBeingShared()->likelyFullScreen);
}

TEST_F(ApplicationsX11Test, CoveredWindowCapturedWithoutTheCover)
{
    open("Chosen", "Chosen", QRect(100, 100, 300, 200), Qt::green, Qt::blue);
    const auto chosen = waitForWindow("Chosen");
    ASSERT_TRUE(chosen);

    // Bring-to-front activates it.
    ScreenSharingService::bringWindowToFront(chosen->number);
    ASSERT_TRUE(waitUntilActive(chosen->number));

    // Another program's window over part of it, mapped after the activation so that it stays on top.
    open("Cover", "Cover", QRect(150, 150, 120, 100), Qt::red, Qt::red, "override");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QImage root = server.displayPicture(-1);
        return !root.isNull() && near(root.pixelColor(200, 200), Qt::red);
    }));

    ApplicationSelection::getInstance()->setMyWindowIDsSelected({chosen->number});
    CaptureApplication capture;
    capture.setBackingScaleFactor(1.0);
    capture.setSharingHooks({[] { return false; }, [] {}});
    // Taken once the window's program has painted its right half (the left half is its
    // background, which the server draws): a picture from before would lack it.
    QImage picture;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        picture = capture.captureImage();
        return picture.size() == QSize(300, 200) && near(picture.pixelColor(250, 100), Qt::blue);
    })) << picture.width() << "x" << picture.height() << ", " << picture.pixelColor(250, 100).name().toStdString();
    const QPoint covered(200 - int(chosen->bounds->x), 200 - int(chosen->bounds->y));
    EXPECT_TRUE(near(picture.pixelColor(covered), Qt::green)) << picture.pixelColor(covered).name().toStdString();
    EXPECT_EQ(capture.captureOrigin(), (CapturePoint{qint64(chosen->bounds->x), qint64(chosen->bounds->y)}));
}

// The X server's window source, counting what a frame asks of it.
class CountingSource : public X11ApplicationWindowSource {
public:
    WindowInfoList windowList() override
    {
        ++lists;
        return X11ApplicationWindowSource::windowList();
    }
    QImage windowPicture(qint64 window, const QRect& area) override
    {
        areasRead.append(area);
        return X11ApplicationWindowSource::windowPicture(window, area);
    }
    int lists = 0;
    QList<QRect> areasRead;
};

// Draws a filled rectangle into another program's window, over a connection of its own, and waits
// until the server has done it.
void drawInto(qint64 window, const QRect& area, QColor colour)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t foreground = colour.rgb() & 0xFFFFFFu;
    xcb_create_gc(c, gc, xcb_window_t(window), XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t rectangle{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
    xcb_poly_fill_rectangle(c, xcb_window_t(window), gc, 1, &rectangle);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The shared window's frames follow the server's reports: a still window reads neither the window
// list nor its picture, and drawing inside it sends exactly the tile drawn on, read from the drawn
// area alone. Without damage reports each frame reads the whole window and compares it: a still
// window still sends nothing and a drawing the same tile. A window moved by the manager reads the
// list again.
TEST_F(ApplicationsX11Test, AStillWindowSendsNothingAndADrawingOnlyItsTile)
{
    for (const bool usesDamage : {true, false}) {
        SCOPED_TRACE(usesDamage ? "damage" : "whole comparison");
        const QString title = usesDamage ? QStringLiteral("Drawn") : QStringLiteral("Compared");
        TestWindow& window = open(title, title, QRect(100, 100, 300, 200), Qt::green, Qt::blue);
        const auto drawn = waitForWindow(title);
        ASSERT_TRUE(drawn);
        ScreenSharingService::bringWindowToFront(drawn->number);
        ASSERT_TRUE(waitUntilActive(drawn->number));
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({drawn->number});
        auto source = std::make_shared<CountingSource>();
        CaptureApplication::setWindowListLifetime(1h);
        CaptureApplication capture(source);
        capture.setBackingScaleFactor(1.0);
        capture.setSharingHooks({[] { return false; }, [] {}});
        capture.setUsesDamage(usesDamage);

        // What a frame of a still window reads: nothing at all, or the whole window.
        const QRect windowArea(int(drawn->bounds->x), int(drawn->bounds->y), 300, 200);
        const QList<QRect> stillReads = usesDamage ? QList<QRect>() : QList<QRect>{windowArea};
        // The whole window first; then, once its own painting and the manager's late changes
        // (focus, active window: each reads the list and the whole window again) are done, three
        // frames in a row that send nothing and read no more than a still window's frames.
        ASSERT_EQ(capture.captureChangedTiles().size(), 1);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            source->lists = 0;
            source->areasRead.clear();
            bool nothingSent = true;
            for (int frame = 0; frame < 3; ++frame) {
                nothingSent = capture.captureChangedTiles().isEmpty() && nothingSent;
            }
            return nothingSent && source->lists == 0 && source->areasRead == stillReads + stillReads + stillReads;
        }));

        // 10 x 10 pixels at (20, 150) of the window: the bottom-left tile of its 128-pixel grid. A
        // late change from the manager before the frame would read everything again: then it is
        // drawn once more, in the other colour.
        QList<std::shared_ptr<ImageTile>> tiles;
        QColor colour = Qt::magenta;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            colour = colour == Qt::red ? QColor(Qt::magenta) : QColor(Qt::red);
            drawInto(drawn->number, QRect(20, 150, 10, 10), colour);
            source->lists = 0;
            source->areasRead.clear();
            tiles = capture.captureChangedTiles();
            return !tiles.isEmpty() && source->lists == 0;
        }));
        ASSERT_EQ(tiles.size(), 1);
        EXPECT_EQ(QRect(QPoint(int(tiles[0]->xCoordinate), int(tiles[0]->yCoordinate)), tiles[0]->image.size()),
                  QRect(0, 72, 128, 128));
        EXPECT_TRUE(near(tiles[0]->image.pixelColor(25, 155 - 72), colour));
        EXPECT_TRUE(near(tiles[0]->image.pixelColor(60, 100), Qt::green));
        const QRect readable = usesDamage ? QRect(windowArea.topLeft() + QPoint(20, 150), QSize(10, 10)) : windowArea;
        ASSERT_FALSE(source->areasRead.isEmpty());
        for (const QRect& area : source->areasRead) {
            EXPECT_TRUE(readable.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        }

        // Moved: the list is read again, and the window's picture follows it.
        xdotool({QStringLiteral("windowmove"), QString::number(drawn->number), QStringLiteral("300"), QStringLiteral("250")});
        ASSERT_TRUE(testsupport::waitUntil([&] {
            capture.captureChangedTiles();
            return capture.captureOrigin().x != qint64(drawn->bounds->x);
        }));
        EXPECT_GT(source->lists, 0);
        window.stop();
    }
}

// ---------------------------------------------------------------------------------------------
// End to end

constexpr quint32 kSetAnnotation = 0x20000003;

class ApplicationPresentationTest : public ApplicationsX11Test {
protected:
    void SetUp() override
    {
        ApplicationsX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        testsupport::resetLoggerAndDefaults();
        ASSERT_TRUE(mouseReceiver.bind(QHostAddress::LocalHost, 0));
        session.open(mouseReceiver.localPort());
        ASSERT_FALSE(HasFatalFailure());
        session.hub.setFrameHandler([](testsupport::TestHub& hub, const HubFrame& frame) {
            if (frame.commandID == kEchoIndex) {
                QByteArray reply = frame.payload;
                reply[0] = 1;
                hub.send(HubFrame{kEchoIndex, reply});
            }
        });
        ScreenSharingService::destroy();
        ScreenSharingService::setTimerIntervals(50ms, 10ms);
        service = ScreenSharingService::getInstance();
    }
    void TearDown() override
    {
        if (service) {
            service->stopSharing(0, true);
            service->invalidateTimers();
            ScreenSharingService::serialQ()->sync([] {});
        }
        ScreenSharingService::destroy();
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        session.close();
        ApplicationsX11Test::TearDown();
    }

    QSize announcedSize(const HubFrame& start) const
    {
        const QString text = QString::fromUtf8(start.payload);
        const auto number = [&](const QString& element) {
            const qsizetype from = text.indexOf("<" + element + ">") + element.size() + 2;
            return text.mid(from, text.indexOf("</" + element + ">") - from).toInt();
        };
        return QSize(number("Width"), number("Height"));
    }

    QImage composed(QSize size) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        for (const HubFrame& frame : session.framesOf(kViewerData)) {
            for (const SentTile& tile : viewerDataTiles(frame.payload)) {
                painter.drawImage(QPoint(tile.x, tile.y), tile.decoded());
            }
        }
        return picture;
    }

    // The newest pointer fractions the hub's mouse port has received.
    std::optional<QPointF> newestFraction()
    {
        while (mouseReceiver.hasPendingDatagrams()) {
            QByteArray datagram(mouseReceiver.pendingDatagramSize(), Qt::Uninitialized);
            mouseReceiver.readDatagram(datagram.data(), datagram.size());
            if (datagram.size() == 32) {
                const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
                m_newestFraction = QPointF(qFromLittleEndian<double>(bytes + 16), qFromLittleEndian<double>(bytes + 24));
            }
        }
        return m_newestFraction;
    }

    PresenterSession session;
    QUdpSocket mouseReceiver;
    std::shared_ptr<ScreenSharingService> service;
    std::optional<QPointF> m_newestFraction;
};

TEST_F(ApplicationPresentationTest, PresentAWindowChosenWithTheKeyboardUntilItCloses)
{
    TestWindow& a = open("Window A", "Alpha", QRect(200, 150, 320, 240), Qt::darkGreen, Qt::darkBlue);
    open("Window B", "Beta", QRect(700, 150, 200, 200), Qt::red, Qt::red);
    const auto windowA = waitForWindow("Window A");
    ASSERT_TRUE(windowA);
    ASSERT_TRUE(waitForWindow("Window B"));

    // The main window with its display chooser; the connected screen's Present Application
    // control names hub display 0.
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    auto* displays = new AttachedDisplaysViewController(&mainWindow);
    displays->setWindowController(&mainWindow);
    QPushButton present(QStringLiteral("Present Application"));
    present.setProperty("tag", 0);
    displays->selectedShareButton = &present;
    SelectApplicationsViewController chooser;
    chooser.windowController = &mainWindow;
    mainWindow.show();
    chooser.updateAndShowSheet(&present);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.selectApplicationSheet));

    // The keyboard: down to A's row, space, then OK.
    QTableView* table = chooser.selectApplicationsSheetTableView;
    table->setFocus();
    const auto& rows = chooser.tableModel()->windows();
    int rowA = -1;
    for (int row = 0; row < rows.size(); ++row) {
        rowA = rows.at(row)->number == windowA->number ? row : rowA;
    }
    ASSERT_GE(rowA, 0);
    table->setCurrentIndex(chooser.tableModel()->index(0, 1));
    for (int row = 0; row < rowA; ++row) {
        QTest::keyClick(table, Qt::Key_Down);
    }
    QTest::keyClick(table, Qt::Key_Space);
    ASSERT_EQ(chooser.myWindowIDsSelectedTemp, QList<qint64>{windowA->number});
    QTest::mouseClick(chooser.selectApplicationsSheetOKButton, Qt::LeftButton);

    // Annotation off, the window's size announced, its pattern in the tiles.
    ASSERT_TRUE(session.waitForFramesOf(kSetAnnotation, 1));
    EXPECT_TRUE(QString::fromUtf8(session.framesOf(kSetAnnotation).last().payload).contains("false"));
    // The first picture is taken while the sheet's window is in front; once A is, its size is
    // announced and its pattern follows.
    EXPECT_TRUE(service->isAppSharing);
    ASSERT_TRUE(waitUntilActive(windowA->number));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QList<HubFrame> starts = session.framesOf(kViewerStart);
        return !starts.isEmpty() && announcedSize(starts.last()) == QSize(320, 240);
    }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QImage picture = composed(QSize(320, 240));
        return near(picture.pixelColor(80, 120), Qt::darkGreen) && near(picture.pixelColor(240, 120), Qt::darkBlue);
    })) << session.framesOf(kViewerStart).size() << " starts, " << session.framesOf(kViewerData).size() << " data, "
        << composed(QSize(320, 240)).pixelColor(80, 120).name().toStdString();

    // The pointer at A's centre (where it may stand already, from an earlier test): the last
    // fractions sent say so.
    ASSERT_EQ(xdotool({"mousemove", QString::number(int(windowA->bounds->x) + 160),
                       QString::number(int(windowA->bounds->y) + 120)}),
              0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return newestFraction() == QPointF(0.5, 0.5); }));

    // A take-over announces the stored size with display 0 alone as exclusive. Its own viewer
    // start comes first; the new capture's first frame announces the presentation again after it
    // (without an exclusive display), so the last one is not the take-over's.
    const int starts = session.framesOf(kViewerStart).size();
    service->takeover(0);
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, starts + 1));
    const HubFrame takeover = session.framesOf(kViewerStart).at(starts);
    EXPECT_EQ(announcedSize(takeover), QSize(320, 240));
    EXPECT_TRUE(QString::fromUtf8(takeover.payload).contains("<ExclusiveMask>1</ExclusiveMask>"))
        << takeover.payload.toStdString();
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, starts + 2));
    EXPECT_TRUE(session.framesOf(kViewerStart).at(starts + 1).payload.contains("<ExclusiveMask>0</ExclusiveMask>"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return service->isFrameTimerActive(); }));

    // Closing A ends the presentation.
    a.stop();
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !service->isActivelySharing && !service->isAppSharing; }));
    EXPECT_TRUE(chooser.myWindowIDsSelected().isEmpty());
    // Nothing follows the stop: no picture, no frame echo.
    ASSERT_TRUE(session.flush());
    bool stopped = false;
    for (const HubFrame& frame : session.hub.receivedFrames()) {
        stopped = stopped || frame.commandID == kViewerStop;
        EXPECT_FALSE(stopped && (frame.commandID == kViewerData || frame.commandID == kEchoIndex))
            << "frame 0x" << std::hex << frame.commandID << " after the stop";
    }
}

}  // namespace
