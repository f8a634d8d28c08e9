// The presenter's annotation windows on a real X server (Xvfb, 1920 x 1080, Openbox, which
// honours "stays above"): stacking, the mouse passing through the overlay or drawing on it, the
// overlay's shape without a compositing manager and its clear background with one.
#include "annotation/ui/AnnotationFixture.h"

#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "hub/commands/ViewerDrawStrokeCommand.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "lookup/HUBConnectionData.h"
#include "support/HubSession.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/XDesktop.h"
#include "support/XServer.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScreen>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <map>

using namespace annotationtest;
using testsupport::HubFrame;
using testsupport::TestHub;
using testsupport::XServer;

namespace {

// Limits for what the X server and the window manager do on a loaded machine: waits end as soon
// as their condition holds, so only a failure takes this long.
constexpr std::chrono::seconds kXLimit(30);
constexpr int kXLimitMs = 30000;

// An ordinary application window: a flat colour, counting the presses it gets.
class OrdinaryWindow : public QWidget {
public:
    explicit OrdinaryWindow(const QColor& fill) : m_fill(fill) { setWindowTitle(QStringLiteral("Ordinary")); }
    int presses = 0;
    // Its program draws it anew in another colour.
    void refill(const QColor& fill)
    {
        m_fill = fill;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_fill); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    QColor m_fill;
};

class AnnotationX11Test : public AnnotationFixture {
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        x = testsupport::sharedXServer();
        if (!x || QGuiApplication::platformName() != QLatin1String("xcb")) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
    }

    void TearDown() override
    {
        AnnotationToolsWindowController::destroyShared();
        AnnotationWindow::setPresenterOverlay(nullptr);
        AnnotationFixture::TearDown();
    }

    // The top-level windows (frames, and the windows no window manager handles) bottom to top, as
    // the X server stacks them.
    static QList<xcb_window_t> stacking()
    {
        syncWithX();
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        QList<xcb_window_t> order;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            order = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        return order;
    }

    // Waits until `upper` is stacked above every window of `lower`.
    bool stackedAbove(const QWidget* upper, const QList<const QWidget*>& lower) const
    {
        return testsupport::waitUntil(
            [&] {
                const QList<xcb_window_t> order = stacking();
                const qsizetype top = order.indexOf(frameOf(upper));
                return top >= 0 && std::all_of(lower.begin(), lower.end(), [&](const QWidget* w) {
                           const qsizetype i = order.indexOf(frameOf(w));
                           return i >= 0 && i < top;
                       });
            },
            kXLimit);
    }

    // Runs what this process has queued (a pen switch posts its work) and makes one round trip on
    // Qt's own X connection: the server has then carried out every shape and mask request the
    // windows made, so input a later xdotool sends meets the windows as they now are.
    static void syncWithX()
    {
        QCoreApplication::processEvents();
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        ASSERT_NE(connection, nullptr);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    void xdotool(const QStringList& arguments) const
    {
        syncWithX();
        ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), arguments, nullptr, kXLimit), 0)
            << arguments.join(' ').toStdString();
    }

    // The window manager's frame around `window`: the child of the root window that holds it.
    static xcb_window_t frameOf(const QWidget* window) { return testsupport::topLevelWindowOf(window); }

    // The top-level window (a frame) the X server finds under the pointer.
    static xcb_window_t frameUnderPointer()
    {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) {
            return XCB_NONE;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        const xcb_window_t child = pointer ? pointer->child : XCB_NONE;
        free(pointer);
        return child;
    }

    // The top-level window that takes a click on `window`: its frame, or for the overlay with the
    // pen on the window that takes the pointer over it.
    static xcb_window_t receiverOf(const QWidget* window)
    {
        const auto* overlay = qobject_cast<const AnnotationWindow*>(window);
        return overlay && !overlay->ignoresMouseEvents() ? overlay->pointerCatcherWindow() : frameOf(window);
    }

    // Moves the pointer to `at` and waits until it is over `window`. A change to a window's input
    // shape reaches the frame around it only once the window manager has handled the shape
    // notification; until then a click lands on the frame and is lost. Each look moves the
    // pointer off by a pixel and back, so that the server finds the window under it anew (and
    // "--sync" always has a move to wait for).
    void pointTo(const QWidget* window, const QPoint& at) const
    {
        const xcb_window_t frame = receiverOf(window);
        ASSERT_NE(frame, static_cast<xcb_window_t>(XCB_NONE));
        const bool over = testsupport::waitUntil(
            [&] {
                for (const QPoint& p : {at + QPoint(1, 0), at}) {
                    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                             QString::number(p.y())});
                }
                return frameUnderPointer() == frame;
            },
            kXLimit);
        ASSERT_TRUE(over) << "the pointer at " << at.x() << "," << at.y() << " never reached "
                          << window->windowTitle().toStdString();
    }

    // A real click at `at`, once the pointer there is over `target`.
    void click(const QWidget* target, const QPoint& at) const
    {
        pointTo(target, at);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    void realDrag(const QWidget* target, const QPoint& from, const QPoint& to) const
    {
        pointTo(target, from);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        const QPoint middle = (from + to) / 2;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                 QString::number(middle.y())});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()), QString::number(to.y()),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    static QColor screenPixel(const QPoint& at)
    {
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    static bool near(const QColor& a, const QColor& b)
    {
        return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
    }

    bool screenShows(const QPoint& at, const QColor& color) const
    {
        return testsupport::waitUntil([&] { return near(screenPixel(at), color); }, kXLimit);
    }

    // A window's place once the window manager has handled it: the same in two looks in a row,
    // each after a round trip that lets this process hear what the manager did.
    static QRect settledGeometry(const QWidget* window)
    {
        QRect previous;
        QRect now;
        testsupport::waitUntil(
            [&] {
                syncWithX();
                now = window->geometry();
                const bool same = now == previous;
                previous = now;
                return same;
            },
            kXLimit);
        return now;
    }

    static void show(QWidget* window)
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kXLimitMs));
    }

    // An ordinary window in `area`, shown, with the overlay of a presentation shown over it.
    std::unique_ptr<AnnotationWindow> overlayOver(OrdinaryWindow& below, const QRect& area)
    {
        EXPECT_FALSE(AnnotationDesktop::hasCompositingManager());
        below.setGeometry(area);
        show(&below);
        auto overlay = presenterOverlay();
        show(overlay.get());
        return overlay;
    }

    // The overlay of a presentation, registered where the tool windows find it.
    std::unique_ptr<AnnotationWindow> presenterOverlay()
    {
        auto overlay = std::make_unique<AnnotationWindow>();
        AnnotationWindow::setPresenterOverlay(overlay.get());
        overlay->annotationView()->setAllowAnnotation(true);
        overlay->annotationView()->setUUID(kMe);
        overlay->annotationView()->setIsFullScreen(true);
        return overlay;
    }

    XServer* x = nullptr;
};

TEST_F(AnnotationX11Test, OverlayStaysAboveAndKeepsTheToolWindowsAboveIt)
{
    auto overlay = presenterOverlay();
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1920, 1080));  // Openbox keeps no panel strip
    show(overlay.get());

    // An ordinary window activated later stays below the overlay.
    OrdinaryWindow ordinary(Qt::darkCyan);
    ordinary.setGeometry(200, 200, 600, 400);
    show(&ordinary);
    ordinary.raise();
    ordinary.activateWindow();
    xdotool({QStringLiteral("windowactivate"), QString::number(ordinary.winId())});
    EXPECT_TRUE(stackedAbove(overlay.get(), {&ordinary}));

    // Tool and settings windows shown before the overlay came up go back above it.
    AnnotationToolsWindowController& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    overlay->close();
    tools.presentingStarted();
    tools.annotationToolsWindow->AnnotationSettingsButton->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools.annotationSettingsWindow, kXLimitMs));
    overlay->makeKeyAndOrderFront();
    EXPECT_TRUE(stackedAbove(tools.annotationToolsWindow, {overlay.get(), &ordinary}));
    EXPECT_TRUE(stackedAbove(tools.annotationSettingsWindow, {overlay.get(), &ordinary}));
    EXPECT_EQ(settledGeometry(tools.annotationToolsWindow), QRect(1856, 0, 64, 192));

    // Raised over them, the overlay gives way again by itself (it follows every restacking of the
    // screen; how long it stood above is the server's and this process's timing, not looked at),
    // and stays below as a stroke arrives.
    xdotool({QStringLiteral("windowraise"), QString::number(overlay->winId())});
    EXPECT_TRUE(stackedAbove(tools.annotationToolsWindow, {overlay.get()}));
    overlay->annotationView()->addRemoteStroke({{0.1, 0.1}, {0.2, 0.2}}, Qt::red);
    EXPECT_TRUE(stackedAbove(tools.annotationToolsWindow, {overlay.get()}));

    // Standing above the overlay, the windows keep their places as strokes arrive: none is raised
    // again (which would have the window manager restack the screen at each stroke).
    EXPECT_TRUE(testsupport::waitUntil([&] { return overlay->annotationView()->setAnnotationWindowLevel().isEmpty(); }, kXLimit));
    for (int i = 0; i < 3; ++i) {
        overlay->annotationView()->addRemoteStroke({{0.3, 0.1 * i}, {0.4, 0.1 * i}}, Qt::red);
        EXPECT_TRUE(overlay->annotationView()->setAnnotationWindowLevel().isEmpty());
    }
    EXPECT_TRUE(stackedAbove(tools.annotationToolsWindow, {overlay.get()}));
    EXPECT_TRUE(stackedAbove(tools.annotationSettingsWindow, {overlay.get()}));
}

TEST_F(AnnotationX11Test, MousePassesThroughWithThePenOffAndDrawsWithItOn)
{
    OrdinaryWindow below(Qt::darkGreen);
    below.setGeometry(100, 100, 1000, 700);
    show(&below);
    auto overlay = presenterOverlay();
    show(overlay.get());
    AnnotationToolsWindowController& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    tools.presentingStarted();

    click(&below, {400, 400});
    EXPECT_TRUE(testsupport::waitUntil([&] { return below.presses == 1; }, kXLimit));

    tools.annotationToolsWindow->AnnotationButton->click();  // pen on
    realDrag(overlay.get(), {300, 300}, {700, 500});
    ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == 1; }, kXLimit));
    EXPECT_EQ(below.presses, 1);
    EXPECT_GE(strokes[0]->points.size(), 2);
    EXPECT_NEAR(strokes[0]->points.first().x(), 300.0 / 1920, 1e-9);
    EXPECT_NEAR(strokes[0]->points.first().y(), 1.0 - 300.0 / 1080, 1e-9);
    EXPECT_TRUE(screenShows({500, 400}, defaultAnnotationColor()));

    tools.annotationToolsWindow->AnnotationButton->click();  // pen off
    click(&below, {900, 600});
    EXPECT_TRUE(testsupport::waitUntil([&] { return below.presses == 2; }, kXLimit));

    // Closed, the overlay lets the mouse through when shown again.
    overlay->close();
    overlay->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get(), kXLimitMs));
    click(&below, {800, 500});
    EXPECT_TRUE(testsupport::waitUntil([&] { return below.presses == 3; }, kXLimit));
}

TEST_F(AnnotationX11Test, ThePenDrawsFromAnywhereOverALiveScreenAtAnySize)
{
    OrdinaryWindow below(Qt::darkGreen);
    auto overlay = overlayOver(below, {0, 0, 1920, 1080});
    overlay->setIgnoresMouseEvents(false);  // the pen on

    // A drag from each corner and from the middle, a little way towards the middle, is a stroke
    // that starts where the drag started, and shows.
    const QPoint middle(960, 540);
    const auto drawsFrom = [&](const QPoint& from, const QSize& area, const QPoint& origin) {
        SCOPED_TRACE(testing::Message() << "drag from " << from.x() << "," << from.y());
        const std::size_t before = strokes.size();
        const QPoint way = middle - from;
        const QPoint to = from + (way.manhattanLength() > 0 ? way * (200.0 / way.manhattanLength()) : QPoint(150, 50));
        realDrag(overlay.get(), from, to);
        ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == before + 1; }, kXLimit));
        const QPointF first = strokes.back()->points.first();
        EXPECT_NEAR(first.x(), double(from.x() - origin.x()) / area.width(), 1e-9);
        EXPECT_NEAR(first.y(), 1.0 - double(from.y() - origin.y()) / area.height(), 1e-9);
        EXPECT_TRUE(screenShows((from + to) / 2, defaultAnnotationColor()));
    };
    const QSize full(1920, 1080);
    for (const QPoint& from : {QPoint(10, 10), QPoint(1909, 10), QPoint(10, 1069), QPoint(1909, 1069), middle}) {
        drawsFrom(from, full, {});
    }
    EXPECT_EQ(below.presses, 0);

    // What the window beneath draws keeps showing while the pen is on, beside the strokes.
    const QPoint aside(1500, 300);
    ASSERT_TRUE(screenShows(aside, Qt::darkGreen));
    for (const QColor& colour : {QColor(Qt::darkCyan), QColor(Qt::darkMagenta), QColor(Qt::darkYellow)}) {
        below.refill(colour);
        EXPECT_TRUE(screenShows(aside, colour)) << colour.name().toStdString();
    }

    // The overlay at another size and place takes the pen over all of it.
    const QRect smaller(200, 150, 1000, 600);
    overlay->setGeometry(smaller);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            syncWithX();
            return frameOf(overlay.get()) && overlay->geometry() == smaller;
        },
        kXLimit));
    // Its points are still fractions of the presented screen, which the room sees.
    drawsFrom(smaller.bottomRight() - QPoint(10, 10), full, {});
    drawsFrom(smaller.topLeft() + QPoint(10, 10), full, {});
    EXPECT_EQ(below.presses, 0);

    // The pen off, the clicks beside the strokes reach the window beneath again.
    overlay->setIgnoresMouseEvents(true);
    click(&below, aside);
    EXPECT_TRUE(testsupport::waitUntil([&] { return below.presses == 1; }, kXLimit));
}

TEST_F(AnnotationX11Test, WithoutACompositorOnlyTheStrokesCoverTheScreen)
{
    OrdinaryWindow below(Qt::darkGreen);
    auto overlay = overlayOver(below, {100, 100, 1200, 800});
    EXPECT_FALSE(overlay->isTranslucent());
    EXPECT_TRUE(screenShows({600, 540}, Qt::darkGreen));

    overlay->annotationView()->addRemoteStroke({{0.1, 0.5}, {0.9, 0.5}}, Qt::red);
    EXPECT_TRUE(screenShows({960, 540}, Qt::red));
    EXPECT_TRUE(screenShows({960, 400}, Qt::darkGreen));
    EXPECT_TRUE(screenShows({150, 150}, Qt::darkGreen));
    // A stroke under the tool window shows where the tool window was once it goes.
    AnnotationToolsWindowController& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    tools.presentingStarted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools.annotationToolsWindow, kXLimitMs));
    ASSERT_TRUE(stackedAbove(tools.annotationToolsWindow, {overlay.get()}));
    overlay->annotationView()->addRemoteStroke({{0.9, 0.05}, {1.0, 0.05}}, Qt::red);
    EXPECT_TRUE(screenShows({1800, 54}, Qt::red));
    EXPECT_FALSE(near(screenPixel({1890, 54}), Qt::red));
    tools.annotationToolsWindow->close();
    EXPECT_TRUE(screenShows({1890, 54}, Qt::red));
    // Cleared, nothing of the overlay shows.
    overlay->annotationView()->cleanUp();
    EXPECT_TRUE(screenShows({960, 540}, Qt::darkGreen));
}

// A top panel keeps its strip: the overlay leaves it uncovered, yet strokes lie where the room sees
// them in its picture of the whole screen (or of the presented window), received or drawn.
TEST_F(AnnotationX11Test, WithATopPanelStrokesLieWhereTheRoomSeesThem)
{
    constexpr int kPanel = 32;
    const QColor panelColour(40, 40, 90);
    testsupport::PanelWindow panel(*x);
    ASSERT_TRUE(panel.show(kPanel, panelColour)) << panel.error().toStdString();
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return QGuiApplication::primaryScreen()->availableGeometry().top() == kPanel; }, kXLimit));
    const testsupport::XConnection root(x->display());
    const auto rootShows = [&](const QPoint& at, const QColor& colour) {
        return testsupport::waitUntil(
            [&] {
                const QImage pixel = root.rootPicture(QRect(at, QSize(1, 1)));
                return !pixel.isNull() && testsupport::nearColour(pixel.pixelColor(0, 0), colour, 6);
            },
            kXLimit);
    };
    OrdinaryWindow below(Qt::darkGreen);
    below.setGeometry(100, 100, 1200, 800);
    show(&below);

    for (const testsupport::Compositor kind : {testsupport::Compositor::None, testsupport::Compositor::Xcompmgr}) {
        SCOPED_TRACE(testsupport::compositorName(kind).toStdString());
        testsupport::CompositingManager compositor;
        ASSERT_TRUE(compositor.start(*x, kind)) << compositor.error().toStdString();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return AnnotationDesktop::hasCompositingManager() == (kind != testsupport::Compositor::None); },
            kXLimit));
        auto overlay = presenterOverlay();
        overlay->moveWindow();
        EXPECT_EQ(overlay->geometry(), QRect(0, kPanel, 1920, 1080 - kPanel));
        show(overlay.get());
        AnnotationView* canvas = overlay->annotationView();

        // A viewer's stroke a tenth down the picture lies at row 108 of the screen; one along the
        // picture's top edge falls in the panel's strip and is not drawn over the panel.
        StrokeModel stroke;
        stroke.targetUserID = kMe;
        stroke.color = Qt::red;
        stroke.points = {{0.2, 0.1}, {0.8, 0.1}};
        ASSERT_TRUE(canvas->drawReceivedStroke(stroke, true));
        stroke.points = {{0.2, 0.0}, {0.8, 0.0}};
        ASSERT_TRUE(canvas->drawReceivedStroke(stroke, true));
        EXPECT_TRUE(rootShows({960, 108}, Qt::red));
        EXPECT_TRUE(rootShows({960, 137}, Qt::darkGreen));
        EXPECT_TRUE(rootShows({960, kPanel / 2}, panelColour));

        // A drag with the pen reaches the hub as fractions of the whole screen.
        overlay->setIgnoresMouseEvents(false);
        strokes.clear();
        realDrag(overlay.get(), {400, 216}, {800, 540});
        ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == 1; }, kXLimit));
        EXPECT_NEAR(strokes.back()->points.first().x(), 400.0 / 1920, 1e-9);
        EXPECT_NEAR(strokes.back()->points.first().y(), 1.0 - 216.0 / 1080, 1e-9);
        EXPECT_NEAR(strokes.back()->points.last().y(), 0.5, 1e-9);
        EXPECT_TRUE(rootShows({600, 378}, defaultAnnotationColor()));
        overlay->setIgnoresMouseEvents(true);

        // While a window is presented, its captured area is the picture.
        canvas->cleanUp();
        AnnotationDesktop::setSharedWindowAreaSource([] { return std::optional<QRect>(QRect(480, 270, 960, 540)); });
        stroke.color = Qt::blue;
        stroke.points = {{0.0, 0.5}, {1.0, 0.5}};
        ASSERT_TRUE(canvas->drawReceivedStroke(stroke, true));
        EXPECT_TRUE(rootShows({960, 540}, Qt::blue));
        EXPECT_TRUE(rootShows({400, 540}, Qt::darkGreen));
        overlay->setIgnoresMouseEvents(false);
        strokes.clear();
        realDrag(overlay.get(), {720, 405}, {960, 540});
        ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == 1; }, kXLimit));
        EXPECT_NEAR(strokes.back()->points.first().x(), 0.25, 1e-9);
        EXPECT_NEAR(strokes.back()->points.first().y(), 0.75, 1e-9);
        AnnotationDesktop::setSharedWindowAreaSource({});
        overlay->close();
        overlay.reset();
        AnnotationWindow::setPresenterOverlay(nullptr);
        compositor.stop();
    }
}

TEST_F(AnnotationX11Test, ALargeStrokeGoesABandAtATimeAndLeavesNothingBehind)
{
    OrdinaryWindow below(Qt::darkGreen);
    auto overlay = overlayOver(below, {0, 0, 1920, 1080});
    AnnotationView* canvas = overlay->annotationView();
    canvas->setIsPersistent(true);  // only the stroke not quite opaque fades
    canvas->addRemoteStroke({{0.02, 0.1}, {0.02, 0.1}, {0.1, 0.1}}, Qt::blue);
    // Up and down across the screen: every row of the band is cut into some sixty pieces.
    QList<QPointF> zigzag{{0.0, 0.0}};
    for (int i = 0; i < 60; ++i) {
        zigzag.append({0.05 + 0.9 * i / 59, i % 2 ? 0.3 : 0.7});
    }
    canvas->addRemoteStroke(zigzag, QColor(255, 0, 0, 254));
    const QRect band(0, 300, 1920, 480);
    const auto redPixels = [&] {
        const QImage picture =
            QGuiApplication::primaryScreen()->grabWindow(0, band.x(), band.y(), band.width(), band.height()).toImage();
        int red = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                red += near(picture.pixelColor(x, y), Qt::red);
            }
        }
        return red;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return redPixels() > 50000; }, kXLimit));
    ASSERT_TRUE(screenShows({96, 108}, Qt::blue));

    // Each change of a tile's shape is heard; the tiles stand between the overlay and whatever the
    // stacking puts above them.
    testsupport::XConnection watcher(x->display());
    ASSERT_TRUE(watcher.isValid());
    const QList<xcb_window_t> order = stacking();
    const qsizetype own = order.indexOf(xcb_window_t(overlay->winId()));
    ASSERT_GE(own, 0);
    QList<xcb_window_t> tiles;
    for (qsizetype i = own + 1; i < order.size() && tiles.size() < (1920 / 256 + 1) * (1080 / 256 + 1); ++i) {
        tiles.append(order[i]);
        xcb_shape_select_input(watcher.get(), order[i], 1);
    }
    watcher.sync();

    // It goes: in steps, each uncovering a band of rows of a tile, and nothing of it stays.
    while (canvas->remotePaths().size() == 2) {
        canvas->degradeColor();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return redPixels() == 0; }, kXLimit));
    EXPECT_TRUE(screenShows({960, 540}, Qt::darkGreen));
    EXPECT_TRUE(screenShows({96, 108}, Qt::blue));
    watcher.sync();
    std::map<xcb_window_t, int> changes;
    const quint8 shapeNotify = xcb_get_extension_data(watcher.get(), &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher.get())) {
        if ((event->response_type & 0x7F) == shapeNotify) {
            ++changes[reinterpret_cast<xcb_shape_notify_event_t*>(event)->affected_window];
        }
        std::free(event);
    }
    int most = 0;
    for (const auto& [window, count] : changes) {
        most = std::max(most, count);
    }
    EXPECT_GE(most, 4) << "the stroke went from " << changes.size() << " tiles in one change each";
}

TEST_F(AnnotationX11Test, TheStrokesConnectionFailingIsToldOnceAndThePenGoesOn)
{
    OrdinaryWindow below(Qt::darkGreen);
    below.setGeometry(100, 100, 1200, 800);
    show(&below);
    const auto linesWith = [&](const QString& text) {
        return log->lines().filter(QStringLiteral("The strokes' own connection to the X server ") + text).size();
    };
    const QString refused = QStringLiteral("could not be opened (the server refused it or closed it)");
    const QString closed = QStringLiteral("failed (the server refused it or closed it)");

    // A display that refuses the tiles' connection (it opens as the overlay first shows).
    {
        auto overlay = presenterOverlay();
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":65431");
        show(overlay.get());
        qputenv("DISPLAY", display);
        ASSERT_TRUE(testsupport::waitUntil([&] { return linesWith(refused) > 0; }, kXLimit));
        overlay->annotationView()->addRemoteStroke({{0.1, 0.5}, {0.9, 0.5}}, Qt::red);
        overlay->setIgnoresMouseEvents(false);  // the pen on
        realDrag(overlay.get(), {300, 300}, {700, 500});
        ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == 1; }, kXLimit));
        EXPECT_EQ(linesWith(refused), 1);
    }

    // The tiles' connection closed under them (as xkill does to the program that owns a window).
    auto overlay = overlayOver(below, {100, 100, 1200, 800});
    AnnotationView* canvas = overlay->annotationView();
    canvas->addRemoteStroke({{0.1, 0.5}, {0.9, 0.5}}, Qt::red);
    ASSERT_TRUE(screenShows({960, 540}, Qt::red));
    const QList<xcb_window_t> order = stacking();
    const qsizetype own = order.indexOf(xcb_window_t(overlay->winId()));
    ASSERT_TRUE(own >= 0 && own + 1 < order.size());
    const xcb_window_t tile = order[own + 1];  // the picture's tiles stand right above the overlay
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_kill_client(connection, tile);
    xcb_flush(connection);
    ASSERT_TRUE(testsupport::waitUntil([&] { return linesWith(closed) > 0; }, kXLimit));

    // The room's strokes come and go, the windows are restacked, and the pen draws on: nothing more
    // is told.
    canvas->addRemoteStroke({{0.1, 0.3}, {0.9, 0.3}}, Qt::blue);
    canvas->cleanUp();
    canvas->degradeColor();
    overlay->setIgnoresMouseEvents(false);
    realDrag(overlay.get(), {400, 300}, {800, 500});
    ASSERT_TRUE(testsupport::waitUntil([&] { return strokes.size() == 2; }, kXLimit));
    EXPECT_NEAR(strokes[1]->points.first().x(), 400.0 / 1920, 1e-9);
    EXPECT_EQ(linesWith(closed), 1);
    EXPECT_EQ(linesWith(refused), 1);
}

// A document as the client writes it.
QString clientXml(const QString& root, const QString& children)
{
    return "<?xml version=\"1.0\"?><" + root
        + " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        + children + "</" + root + ">";
}

// A document as the hub writes it.
QByteArray hubXml(const QString& root, const QString& children)
{
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + root + ">" + children + "</" + root + ">").toUtf8();
}

QString strokeXml(const QString& target, quint32 color, const QString& points)
{
    return "<TargetUserId>" + target + "</TargetUserId><ARGBColor>" + QString::number(color) + "</ARGBColor><Points>"
        + points + "</Points>";
}

constexpr quint32 kDrawStroke = 0x0200000C;
constexpr quint32 kSetAnnotation = 0x20000003;
constexpr quint32 kConnectedUsers = 0x20000001;

TEST_F(AnnotationX11Test, EndToEndThroughTheHubConnection)
{
    // The real connection: its own senders and session, TestHub on loopback.
    AnnotationHub::setStrokeSender({});
    AnnotationHub::setAllowAnnotationSender({});
    AnnotationHub::setSessionSource({}, {});
    const QString presenter = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    hub.replyTo(0x04000002, {HubFrame{0x04000003, hubXml("QNCAuthResponse", "<Authenticated>true</Authenticated><uniqueId>"
                                                                             + kMe + "</uniqueId><Version>3.1.0.0</Version>")}});
    hub.replyTo(0x04000000, {HubFrame{0x04000001, hubXml("QNCRXConfiguration", "<RoomName>Room</RoomName>"
                                                                               "<DisplayCount>1</DisplayCount>")}});
    const auto bridge = ConnectionEventBridge::getInstance();
    ClientDataStream::setCommandLookup({});
    ClientDataStream::invalidateReconnect();
    ClientDataStream::installCommandConnection();
    const auto cds = ClientDataStream::getInstance();
    auto record = std::make_shared<HUBConnectionData>();
    record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
    record->setServerServicePort(hub.port());
    record->setServerCertificateHash(hub.certificateSha1());
    cds->connectUsingPin(record, QStringLiteral("Presenter"));
    ASSERT_TRUE(hub.waitForFrames(2, kXLimit));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cds->isTimeoutTimerActive() && AnnotationHub::ownUserID() == kMe; },
                                       kXLimit));
    EXPECT_EQ(AnnotationHub::hubVersionMajor(), 3);
    hub.clearReceived();
    auto framesOf = [&](quint32 id) {
        QStringList payloads;
        for (const HubFrame& frame : hub.receivedFrames()) {
            if (frame.commandID == id) {
                payloads.append(QString::fromUtf8(frame.payload));
            }
        }
        return payloads;
    };
    auto waitForFrames = [&](quint32 id, qsizetype count) {
        return testsupport::waitUntil([&] { return framesOf(id).size() >= count; }, kXLimit);
    };

    // A viewer's canvas over the presenter's 640 x 360 picture, red 2 chosen.
    AnnotationView viewer;
    viewer.resize(640, 360);
    viewer.setImageSize(QSizeF(640, 360));
    viewer.setVisFrame(QRectF(0, 0, 640, 360));
    viewer.setUUID(presenter);
    viewer.setAllowAnnotation(true);
    viewer.setColor(paletteSwatch(MarkerColor::Red).color);
    show(&viewer);
    QTest::mousePress(&viewer, Qt::LeftButton, {}, {64, 36});
    QTest::mouseMove(&viewer, {320, 180});
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, {320, 180});
    const QString points = "<Point><X>0.1</X><Y>0.1</Y></Point><Point><X>0.5</X><Y>0.5</Y></Point>";
    ASSERT_TRUE(waitForFrames(kDrawStroke, 1));
    EXPECT_EQ(framesOf(kDrawStroke), QStringList{clientXml("QNCAnnotationStroke", strokeXml(presenter, 4291767065u, points))});
    viewer.hide();
    hub.clearReceived();

    // The presenter's overlay on display 0, the pen on.
    AnnotationDesktop::setDisplaySelectedForSharingSource([] { return 0; });
    AnnotationDesktop::setScreenNumberResolver([](const QScreen*) { return 0; });
    OrdinaryWindow below(Qt::darkGreen);
    below.setGeometry(100, 100, 1200, 800);
    show(&below);
    auto overlay = presenterOverlay();
    overlay->moveWindow();
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1920, 1080));
    show(overlay.get());
    AnnotationToolsWindowController& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    tools.presentingStarted();
    tools.annotationToolsWindow->AnnotationButton->click();
    AnnotationView* canvas = overlay->annotationView();
    QTest::mousePress(canvas, Qt::LeftButton, {}, {192, 108});
    QTest::mouseMove(canvas, {960, 540});
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {960, 540});
    ASSERT_TRUE(waitForFrames(kDrawStroke, 1));
    EXPECT_EQ(framesOf(kDrawStroke), QStringList{clientXml("QNCAnnotationStroke", strokeXml(kMe, 4294958144u, points))});
    // Showing the tools told the hub that viewers may annotate.
    EXPECT_EQ(framesOf(kSetAnnotation), QStringList{clientXml("QNCSetUserAnnotations", "<Enabled>true</Enabled>")});
    hub.clearReceived();

    // Strokes from the hub reach the overlay through the event bridge, as the stop-presenting
    // window hands them on; only the one meant for the own user is drawn.
    std::vector<std::shared_ptr<const StrokeModel>> received;
    QObject context;
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamDrawStrokeEvent, &context,
                     [&](const std::shared_ptr<const StrokeModel>& stroke) {
                         received.push_back(stroke);
                         canvas->drawReceivedStroke(*stroke, true);
                     });
    tools.annotationToolsWindow->AnnotationButton->click();  // pen off
    canvas->cleanUp();
    canvas->degradeColor();
    const QString line = "<Point><X>0.2</X><Y>0.5</Y></Point><Point><X>0.8</X><Y>0.5</Y></Point>";
    hub.send(HubFrame{kDrawStroke, hubXml("QNCAnnotationStroke", strokeXml(kMe.toLower(), 4278190335u, line))});
    hub.send(HubFrame{kDrawStroke, hubXml("QNCAnnotationStroke", strokeXml(presenter, 4294901760u, line))});
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }, kXLimit));
    EXPECT_EQ(received[0]->targetUserID, kMe.toLower());
    EXPECT_EQ(received[0]->color, QColor(0, 0, 255));
    EXPECT_EQ(received[0]->points, (QList<QPointF>{{0.2, 0.5}, {0.8, 0.5}}));
    ASSERT_EQ(canvas->remotePaths().size(), 1);
    EXPECT_EQ(canvas->remotePaths()[0].color(), QColor(0, 0, 255));
    EXPECT_EQ(QPointF(canvas->remotePaths()[0].path.elementAt(0)), QPointF(384, 540));
    EXPECT_TRUE(screenShows({960, 540}, QColor(0, 0, 255)));
    EXPECT_TRUE(screenShows({960, 300}, Qt::darkGreen));

    // Forbid and allow reach the hub.
    tools.annotationToolsWindow->AnnotationSettingsButton->click();
    tools.annotationSettingsWindow->AnnotationAllowOFF->click();
    tools.annotationSettingsWindow->AnnotationAllowON->click();
    ASSERT_TRUE(waitForFrames(kSetAnnotation, 2));
    EXPECT_EQ(framesOf(kSetAnnotation), (QStringList{clientXml("QNCSetUserAnnotations", "<Enabled>false</Enabled>"),
                                                     clientXml("QNCSetUserAnnotations", "<Enabled>true</Enabled>")}));

    // A user list without "AnnotateLocally" closes the tools; a real click passes through again.
    tools.annotationToolsWindow->AnnotationButton->click();  // pen on
    tools.annotationToolsWindow->AnnotationSettingsButton->click();
    ASSERT_FALSE(overlay->ignoresMouseEvents());
    hub.send(HubFrame{kConnectedUsers,
                      hubXml("QNCConnectedUsers", "<Users><User><uniqueId>" + kMe + "</uniqueId><username>Me</username>"
                                                  "<Role><Name>Viewer</Name><Id>0</Id><Features>Present,AnnotateRemotely"
                                                  "</Features></Role></User></Users>")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !tools.annotationToolsWindow->isVisible(); }, kXLimit));
    EXPECT_FALSE(tools.annotationSettingsWindow->isVisible());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    click(&below, {700, 400});
    EXPECT_TRUE(testsupport::waitUntil([&] { return below.presses == 1; }, kXLimit));

    cds->cleanup();
    AnnotationDesktop::setDisplaySelectedForSharingSource({});
    AnnotationDesktop::setScreenNumberResolver({});
}

// Strokes from the hub through the connection onto the screen: a long walk (read and drawn away
// from the window's thread) among short strokes shows whole and in its place, over the stroke sent
// before it and under the one sent after it.
TEST_F(AnnotationX11Test, ALongStrokeFromTheHubShowsInItsPlaceAmongTheOthers)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    const auto bridge = ConnectionEventBridge::getInstance();
    ClientDataStream::setCommandLookup({});
    ClientDataStream::invalidateReconnect();
    ClientDataStream::installCommandConnection();
    ASSERT_TRUE(testsupport::joinTestHub(hub));
    OrdinaryWindow below(Qt::darkGreen);
    auto overlay = overlayOver(below, QRect(100, 100, 1600, 900));
    AnnotationView* canvas = overlay->annotationView();
    QObject context;
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamDrawStrokeEvent, &context,
                     [canvas](const std::shared_ptr<const StrokeModel>& stroke) { canvas->drawReceivedStroke(*stroke, true); });

    // Down the middle of the screen, a hand's 10,000 points a tenth of a pixel apart, written as
    // clients write them.
    QList<QPointF> walk;
    for (int i = 0; i < 10000; ++i) {
        walk.append(QPointF(0.5 + (i % 2) * 0.0001, 0.2 + 0.6 * i / 9999));
    }
    const QList<QPointF> before{{0.3, 0.5}, {0.7, 0.5}};
    const QList<QPointF> after{{0.3, 0.6}, {0.7, 0.6}};
    const testsupport::HubFrame long1 = testsupport::StrokeStorm::strokeFrame(kMe.toUtf8(), walk, 0xFF00FF00, true);
    ASSERT_GE(long1.payload.size(), ViewerDrawStrokeCommand::kLongStrokeBytes);
    hub.send({testsupport::StrokeStorm::strokeFrame(kMe.toUtf8(), before, 0xFF0000FF), long1,
              testsupport::StrokeStorm::strokeFrame(kMe.toUtf8(), after, 0xFFFF0000)});
    EXPECT_TRUE(screenShows({960, 216 + 40}, Qt::green));  // the walk alone
    EXPECT_TRUE(screenShows({960, 540}, Qt::green));       // over the stroke before it
    EXPECT_TRUE(screenShows({960, 648}, Qt::red));         // under the stroke after it
    EXPECT_TRUE(screenShows({700, 540}, Qt::blue));
    EXPECT_TRUE(screenShows({700, 648}, Qt::red));
    EXPECT_EQ(canvas->remotePaths().size(), 3);
    testsupport::leaveTestHub();
}

// Last: it runs a compositing manager on the shared server and stops it again.
TEST_F(AnnotationX11Test, WithACompositorTheOverlayIsClear)
{
    const pid_t compositor = testsupport::spawnProcess(QStringLiteral("xcompmgr"), {}, x->environmentList());
    if (compositor <= 0) {
        ZP_SKIP_OR_FAIL("xcompmgr cannot start");
    }
    const bool running = testsupport::waitUntil([] { return AnnotationDesktop::hasCompositingManager(); });
    if (running) {
        OrdinaryWindow below(Qt::darkGreen);
        below.setGeometry(100, 100, 1200, 800);
        show(&below);
        auto overlay = presenterOverlay();
        EXPECT_TRUE(overlay->isTranslucent());
        show(overlay.get());
        overlay->annotationView()->addRemoteStroke({{0.1, 0.5}, {0.9, 0.5}}, Qt::red);
        EXPECT_TRUE(screenShows({960, 540}, Qt::red));
        EXPECT_TRUE(screenShows({960, 400}, Qt::darkGreen));
        // The pen on changes nothing of what shows beneath: looked at once the pen's window has
        // taken the pointer over the overlay and the compositor has since shown a later stroke.
        overlay->setIgnoresMouseEvents(false);
        pointTo(overlay.get(), {960, 400});
        overlay->annotationView()->addRemoteStroke({{0.75, 0.1}, {0.75, 0.9}}, Qt::red);
        ASSERT_TRUE(screenShows({1440, 540}, Qt::red));
        EXPECT_TRUE(near(screenPixel({960, 400}), Qt::darkGreen)) << screenPixel({960, 400}).name().toStdString();
    }
    testsupport::stopProcess(compositor);
    EXPECT_TRUE(running);
    EXPECT_TRUE(testsupport::waitUntil([] { return !AnnotationDesktop::hasCompositingManager(); }));
}

}  // namespace

int main(int argc, char** argv)
{
    XServer::Options options;
    options.windowManager = XServer::WindowManager::Openbox;
    options.screen = QStringLiteral("1920x1080x24");
    return testsupport::runTestsOnXServer(argc, argv, options);
}
