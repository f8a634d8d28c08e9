// Presenting from the real client, joined stand-alone to the test hub, on a desktop (a full-screen
// window of another program) without a compositing manager, with xcompmgr and with picom: what
// the room receives, what the presenter's screen shows, where the clicks go, the pen and the Stop
// Presenting button; on a screen split into two monitors at pixel ratios 1 and 2, each monitor and
// a window of another program presented in turn; the run ended by Quit or a stop signal while it
// presents with the sound going to the room. Every picture comes from the X server's root window
// and is kept beside the test's output.
#include "support/PulseAudioServer.h"
#include "support/RunningClient.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kViewerStart = 0x02000001;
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

// The points of a stroke the hub received, in pixels of a presented area of `size` (a stroke
// carries fractions of the presented picture, y from the top).
QList<QPointF> strokePoints(const QByteArray& stroke, const QSize& size)
{
    static const QRegularExpression point(QStringLiteral("<Point><X>([^<]*)</X><Y>([^<]*)</Y></Point>"));
    QList<QPointF> points;
    for (const QRegularExpressionMatch& match : point.globalMatch(QString::fromUtf8(stroke))) {
        points << QPointF(match.captured(1).toDouble() * size.width(), match.captured(2).toDouble() * size.height());
    }
    return points;
}

// A red stroke from a viewer, between two points given as fractions of the presented picture.
QByteArray viewerStroke(QPointF from, QPointF to)
{
    const auto point = [](QPointF p) {
        return "<Point><X>" + QByteArray::number(p.x()) + "</X><Y>" + QByteArray::number(p.y()) + "</Y></Point>";
    };
    return "<?xml version=\"1.0\"?><QNCAnnotationStroke><TargetUserId>" + RunningClient::kOwnID +
           "</TargetUserId><ARGBColor>4294901760</ARGBColor><Points>" + point(from) + point(to) +
           "</Points></QNCAnnotationStroke>";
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
        options.defaults += "StrokeFadeTimerInterval=3600\n";
        client = std::make_unique<RunningClient>(options);
        ASSERT_TRUE(client->start()) << client->error().toStdString();
        ASSERT_TRUE(client->join()) << client->error().toStdString();
    }

    // Presses the connected screen's Present Display (the upper of its two blue buttons down the
    // middle of the main window); true once presenting() holds.
    bool present()
    {
        QList<QPoint> buttons;
        const bool found = waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s);
        if (!found || !client->click(buttons.first())) {
            ADD_FAILURE() << "no Present Display button on the connected screen";
            return false;
        }
        return waitUntil([&] { return presenting(0); }, 60s);
    }

    // One look: the Stop Presenting button and the annotation tools stand on the screen, drawn
    // (the button's blue, the tools' dark ground at their lower left, where no tool is) and
    // placed (the tools where they were at the look before), and the hub has more than
    // `framesBefore` pictures.
    bool presenting(int framesBefore)
    {
        stopWindow = client->findWindow(QStringLiteral("Stop Presenting"), 0s);
        toolsWindow = client->findWindow(QStringLiteral("Annotation Tools"), 0s);
        if (!stopWindow || !toolsWindow || client->hubPicture().frames() <= framesBefore) {
            return false;
        }
        const QRect before = m_toolsSeen;
        m_toolsSeen = tools();
        const QRect button = stopButton();
        const QColor ground = toolGround();
        return m_toolsSeen == before && button.width() >= 40 && button.height() >= 16 &&
               std::max({ground.red(), ground.green(), ground.blue()}) < 100;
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

private:
    QRect m_toolsSeen;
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
    EXPECT_TRUE(client->waitForNoWindow(QStringLiteral("Stop Presenting"), 30s));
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
    client->hub().send(HubFrame{kDrawStroke, viewerStroke({0.3, 0.5}, {0.7, 0.5})});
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
    EXPECT_TRUE(client->waitForNoWindow(QStringLiteral("Stop Presenting"), 60s));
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

// The first point of a stroke the hub received, in pixels of the screen; (-1, -1) when it has none.
QPointF firstPoint(const QByteArray& stroke, const QSize& screen)
{
    return strokePoints(stroke, screen).value(0, QPointF(-1, -1));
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

// ---------------------------------------------------------------------------------------------
// Two monitors side by side on one X screen, at pixel ratios 1 and 2 (Xft.dpi 96 and 192): each
// presented in turn through the display chooser, then a window of another program.

const QList<QRect> kMonitors{{0, 0, 1600, 1000}, {1600, 0, 1600, 1000}};
// A mark of its own on each monitor, where no window of the client stands, tells the room's
// picture of one from the other's.
const QList<QColor> kMarks{{200, 40, 160}, {40, 160, 200}};
QRect markOn(const QRect& monitor)
{
    return QRect(monitor.topLeft() + QPoint(1100, 150), QSize(100, 100));
}

class PresentingOnTwoMonitors : public PresentingClient, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        RunningClient::Options options;
        options.screen = QStringLiteral("3200x1000x24");
        options.dpi = GetParam();
        // Xvfb's one output ("screen") lies under the left monitor; the right one has none. Neither
        // monitor is named like its output, so the client finds its screens by where they lie.
        options.monitorHook = [](XServer& x) {
            const auto monitor = [&](const QString& name, const QRect& r, const QString& output) {
                const QString geometry = QStringLiteral("%1/423x%2/265+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
                return x.runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), name, geometry, output}) == 0;
            };
            return monitor(QStringLiteral("LEFT"), kMonitors[0], QStringLiteral("screen")) &&
                   monitor(QStringLiteral("RIGHT"), kMonitors[1], QStringLiteral("none"));
        };
        start(options);
    }

    // The middle of a sheet's confirming button (Continue, OK) once it is blue, as it turns when
    // there is something to confirm: the widest blue along a line of the sheet's bottom (where the
    // blue name of the chosen item may show too).
    QPoint confirmButtonIn(qulonglong sheet) const
    {
        const auto blue = [](const QColor& c) { return nearColour(c, QColor(31, 111, 181), 12); };
        QPoint middle(-1, -1);
        waitUntil([&] {
            QRect bottom = client->connection().windowGeometry(quint32(sheet));
            bottom.setTop(bottom.bottom() - 60);
            const QImage band = client->rootPicture(bottom);
            int widest = 0;
            for (int y = 0; y < band.height(); ++y) {
                for (const testsupport::Run& run : columnStretches(band.copy(0, y, band.width(), 1), blue, 2)) {
                    if (run.length() > widest) {
                        widest = run.length();
                        middle = bottom.topLeft() + QPoint(run.middle(), y);
                    }
                }
            }
            return widest >= 40;
        }, 30s);
        return middle;
    }

    // Presents a monitor through the display chooser (opened by the Present - More button, the
    // right end of the blue along Present Display; its tiles in the monitors' order); true once
    // presenting() holds with a new picture at the hub.
    bool presentMonitor(int k)
    {
        const int framesBefore = client->hubPicture().frames();
        const qulonglong sheet = pickMonitor(k);
        if (sheet == 0) {
            return false;
        }
        // Continue turns blue once a display is chosen.
        const QPoint continueButton = confirmButtonIn(sheet);
        if (continueButton.x() < 0 || !client->click(continueButton)) {
            ADD_FAILURE() << "no Continue button";
            return false;
        }
        if (!waitUntil([&] { return presenting(framesBefore); }, 60s)) {
            keepPicture(client->rootPicture(), QStringLiteral("not-presenting-%1").arg(k));
            ADD_FAILURE() << "Continue at " << continueButton.x() << "," << continueButton.y();
            return false;
        }
        return true;
    }

    // Opens the display chooser and picks monitor k's tile; the chooser's window once the tile
    // shows as the one chosen, 0 otherwise.
    qulonglong pickMonitor(int k)
    {
        // (Found before the first presentation: Present Display stays disabled after a stop until
        // the hub lists the participants again.)
        // (Alike on two looks: not on a screen that is still changing.)
        QPoint& more = m_presentMore;
        const auto findMore = [&] {
            if (m_presentMoreSettled) {
                return true;
            }
            const QPoint before = more;
            const QList<QPoint> buttons = client->presentButtons();
            const QRect content = client->mainWindowContent();
            const QList<testsupport::Run> blue =
                buttons.isEmpty() ? QList<testsupport::Run>()
                                  : columnStretches(client->rootPicture(QRect(content.left(), buttons.first().y(), content.width(), 1)),
                                                    &RunningClient::isButtonBlue, RunningClient::kButtonTitleGap);
            more = blue.isEmpty() ? QPoint() : QPoint(content.left() + blue.last().last - 8, buttons.first().y());
            return m_presentMoreSettled = !more.isNull() && more == before;
        };
        if (!waitUntil(findMore, 30s) || !client->click(more)) {
            ADD_FAILURE() << "no Present - More button";
            return 0;
        }
        const qulonglong sheet = client->findWindow(QStringLiteral("Present Display"), 30s);
        if (sheet == 0) {
            ADD_FAILURE() << "no display chooser";
            return 0;
        }
        // Each tile's picture of a display: its screen's sky blue, down the middle of the sheet
        // (not the deeper blue of the buttons behind it, which a sheet not yet painted still shows).
        const auto skyBlue = [](const QColor& c) { return nearColour(c, QColor(111, 168, 220), 20); };
        QRect box;
        QList<testsupport::Run> tiles;
        // (Read while the sheet stands still: the window manager may still be placing it.)
        const bool listed = waitUntil([&] {
            box = client->connection().windowGeometry(quint32(sheet));
            tiles = rowStretches(client->rootPicture(QRect(box.center().x(), box.top(), 1, box.height())), skyBlue, 4);
            tiles.removeIf([](const testsupport::Run& run) { return run.length() < 10; });  // a button's blended edge
            return tiles.size() == kMonitors.size() && client->connection().windowGeometry(quint32(sheet)) == box;
        }, 30s);
        keepPicture(client->rootPicture(), QStringLiteral("chooser-%1").arg(k));
        const QPoint tile(box.center().x(), box.top() + tiles.value(k).middle());
        if (!listed || !client->click(tile)) {
            ADD_FAILURE() << tiles.size() << " displays in the chooser";
            return 0;
        }
        // The tile clicked turns pale blue beside its picture, and it alone, once the pointer has
        // left it (while over it, it shows so).
        if (client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(box.left() + 10),
                                                            QString::number(box.top() + 10)}) != 0) {
            ADD_FAILURE() << "the pointer did not move";
            return 0;
        }
        const auto chosen = [](const QColor& c) { return nearColour(c, QColor(181, 226, 250), 12); };
        const int side = box.left() + (tile.x() - box.left()) / 4;
        if (!waitUntil([&] { return chosen(client->colourAt(QPoint(side, tile.y()))); }, 30s) ||
            chosen(client->colourAt(QPoint(side, box.top() + tiles.value(1 - k).middle())))) {
            keepPicture(client->rootPicture(), QStringLiteral("not-chosen-%1").arg(k));
            ADD_FAILURE() << "the tile of display " << k << " at " << tile.x() << "," << tile.y() << " is not the one chosen";
            return 0;
        }
        return sheet;
    }

    bool stopPresenting()
    {
        const qsizetype stops = client->framesOf(kViewerStop).size();
        return client->click(stopButton().center()) &&
               waitUntil([&] { return client->framesOf(kViewerStop).size() > stops; }, 30s) &&
               client->waitForNoWindow(QStringLiteral("Stop Presenting"), 30s);
    }

    // The pointer held at a quarter, the middle and three quarters of `area` reaches the hub as
    // those fractions of it.
    void pointerReachesTheRoomWithin(const QRect& area)
    {
        for (const double f : {0.25, 0.5, 0.75}) {
            const QPoint at(area.x() + qRound(area.width() * f), area.y() + qRound(area.height() * f));
            const qsizetype before = client->mouseFractions().size();
            ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}),
                      0);
            QPointF newest(-1, -1);
            EXPECT_TRUE(waitUntil([&] {
                const QList<QPointF> fractions = client->mouseFractions();
                newest = fractions.size() > before ? fractions.last() : newest;
                return std::abs(newest.x() - f) <= 0.03 && std::abs(newest.y() - f) <= 0.03;
            }, 30s)) << "the pointer at " << f << " of the area; the room has it at " << newest.x() << ", " << newest.y();
        }
    }

    QPoint m_presentMore;
    bool m_presentMoreSettled = false;
};

TEST_P(PresentingOnTwoMonitors, EachMonitorInTurnTakesThePenAndShowsTheRoomsStrokesAsDoesAWindow)
{
    for (int k = 0; k < kMonitors.size(); ++k) {
        client->desktop().fill(markOn(kMonitors[k]), kMarks[k]);
    }
    for (int k = 0; k < kMonitors.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "monitor " << k);
        const QRect monitor = kMonitors[k];
        const QRect other = kMonitors[1 - k];
        ASSERT_TRUE(presentMonitor(k)) << client->diagnostics().toStdString();
        // The room receives this monitor, and sees the pointer where it stands on it.
        QColor seen;
        EXPECT_TRUE(waitUntil([&] {
            const QImage room = client->hubPicture().picture();
            return room.size() == monitor.size() &&
                   nearColour(seen = room.pixelColor(markOn(monitor).center() - monitor.topLeft()), kMarks[k], 12);
        }, 30s)) << "the room's picture " << client->hubPicture().picture().width() << "x"
                 << client->hubPicture().picture().height() << " has " << seen.name().toStdString() << " at the mark\n"
                 << client->diagnostics().toStdString();
        pointerReachesTheRoomWithin(monitor);

        // The pen on, a drag across the middle of the monitor is a stroke spanning it in the
        // monitor's pixels, which the monitor shows and the other does not.
        ASSERT_TRUE(client->click(penTool()));
        ASSERT_TRUE(penToolShows(kPen));
        const QPoint from = monitor.center() - QPoint(300, 50);
        const QPoint to = monitor.center() + QPoint(300, 50);
        const qsizetype before = client->framesOf(kDrawStroke).size();
        ASSERT_TRUE(client->drag(from, to));
        ASSERT_TRUE(waitUntil([&] { return client->framesOf(kDrawStroke).size() > before; }, 30s))
            << "the drag reached no stroke\n" << client->diagnostics().toStdString();
        const QByteArray stroke = client->framesOf(kDrawStroke)[before].payload;
        const QList<QPointF> points = strokePoints(stroke, monitor.size());
        ASSERT_GE(points.size(), 2) << stroke.toStdString();
        EXPECT_LE((points.first() - QPointF(from - monitor.topLeft())).manhattanLength(), 3.0) << stroke.toStdString();
        EXPECT_LE((points.last() - QPointF(to - monitor.topLeft())).manhattanLength(), 3.0) << stroke.toStdString();
        const QPoint middle = (from + to) / 2;
        EXPECT_TRUE(waitUntil([&] { return nearColour(seen = client->colourAt(middle), kPen, 8); }, 30s))
            << "the screen shows " << seen.name().toStdString() << " at the stroke's middle";
        EXPECT_FALSE(nearColour(client->colourAt(middle - monitor.topLeft() + other.topLeft()), kPen, 8));

        // A viewer's stroke shows on this monitor, where the room drew it, and not on the other.
        client->hub().send(HubFrame{kDrawStroke, viewerStroke({0.3, 0.75}, {0.7, 0.75})});
        const QPoint drawn = monitor.topLeft() + QPoint(monitor.width() / 2, monitor.height() * 3 / 4);
        EXPECT_TRUE(waitUntil([&] { return showsRed(seen = client->colourAt(drawn)); }, 30s))
            << "the screen shows " << seen.name().toStdString() << " where the room drew";
        keepPicture(client->rootPicture(), QStringLiteral("strokes-%1").arg(k));
        EXPECT_FALSE(showsRed(client->colourAt(drawn - monitor.topLeft() + other.topLeft())));
        ASSERT_TRUE(stopPresenting()) << client->diagnostics().toStdString();
    }

    // A window of another program presented alone: the room sees the pointer where it stands on
    // the window.
    ProgramWindow window(client->x());
    ASSERT_TRUE(window.show(QRect(2000, 200, 800, 600), QColor(30, 120, 60), QStringLiteral("Chart")))
        << window.error().toStdString();
    QList<QPoint> buttons;
    ASSERT_TRUE(waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s));
    ASSERT_TRUE(client->click(buttons[1]));  // Present Application
    const qulonglong sheet = client->findWindow(QStringLiteral("Present Application"), 30s);
    ASSERT_NE(sheet, 0u);
    // The window's row: its title, in the primary buttons' blue, once the sheet has painted: the
    // white ground of its list of windows runs down a third of its middle at least. (Until then
    // the screen may still show there the main window beneath, with blue buttons of its own.)
    QRect title;
    ASSERT_TRUE(waitUntil([&] {
        const QRect box = client->connection().windowGeometry(quint32(sheet));
        const QImage middle = client->rootPicture(QRect(box.center().x(), box.top(), 1, box.height()));
        qsizetype white = 0;
        for (const testsupport::Run& run : rowStretches(middle, [](const QColor& c) { return c == QColor(Qt::white); })) {
            white = std::max<qsizetype>(white, run.length());
        }
        title = boxOf(client->rootPicture(box), &RunningClient::isButtonBlue).translated(box.topLeft());
        return white >= box.height() / 3 && !title.isEmpty();
    }, 30s));
    keepPicture(client->rootPicture(), QStringLiteral("windows"));
    ASSERT_TRUE(client->click(title.center()));
    const QPoint ok = confirmButtonIn(sheet);
    ASSERT_TRUE(ok.x() >= 0 && client->click(ok));
    const QRect shown = window.geometry();
    ASSERT_TRUE(waitUntil([&] { return client->hubPicture().picture().size() == shown.size(); }, 60s))
        << "the room's picture " << client->hubPicture().picture().width() << "x" << client->hubPicture().picture().height()
        << "\n" << client->diagnostics().toStdString();
    pointerReachesTheRoomWithin(shown);
}

// A monitor picked in the chooser and turned down with the window manager's close is not
// presented later: Present Display shows the room the main (left) monitor.
TEST_P(PresentingOnTwoMonitors, PresentDisplayAfterAPickTurnedDownShowsTheMainMonitor)
{
    for (int k = 0; k < kMonitors.size(); ++k) {
        client->desktop().fill(markOn(kMonitors[k]), kMarks[k]);
    }
    const qulonglong sheet = pickMonitor(1);
    ASSERT_NE(sheet, 0u) << client->diagnostics().toStdString();
    ASSERT_TRUE(client->connection().askWindowManagerToClose(quint32(sheet)));
    ASSERT_TRUE(client->waitForNoWindow(QStringLiteral("Present Display"), 30s)) << "the chooser stays";
    QList<QPoint> buttons;
    ASSERT_TRUE(waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s));
    ASSERT_TRUE(client->click(buttons.first()));  // Present Display
    const QRect monitor = kMonitors[0];
    QColor seen;
    EXPECT_TRUE(waitUntil([&] {
        const QImage room = client->hubPicture().picture();
        return room.size() == monitor.size() &&
               nearColour(seen = room.pixelColor(markOn(monitor).center() - monitor.topLeft()), kMarks[0], 12);
    }, 30s)) << "the room's picture " << client->hubPicture().picture().width() << "x"
             << client->hubPicture().picture().height() << " has " << seen.name().toStdString() << " at the left mark\n"
             << client->diagnostics().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("presenting-after-turned-down"));
}

INSTANTIATE_TEST_SUITE_P(Ratios, PresentingOnTwoMonitors, ::testing::Values(96, 192),
                         [](const auto& info) { return "dpi" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------------
// Ending the run while presenting

struct EndingCase {
    const char* name;
    int signal;  // sent from outside; 0: Quit from the keyboard
};

class EndingWhilePresenting : public PresentingClient, public ::testing::WithParamInterface<EndingCase> {};

// Presenting with the computer's sound going to the room (the media stream, whose capture device
// is the default output of the suite's own sound server), the run ends: a stop signal ends it as
// Quit does. The hub hears the presentation stop and then the connection close, the sound goes
// back to the output it came from, the log file is marked clean and the working folder is gone.
TEST_P(EndingWhilePresenting, TheMeetingIsLeftAndTheSoundPutBack)
{
    PulseAudioServer* pulse = PulseAudioServer::shared();
    if (!pulse) {
        ZP_SKIP_OR_FAIL("no sound server");
    }
    pulse->reset();
    const QString output = pulse->defaultSink();
    const auto captureModules = [&] {
        return pulse->modules(QStringLiteral("module-null-sink")).filter(QStringLiteral("zorvoplexa")).size() +
               pulse->modules(QStringLiteral("module-remap-source")).filter(QStringLiteral("zorvoplexa")).size();
    };
    RunningClient::Options options;
    options.enterpriseProfile = KeyValues{{"AudioVideoStreamingSupport", "True"}};
    options.authExtra = "<StreamSupported>2</StreamSupported>";
    options.soundServer = pulse->serverString();
    options.networkLink = true;
    options.defaults = "AVMode=true\ness=true\n";
    start(options);
    if (HasFatalFailure()) {
        return;
    }
    TestHub& hub = client->hub();
    const QDir runs(client->home() + QStringLiteral("/.cache/Zorvo/Plexa/working"));
    ASSERT_EQ(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return client->logText().startsWith(QStringLiteral("false\n")); }, 30s));

    // Present Display: the room is offered the stream, and the sound goes to the capture device.
    QList<QPoint> buttons;
    ASSERT_TRUE(waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s));
    ASSERT_TRUE(client->click(buttons.first()));
    ASSERT_TRUE(waitUntil([&] {
        const QList<HubFrame> starts = client->framesOf(kViewerStart);
        return !starts.isEmpty() && starts.last().payload.contains("SdpOfferAnswer") &&
               client->findWindow(QStringLiteral("Stop Presenting"), 0s) != 0;
    }, 60s)) << "no media presentation\n" << client->diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return pulse->defaultSink() == QStringLiteral("zorvoplexa_ace"); }, 30s))
        << "the sound does not go to the room: " << pulse->defaultSink().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("presenting"));
    ASSERT_EQ(client->framesOf(kViewerStop).size(), 0);
    ASSERT_EQ(hub.clientsDisconnected(), 0);

    if (GetParam().signal != 0) {
        ::kill(pid_t(client->process().processId()), GetParam().signal);
    } else {
        ASSERT_TRUE(client->key(QStringLiteral("ctrl+q")));
    }
    ASSERT_TRUE(client->process().waitForFinished(60000)) << client->diagnostics().toStdString();
    EXPECT_EQ(client->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->process().exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return hub.clientsDisconnected() == 1; }, 30s)) << "the hub connection stays open";
    EXPECT_EQ(client->framesOf(kViewerStop).size(), 1) << "the hub never heard the presentation stop";
    EXPECT_EQ(pulse->defaultSink(), output);
    EXPECT_EQ(captureModules(), 0) << "the capture device stays on the sound server";
    EXPECT_TRUE(client->logText().startsWith(QStringLiteral("true\n"))) << client->logText().left(40).toStdString();
    if (GetParam().signal != 0) {
        EXPECT_TRUE(client->logText().contains(QStringLiteral("Signal %1 received: quitting").arg(GetParam().signal)));
    }
    EXPECT_TRUE(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingWhilePresenting,
                         ::testing::Values(EndingCase{"quit", 0}, EndingCase{"sigterm", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
