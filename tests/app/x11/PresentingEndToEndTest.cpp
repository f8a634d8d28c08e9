// Presenting from the real client, joined stand-alone to the test hub, on a desktop (a full-screen
// window of another program) without a compositing manager, with xcompmgr and with picom: what
// the room receives, what the presenter's screen shows, where the clicks go, the pen and the Stop
// Presenting button. Every picture comes from the X server's root window and is kept beside the
// test's output.
#include "support/RunningClient.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kViewerStop = 0x02000002;
constexpr quint32 kDrawStroke = 0x0200000C;

// What compositing managers draw around a window (xcompmgr's shadows reach 15 px to the top left
// and 23 px to the bottom right): left out when comparing the screen around the client's windows.
constexpr int kShadow = 30;

// The pen's colour, as the screen shows it.
const QColor kPen(255, 220, 64);

// A red stroke over the light desktop (antialiased where the overlay is translucent): red well
// above the other two.
bool showsRed(const QColor& c)
{
    return c.red() - std::max(c.green(), c.blue()) > 100;
}

// Holds a process still (SIGSTOP) for its lifetime.
class Stopped {
public:
    explicit Stopped(const QProcess& process) : m_pid(pid_t(process.processId())) { ::kill(m_pid, SIGSTOP); }
    ~Stopped() { ::kill(m_pid, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    pid_t m_pid;
};

// The real client joined on a desktop of its own, ready to present.
class PresentingClient : public ::testing::Test {
protected:
    void start(RunningClient::Options options)
    {
        ZP_REQUIRE_NETWORK_NAMESPACES();
        options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
        // Strokes fade a step each 0.5 s from their release on: a stroke faded before the screen or
        // the room's picture was looked at (a busy machine) would fail the test. An hour a step
        // keeps them as drawn while the test looks.
        options.defaults = "StrokeFadeTimerInterval=3600\n";
        client = std::make_unique<RunningClient>(options);
        ASSERT_TRUE(client->start()) << client->error().toStdString();
        ASSERT_TRUE(client->join()) << client->error().toStdString();
    }

    // Presses the connected screen's Present Display (the first blue button down the middle of
    // the main window); true once the Stop Presenting button and the annotation tools stand on
    // the screen and the hub has a first picture.
    bool present()
    {
        const bool found = waitUntil([&] { return !client->blueButtonsDownTheMiddle().isEmpty(); }, 30s);
        if (!found || !client->click(client->blueButtonsDownTheMiddle().first())) {
            ADD_FAILURE() << "no Present Display button on the connected screen";
            return false;
        }
        return waitUntil([&] {
            stopWindow = client->findWindow(QStringLiteral("Stop Presenting"), 1s);
            toolsWindow = client->findWindow(QStringLiteral("Annotation Tools"), 1s);
            return stopWindow && toolsWindow && client->hubPicture().frames() > 0;
        }, 60s);
    }

    QRect stopButton() const { return client->stopPresentingButton(); }
    QRect tools() const { return client->connection().windowGeometry(quint32(toolsWindow)); }

    // The client's windows with what a compositing manager draws around them.
    QList<QRect> clientWindows(bool presenting) const
    {
        QList<QRect> windows{client->mainWindowFrame()};
        if (presenting) {
            windows << stopButton() << tools();
        }
        for (QRect& r : windows) {
            r.adjust(-kShadow, -kShadow, kShadow, kShadow);
        }
        return windows;
    }

    // Waits until the hub's picture shows the screen as it is now (within JPEG's error).
    bool hubShowsTheScreen()
    {
        return waitUntil(
            [&] { return meanDifference(client->hubPicture().picture(), client->rootPicture()) < 2.0; }, 60s);
    }

    // The pen tool of the tool window, and whether it shows the pen on (its colour) or off (the
    // box's ground, read before the pen first went on).
    QPoint penTool() const { return tools().topLeft() + QPoint(32, 32); }
    bool penToolShows(const QColor& colour) const
    {
        return waitUntil([&] { return nearColour(client->colourAt(penTool() - QPoint(26, 26)), colour, 8); }, 30s);
    }
    QColor toolGround() const { return client->colourAt(tools().bottomLeft() + QPoint(6, -6)); }

    std::unique_ptr<RunningClient> client;
    qulonglong stopWindow = 0;
    qulonglong toolsWindow = 0;
};

class PresentingOnTheDesktop : public PresentingClient, public ::testing::WithParamInterface<Compositor> {
protected:
    void SetUp() override
    {
        RunningClient::Options options;
        options.compositor = GetParam();
        start(options);
    }
};

TEST_P(PresentingOnTheDesktop, TheRoomSeesTheDesktopWhichStaysAsItWasAndTakesTheClicks)
{
    const QImage before = client->rootPicture();
    keepPicture(before, QStringLiteral("before"));
    ASSERT_TRUE(present()) << client->diagnostics().toStdString();

    // The room gets the screen as it is, and the screen is the desktop as it was: only the
    // button and the tools are new.
    ASSERT_TRUE(hubShowsTheScreen()) << meanDifference(client->hubPicture().picture(), client->rootPicture());
    const QImage during = client->rootPicture();
    keepPicture(during, QStringLiteral("presenting"));
    keepPicture(client->hubPicture().picture(), QStringLiteral("room"));
    EXPECT_LT(meanDifference(before, during, clientWindows(true)), 0.5)
        << "mean colour " << meanColour(during).name().toStdString();
    EXPECT_LT(meanDifference(before, client->hubPicture().picture(), clientWindows(true)), 2.0);
    EXPECT_FALSE(stopButton().isEmpty());

    // What the desktop's program draws reaches the room.
    const QRect drawn(1000, 600, 100, 100);
    const QColor magenta(200, 40, 160);
    client->desktop().fill(drawn, magenta);
    EXPECT_TRUE(waitUntil([&] { return nearColour(client->hubPicture().picture().pixelColor(drawn.center()), magenta, 12); }, 60s));

    // Clicks at the middle, a corner and just below the button reach the desktop's program.
    const QList<QPoint> clicks{{800, 500}, {1590, 990}, {stopButton().center().x(), stopButton().bottom() + 16}};
    for (const QPoint& at : clicks) {
        ASSERT_TRUE(client->click(at));
    }
    EXPECT_TRUE(waitUntil([&] { return client->desktop().presses().size() == clicks.size(); }, 30s));
    EXPECT_EQ(client->desktop().presses(), clicks);

    // Stop Presenting: the hub hears it, and the desktop is as it was (the drawn block aside).
    ASSERT_TRUE(client->click(stopButton().center()));
    ASSERT_TRUE(waitUntil([&] { return !client->framesOf(kViewerStop).isEmpty(); }, 30s))
        << client->diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return client->findWindow(QStringLiteral("Stop Presenting"), 1s) == 0; }, 30s));
    EXPECT_EQ(client->desktop().presses().size(), clicks.size());
    const QImage after = client->rootPicture();
    keepPicture(after, QStringLiteral("stopped"));
    EXPECT_LT(meanDifference(before, after, clientWindows(false) << drawn), 0.5);
}

TEST_P(PresentingOnTheDesktop, ThePenDrawsForTheRoomAndTheButtonDrags)
{
    ASSERT_TRUE(present()) << client->diagnostics().toStdString();
    const QRect button = stopButton();

    // The pen on (its tool shows the pen's colour), a drag over the desktop draws a stroke the hub
    // receives and the screen shows.
    const QColor ground = toolGround();
    ASSERT_TRUE(client->click(penTool()));
    ASSERT_TRUE(penToolShows(kPen));
    const QPoint from(600, 400);
    const QPoint to(1100, 450);
    const QPoint middle = (from + to) / 2;
    const QColor beneath = client->colourAt(middle);
    // A stroke and at once a click on the pen tool, with the client held still through both as a
    // busy machine may hold it: the window manager raises the overlay on the stroke's press, and
    // the click must still reach the tool, not draw on the overlay.
    {
        const Stopped stopped(client->process());
        ASSERT_TRUE(client->drag(from, to));
        ASSERT_TRUE(client->click(penTool()));
    }
    ASSERT_TRUE(waitUntil([&] { return !client->framesOf(kDrawStroke).isEmpty(); }, 30s))
        << client->diagnostics().toStdString();
    const QByteArray stroke = client->framesOf(kDrawStroke).first().payload;
    EXPECT_TRUE(stroke.contains("<TargetUserId>" + RunningClient::kOwnID)) << stroke.toStdString();
    EXPECT_GE(stroke.count("<Point>"), 2) << stroke.toStdString();
    QColor seen;
    EXPECT_TRUE(waitUntil([&] { return nearColour(seen = client->colourAt(middle), kPen, 8); }, 30s))
        << "the screen shows " << seen.name().toStdString() << " at the middle (the desktop beneath "
        << beneath.name().toStdString() << "); the stroke sent: " << stroke.toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("stroke"));
    EXPECT_TRUE(waitUntil([&] { return nearColour(seen = client->hubPicture().picture().pixelColor(middle), kPen, 24); }, 30s))
        << "the hub's picture shows " << seen.name().toStdString() << " at the middle";
    EXPECT_TRUE(client->desktop().presses().isEmpty());

    // The pen off (the click above), the desktop takes the clicks again.
    const bool penOff = penToolShows(ground);
    if (!penOff) {
        keepPicture(client->rootPicture(), QStringLiteral("pen-still-on"));
    }
    ASSERT_TRUE(penOff) << "the pen tool shows " << client->colourAt(penTool() - QPoint(26, 26)).name().toStdString()
                        << ", its box's ground " << ground.name().toStdString() << "\n"
                        << client->diagnostics().toStdString();
    ASSERT_TRUE(client->click({800, 700}));
    EXPECT_TRUE(waitUntil([&] { return client->desktop().presses() == QList<QPoint>{{800, 700}}; }, 30s));

    // A viewer's stroke from the hub shows on the presenter's screen; beside it the desktop still
    // takes the clicks.
    client->hub().send(HubFrame{kDrawStroke, "<?xml version=\"1.0\"?><QNCAnnotationStroke><TargetUserId>" +
                                                 RunningClient::kOwnID + "</TargetUserId><ARGBColor>4294901760</ARGBColor>"
                                                 "<Points><Point><X>0.3</X><Y>0.5</Y></Point><Point><X>0.7</X><Y>0.5</Y>"
                                                 "</Point></Points></QNCAnnotationStroke>"});
    EXPECT_TRUE(waitUntil([&] { return showsRed(client->colourAt({800, 500})); }, 30s));
    ASSERT_TRUE(client->click({800, 530}));
    EXPECT_TRUE(waitUntil([&] { return client->desktop().presses().size() == 2; }, 30s));

    // The button drags, and still stops the presentation where it was left.
    const QPoint offset(-300, 200);
    ASSERT_TRUE(client->drag(button.center(), button.center() + offset));
    // (Focused once pressed, the button wears a ring of another blue: its middle is compared.)
    const auto buttonMoved = [&] { return (stopButton().center() - (button.center() + offset)).manhattanLength() <= 2; };
    ASSERT_TRUE(waitUntil(buttonMoved, 30s)) << stopButton().x() << "," << stopButton().y();
    EXPECT_TRUE(client->framesOf(kViewerStop).isEmpty());
    EXPECT_EQ(client->desktop().presses().size(), 2);
    keepPicture(client->rootPicture(), QStringLiteral("dragged"));
    ASSERT_TRUE(client->click(stopButton().center()));
    EXPECT_TRUE(waitUntil([&] { return !client->framesOf(kViewerStop).isEmpty(); }, 30s))
        << client->diagnostics().toStdString();
}

// Stop Presenting acts while the room draws a lot: the hub hears the stop, the overlay goes with
// the strokes though the hub goes on sending them, and the client lives on. (How soon it acts is
// measured by bench_stop_presenting.)
TEST_P(PresentingOnTheDesktop, StopPresentingActsWhileTheRoomDrawsALot)
{
    ASSERT_TRUE(present()) << client->diagnostics().toStdString();
    const auto redPixels = [&] {
        const QImage screen = client->rootPicture();
        qsizetype count = 0;
        for (int y = 0; y < screen.height(); y += 2) {
            for (int x = 0; x < screen.width(); x += 2) {
                count += showsRed(screen.pixelColor(x, y));
            }
        }
        return count;
    };
    const qsizetype before = redPixels();
    StrokeStorm storm(client->hub(), RunningClient::kOwnID);
    storm.start();
    // Past the first stroke of 10,000 points, the room's strokes show.
    qsizetype red = 0;
    ASSERT_TRUE(waitUntil([&] { return storm.sent() > 15 && (red = redPixels()) > before + 500; }, 60s))
        << storm.sent() << " strokes sent; red points on the screen: " << red << " (" << before << " before)\n"
        << client->diagnostics().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("storm"));

    ASSERT_TRUE(client->click(stopButton().center()));
    EXPECT_TRUE(waitUntil([&] { return !client->framesOf(kViewerStop).isEmpty(); }, 60s))
        << client->diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return client->findWindow(QStringLiteral("Stop Presenting"), 1s) == 0; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return (red = redPixels()) <= before; }, 60s)) << red << " red points still show";
    keepPicture(client->rootPicture(), QStringLiteral("stopped"));
    storm.stop();
    EXPECT_EQ(client->process().state(), QProcess::Running) << client->diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositors, PresentingOnTheDesktop,
                         ::testing::Values(Compositor::None, Compositor::Xcompmgr, Compositor::Picom),
                         [](const auto& info) { return compositorName(info.param).toStdString(); });

// The pen under each window manager and compositing manager, at two screen sizes, and on a screen
// of twice the usual resolution (the client's pixels twice as large).
struct PenCase {
    const char* name;
    XServer::WindowManager windowManager;
    Compositor compositor;
    const char* screen;
    int dpi = 0;
};

class PenOnTheDesktop : public PresentingClient, public ::testing::WithParamInterface<PenCase> {
protected:
    void SetUp() override
    {
        RunningClient::Options options;
        options.windowManager = GetParam().windowManager;
        options.compositor = GetParam().compositor;
        options.screen = QString::fromLatin1(GetParam().screen);
        options.dpi = GetParam().dpi;
        start(options);
    }
};

// The first point of a stroke the hub received, in pixels of the screen (a stroke carries
// fractions of the presented picture, y from the top); (-1, -1) when it has none.
QPointF firstPoint(const QByteArray& stroke, const QSize& screen)
{
    static const QRegularExpression point(QStringLiteral("<Point><X>([^<]*)</X><Y>([^<]*)</Y></Point>"));
    const QRegularExpressionMatch match = point.match(QString::fromUtf8(stroke));
    if (!match.hasMatch()) {
        return {-1, -1};
    }
    return {match.captured(1).toDouble() * screen.width(), match.captured(2).toDouble() * screen.height()};
}

TEST_P(PenOnTheDesktop, DrawsFromEveryCornerWhileTheDesktopBeneathStaysLive)
{
    ASSERT_TRUE(present()) << client->diagnostics().toStdString();
    const QSize screen = client->connection().screenSize();
    const QColor ground = toolGround();
    ASSERT_TRUE(client->click(penTool()));
    ASSERT_TRUE(penToolShows(kPen));

    // A drag from each corner and from the middle, a little way towards the middle, is a stroke
    // that starts where the drag started, and the screen shows it. The tools hold the top right
    // corner: the drag there starts beside them.
    const QPoint middle(screen.width() / 2, screen.height() / 2);
    constexpr int kInset = 20;
    const QList<QPoint> starts{{kInset, kInset},
                               {tools().left() - kInset, kInset},
                               {kInset, screen.height() - 1 - kInset},
                               {screen.width() - 1 - kInset, screen.height() - 1 - kInset},
                               middle};
    for (const QPoint& from : starts) {
        SCOPED_TRACE(testing::Message() << "a drag from " << from.x() << "," << from.y());
        const qsizetype before = client->framesOf(kDrawStroke).size();
        const QPoint way = middle - from;
        const QPoint to = way.isNull() ? from + QPoint(150, 50) : from + way * (150.0 / way.manhattanLength());
        ASSERT_TRUE(client->drag(from, to));
        ASSERT_TRUE(waitUntil([&] { return client->framesOf(kDrawStroke).size() > before; }, 30s))
            << client->diagnostics().toStdString();
        const QByteArray stroke = client->framesOf(kDrawStroke)[before].payload;
        EXPECT_LE((firstPoint(stroke, screen) - QPointF(from)).manhattanLength(), 2.0) << stroke.toStdString();
        QColor seen;
        EXPECT_TRUE(waitUntil([&] { return nearColour(seen = client->colourAt((from + to) / 2), kPen, 8); }, 30s))
            << "the screen shows " << seen.name().toStdString();
    }
    keepPicture(client->rootPicture(), QStringLiteral("strokes"));
    EXPECT_TRUE(client->desktop().presses().isEmpty());

    // What the desktop's program draws beside the strokes keeps changing on the screen and in the
    // pictures the room receives.
    const QRect area(screen.width() - 300, middle.y() - 50, 100, 100);
    for (const QColor& colour : {QColor(200, 40, 160), QColor(40, 160, 200), QColor(220, 120, 20)}) {
        client->desktop().fill(area, colour);
        QColor seen;
        EXPECT_TRUE(waitUntil([&] { return nearColour(seen = client->colourAt(area.center()), colour, 8); }, 30s))
            << colour.name().toStdString() << ": the screen shows " << seen.name().toStdString();
        EXPECT_TRUE(waitUntil(
            [&] { return nearColour(seen = client->hubPicture().picture().pixelColor(area.center()), colour, 12); }, 30s))
            << colour.name().toStdString() << ": the room has " << seen.name().toStdString();
    }

    // The pen off, a click beside the strokes reaches the desktop's program.
    ASSERT_TRUE(client->click(penTool()));
    ASSERT_TRUE(penToolShows(ground));
    ASSERT_TRUE(client->click(area.center()));
    EXPECT_TRUE(waitUntil([&] { return client->desktop().presses() == QList<QPoint>{area.center()}; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, PenOnTheDesktop,
    ::testing::Values(PenCase{"openbox_none_1600x1000", XServer::WindowManager::Openbox, Compositor::None, "1600x1000x24"},
                      PenCase{"openbox_xcompmgr_1280x800", XServer::WindowManager::Openbox, Compositor::Xcompmgr, "1280x800x24"},
                      PenCase{"openbox_picom_1600x1000", XServer::WindowManager::Openbox, Compositor::Picom, "1600x1000x24"},
                      PenCase{"evilwm_none_1280x800", XServer::WindowManager::Evilwm, Compositor::None, "1280x800x24"},
                      PenCase{"evilwm_xcompmgr_1600x1000", XServer::WindowManager::Evilwm, Compositor::Xcompmgr, "1600x1000x24"},
                      PenCase{"evilwm_picom_1280x800", XServer::WindowManager::Evilwm, Compositor::Picom, "1280x800x24"},
                      PenCase{"openbox_xcompmgr_1600x1000_dpi192", XServer::WindowManager::Openbox, Compositor::Xcompmgr,
                              "1600x1000x24", 192}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
