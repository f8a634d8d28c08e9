// The presenter's overlay while the room draws a lot, on a private Xvfb (1600x1000, Openbox),
// without and with a compositing manager (xcompmgr). Each figure is the GUI thread's time from a
// change until the event loop is idle again: the overlay's kept picture, its X shape and its
// paint. With 1,000 strokes kept: a received 300-point stroke (goal: 16 ms, one frame at 60 Hz),
// one step of a stroke fading out (16 ms) and a received 10,000-point zigzag across the screen,
// its points 3 px apart as a hand draws it (50 ms). Then, still with the 1,000 strokes, a
// 10,000-point scribble over much of the screen arriving, and fading out and going: the longest
// hold from each until the screen shows it (50 ms). A hold counts the X server's time too: a
// shape that uncovers the screen has the server paint what lies beneath, and a GUI thread that
// paints waits for it. Then a hostile stroke: 10,000 points from edge to edge, each a third of
// the screen above or below the one before, drawn on another thread: the longest hold until it
// showed (100 ms). Then 30 s of a stroke storm (an ordinary stroke every 0.1 s, a zigzag across
// the screen every 3 s, three strokes of 10,000 points, the strokes fading as they do), with the
// longest hold (100 ms), and the memory before it, at its end and once every stroke has faded.
#include "Figures.h"
#include "ResidentMemory.h"
#include "annotation/model/AnnotationStroke.h"
#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "support/XDesktop.h"
#include "support/XServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using benchfigures::Figures;
using benchfigures::figures;
using Clock = std::chrono::steady_clock;

const QString kMe = QStringLiteral("5A6B7C8D-1111-2222-3333-444455556666");
constexpr int kKept = 1000;
constexpr QSize kScreen(1600, 1000);

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs what the GUI thread has queued (the canvas's announcement, the shape, the paint).
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

template <typename Change>
double timed(Change change)
{
    const Clock::time_point start = Clock::now();
    change();
    settle();
    return msSince(start);
}

// A hand's ordinary stroke: 300 points, each a few pixels from the one before.
QList<QPointF> walk(std::mt19937& random, int points = 300)
{
    std::uniform_real_distribution<double> place(0.05, 0.95);
    std::normal_distribution<double> step(0.0, 3.0);
    QPointF at(place(random) * kScreen.width(), place(random) * kScreen.height());
    QList<QPointF> result;
    for (int i = 0; i < points; ++i) {
        at += QPointF(step(random), step(random));
        at = QPointF(std::clamp(at.x(), 0.0, double(kScreen.width())), std::clamp(at.y(), 0.0, double(kScreen.height())));
        result.append(QPointF(at.x() / kScreen.width(), at.y() / kScreen.height()));
    }
    return result;
}

// A scribble over much of the screen: each point up to 3 % of the screen's width and height from
// the one before.
QList<QPointF> scribble(std::mt19937& random, int points)
{
    std::uniform_real_distribution<double> place(0.05, 0.95);
    std::uniform_real_distribution<double> step(-0.03, 0.03);
    QPointF at(place(random), place(random));
    QList<QPointF> result;
    for (int i = 0; i < points; ++i) {
        at = QPointF(std::clamp(at.x() + step(random), 0.0, 1.0), std::clamp(at.y() + step(random), 0.0, 1.0));
        result.append(at);
    }
    return result;
}

// From the left edge to the right, up and down 200 px, each point 3 px from the one before.
QList<QPointF> zigzag(int points, double offset = 0.0)
{
    QList<QPointF> result;
    double y = 0.5 * kScreen.height();
    double step = 3.0;
    for (int i = 0; i < points; ++i) {
        const double x = 0.02 + 0.96 * i / (points - 1);
        if (std::abs(y + step - 0.5 * kScreen.height()) > 100) {
            step = -step;
        }
        y += step;
        result.append(QPointF(x, y / kScreen.height() + offset));
    }
    return result;
}

// From the left edge to the right, each point a third of the screen above or below the one
// before: the strokes cross each other all over the band.
QList<QPointF> denseZigzag(int points)
{
    QList<QPointF> result;
    for (int i = 0; i < points; ++i) {
        result.append(QPointF(0.02 + 0.96 * i / (points - 1), i % 2 ? 2.0 / 3.0 : 1.0 / 3.0));
    }
    return result;
}

StrokeModel stroke(QList<QPointF> points, const QColor& color)
{
    StrokeModel s;
    s.targetUserID = kMe;
    s.points = std::move(points);
    s.color = color;
    return s;
}

void report(const char* what, const Figures& f, double goal)
{
    std::printf("  %-48s median %7.2f ms   max %7.2f ms   goal <= %3.0f ms  %s\n", what, f.median, f.max, goal,
                f.max <= goal ? "met" : "MISSED");
}

// The overlay of a presentation, its strokes drawn (the pen was on once) and letting the mouse
// through, as while the presenter works and the room draws.
std::unique_ptr<AnnotationWindow> presenterOverlay()
{
    auto overlay = std::make_unique<AnnotationWindow>();
    AnnotationView* view = overlay->annotationView();
    view->setAllowAnnotation(true);
    view->setUUID(kMe);
    overlay->show();
    settle();
    return overlay;
}

// The longest time the GUI thread was held at once while its event loop ran: the longest a
// heartbeat timer of 5 ms came late. Each beat makes a round trip to the X server on Qt's
// connection, as a paint of any window does, so the time the server is held by what the overlay
// asked (a shape that uncovers what lies beneath is painted there by the server) counts too.
class HoldWatch {
public:
    HoldWatch()
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
            syncWithX();
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count() - 5.0);
            m_last = now;
        });
        m_last = Clock::now();
        m_heartbeat.start(5);
    }
    double longest() const { return m_longest; }

    static void syncWithX()
    {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    }

private:
    QTimer m_heartbeat;
    Clock::time_point m_last;
    double m_longest = 0;
};

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void measureChanges()
{
    std::mt19937 random(47);
    AnnotationView::setStrokeFadeTimerInterval(std::chrono::hours(1));  // fading is stepped here
    auto overlay = presenterOverlay();
    AnnotationView* view = overlay->annotationView();
    view->setIsPersistent(true);
    const QColor yellow(255, 220, 64);

    const Clock::time_point filling = Clock::now();
    for (int i = 0; i < kKept; ++i) {
        view->drawReceivedStroke(stroke(walk(random), yellow), true);
        if (i % 50 == 0) {
            settle();
        }
    }
    settle();
    std::printf("  (%d strokes kept, drawn in %.0f ms)\n", kKept, msSince(filling));

    std::vector<double> received;
    for (int i = 0; i < 100; ++i) {
        received.push_back(timed([&] { view->drawReceivedStroke(stroke(walk(random), yellow), true); }));
    }
    report("received 300-point stroke", figures(received), 16);

    // Strokes whose colour is not quite opaque fade even while the canvas keeps its strokes.
    std::vector<double> fading;
    for (int i = 0; i < 10; ++i) {
        view->drawReceivedStroke(stroke(walk(random), QColor(40, 120, 255, 254)), true);
        settle();
        for (int step = 0; step < 14; ++step) {
            fading.push_back(timed([&] { view->degradeColor(); }));
        }
    }
    report("a step of a 300-point stroke fading out", figures(fading), 16);

    std::vector<double> zigzags;
    for (int i = 0; i < 10; ++i) {
        zigzags.push_back(timed([&] { view->drawReceivedStroke(stroke(zigzag(10000, 0.01 * i), yellow), true); }));
    }
    report("received 10,000-point zigzag across the screen", figures(zigzags), 50);

    // A scribble across the screen arriving among the kept strokes, then fading out and going
    // (its colour not quite opaque, so that it fades while the others stay): the longest hold
    // from its arrival until the screen shows it, and from each fade step until the screen shows
    // the step, its last step and its going included.
    std::vector<double> arrivals;
    std::vector<double> goings;
    for (int i = 0; i < 5; ++i) {
        {
            HoldWatch watch;
            view->drawReceivedStroke(stroke(scribble(random, 10000), QColor(40, 200, 90, 254)), true);
            runFor(std::chrono::milliseconds(300));
            arrivals.push_back(watch.longest());
        }
        HoldWatch watch;
        const qsizetype before = view->remotePaths().size();
        while (view->remotePaths().size() == before) {
            view->degradeColor();
            runFor(std::chrono::milliseconds(100));
        }
        runFor(std::chrono::milliseconds(500));
        goings.push_back(watch.longest());
    }
    report("received 10,000-point scribble: longest hold", figures(arrivals), 50);
    report("its fading out and going: longest hold", figures(goings), 50);
}

// Runs the event loop until `done` or the limit.
template <typename Condition>
bool runUntil(Condition done, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(10);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void hostileStroke()
{
    AnnotationView::setStrokeFadeTimerInterval(std::chrono::hours(1));
    auto overlay = presenterOverlay();
    AnnotationView* view = overlay->annotationView();
    // A point of the band the stroke covers.
    const QPoint probe = QPoint(kScreen.width() / 2, kScreen.height() / 2) * overlay->devicePixelRatio();
    const auto shows = [&] {
        const QImage& picture = view->strokePicture();
        return !picture.isNull() && qAlpha(picture.pixel(probe)) != 0;
    };
    HoldWatch watch;
    const Clock::time_point start = Clock::now();
    const double arrival = timed([&] { view->drawReceivedStroke(stroke(denseZigzag(10000), QColor(255, 220, 64)), true); });
    const bool shown = runUntil(shows, std::chrono::seconds(60));
    std::printf("  %-48s %7.2f ms (drawn on another thread)\n", "hostile 10,000-point zigzag: its arrival", arrival);
    report("hostile zigzag: longest hold until it shows", Figures{watch.longest(), watch.longest()}, 100);
    std::printf("  (%s after %.0f ms)\n", shown ? "shown" : "NOT SHOWN", msSince(start));
}

// The process's memory: resident, the heap blocks in use, and what the allocator holds for the heap
// (in use or free), in MB.
struct Memory {
    double resident = 0;
    double inUse = 0;
    double held = 0;
};
Memory memoryNow()
{
    Memory memory;
    memory.resident = residentMB(QCoreApplication::applicationPid());
    const struct mallinfo2 heap = mallinfo2();
    memory.inUse = double(heap.uordblks + heap.hblkhd) / (1024 * 1024);
    memory.held = double(heap.arena + heap.hblkhd) / (1024 * 1024);
    return memory;
}
void reportMemory(const char* when, const Memory& memory)
{
    std::printf("  memory %-41s %7.1f MB resident, heap %5.1f MB in use of %5.1f MB held\n", when, memory.resident,
                memory.inUse, memory.held);
}

void storm()
{
    std::mt19937 random(3);
    AnnotationView::setStrokeFadeTimerInterval(std::chrono::milliseconds(500));
    auto overlay = presenterOverlay();
    AnnotationView* view = overlay->annotationView();
    const QColor red(230, 40, 40);
    int ordinary = 0;
    int zigzags = 0;
    int large = 0;

    QTimer everyTenth;
    QObject::connect(&everyTenth, &QTimer::timeout, [&] {
        view->drawReceivedStroke(stroke(walk(random), red), true);
        ++ordinary;
    });
    QTimer everyThird;
    QObject::connect(&everyThird, &QTimer::timeout, [&] {
        view->drawReceivedStroke(stroke(zigzag(1000, 0.05 * (zigzags % 5) - 0.1), QColor(40, 120, 255)), true);
        ++zigzags;
    });
    everyTenth.start(100);
    everyThird.start(3000);
    for (int at : {5000, 15000, 25000}) {
        QTimer::singleShot(at, [&] {
            view->drawReceivedStroke(stroke(large % 2 ? walk(random, 10000) : zigzag(10000, -0.2), QColor(40, 200, 90)), true);
            ++large;
        });
    }
    const Memory before = memoryNow();
    HoldWatch watch;
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    report("longest hold in 30 s of storm", Figures{watch.longest(), watch.longest()}, 100);
    std::printf("  (%d ordinary strokes, %d zigzags, %d of 10,000 points; %lld strokes shown at the end)\n", ordinary,
                zigzags, large, static_cast<long long>(view->remotePaths().size()));
    // What stays once every stroke has faded: what the program still holds shows as heap in use,
    // what the allocator keeps of what was freed as the heap held beyond it.
    const Memory height = memoryNow();
    everyTenth.stop();
    everyThird.stop();
    runUntil([&] { return view->remotePaths().isEmpty(); }, std::chrono::seconds(60));
    runFor(std::chrono::seconds(5));
    reportMemory("before the storm", before);
    reportMemory("at its end", height);
    reportMemory("5 s after every stroke faded", memoryNow());
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testsupport::XServer::Options options;
    options.windowManager = testsupport::XServer::WindowManager::Openbox;
    options.screen = QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height());
    testsupport::XServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    AnnotationHub::setSessionSource([] { return kMe; }, [] { return qint64(3); });
    AnnotationChoices::shared().viewersAllowed = true;

    for (const testsupport::Compositor compositor : {testsupport::Compositor::None, testsupport::Compositor::Xcompmgr}) {
        testsupport::CompositingManager manager;
        if (!manager.start(server, compositor)) {
            std::fprintf(stderr, "no %s: %s\n", qPrintable(testsupport::compositorName(compositor)),
                         qPrintable(manager.error()));
            return 1;
        }
        std::printf("%s compositing manager (%s strokes)\n", qPrintable(testsupport::compositorName(compositor)),
                    AnnotationDesktop::hasCompositingManager() ? "translucent" : "opaque");
        measureChanges();
        hostileStroke();
        storm();
    }
    return 0;
}
