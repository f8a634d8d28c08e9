// A room's long strokes arriving at the presenter, through the connection: the real client, joined
// stand-alone to the TLS test hub (in a network namespace of its own; needs root), presents display
// 1 of a 1600x1000 Xvfb under Openbox, without and with a compositing manager (xcompmgr), its
// strokes persistent (chosen in the annotation settings as a user chooses it). The hub first sends
// 1,000 ordinary strokes (300-point walks, kept), then for 50 s an ordinary stroke every 0.2 s and,
// every 10 s, a 10,000-point walk written as clients write it (some 700 KB), in a colour just short
// of opaque, so that it fades out and goes while the others stay (about 7 s).
//
// Figures, each beside its goal: the longest the client's GUI thread kept a _NET_WM_PING to its
// main window unanswered (benchping::WindowPing, a ping every 5 ms; the answer goes through the X
// server, so the server's time counts too), median and max over the five walks:
// - from a walk's sending until 1.5 s later: its reading, its XML, its path and drawing, the
//   tiles' shapes (50 ms);
// - from then until the next walk: its fading out and going (50 ms);
// - over the whole 50 s.
// Beside them: when each walk's longest hold after its arrival ended, and the longest the X server
// kept a client of its own waiting (benchping::ServerRoundTrip): the server's share of a hold.
//
//   bench_long_stroke [--client PATH]    (PATH: another build of the client, to compare)
#include "ClientSteps.h"
#include "Figures.h"
#include "RealClientMain.h"
#include "WindowPing.h"
#include "support/RunningClient.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"
#include "support/XDesktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchfigures::Figures;
using benchfigures::figures;
using namespace testsupport;
using namespace std::chrono_literals;
using realclient::pressPresentDisplay;
using realclient::readEverything;
using realclient::runFor;

constexpr int kKept = 1000;
constexpr int kWalks = 5;
constexpr auto kWalkEvery = 10s;
constexpr auto kArrivalSpan = 1500ms;
constexpr double kGoalMs = 50;
// Opaque strokes stay while the canvas is persistent; one with an alpha of 254 fades all the same.
constexpr quint32 kKeptColour = 0xFFE62828;
constexpr quint32 kWalkColour = 0xFE28C85A;

QString clientProgram()
{
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--client"));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QStringLiteral(ZP_CLIENT_EXECUTABLE);
}

void report(const char* what, const Figures& f)
{
    std::printf("  %-44s median %7.1f ms   max %7.1f ms   goal <= %.0f ms  %s\n", what, f.median, f.max, kGoalMs,
                f.max <= kGoalMs ? "met" : "MISSED");
}

// Presses Present Display, then chooses persistent strokes in the annotation settings (opened and
// closed with the tool window's settings toggle); true once presenting with persistent strokes.
bool presentPersistent(RunningClient& client)
{
    if (!pressPresentDisplay(client)) {
        return false;
    }
    qulonglong tools = 0;
    if (!waitUntil(
            [&] {
                tools = client.findWindow(QStringLiteral("Annotation Tools"), 1s);
                return tools && client.findWindow(QStringLiteral("Stop Presenting"), 1s) && client.hubPicture().frames() > 0;
            },
            60s)) {
        return false;
    }
    // The tool window's three cells of 64 px: pen, clear, settings.
    const QPoint settingsToggle = client.connection().windowGeometry(quint32(tools)).topLeft() + QPoint(32, 160);
    qulonglong settings = 0;
    if (!client.click(settingsToggle) ||
        !waitUntil([&] { return (settings = client.findWindow(QStringLiteral("Annotation Settings"), 1s)) != 0; }, 30s)) {
        return false;
    }
    // Its Persistent toggle (120 x 28 at 144, 74), whose ground turns to the chosen colour.
    const QPoint toggle = client.connection().windowGeometry(quint32(settings)).topLeft() + QPoint(144, 74);
    const QPoint ground = toggle + QPoint(4, 4);
    const QColor unchosen = client.colourAt(ground);
    if (!client.click(toggle + QPoint(60, 14)) ||
        !waitUntil([&] { return !nearColour(client.colourAt(ground), unchosen, 8); }, 30s)) {
        return false;
    }
    return client.click(settingsToggle) &&
           waitUntil([&] { return client.findWindow(QStringLiteral("Annotation Settings"), 100ms) == 0; }, 30s);
}

bool measure(Compositor compositor)
{
    std::printf("%s compositing manager\n", qPrintable(compositorName(compositor)));
    RunningClient::Options options;
    options.program = clientProgram();
    options.compositor = compositor;
    RunningClient client(options);
    if (!client.start() || !client.join()) {
        std::fprintf(stderr, "the client did not join: %s\n", qPrintable(client.error()));
        return false;
    }
    if (!presentPersistent(client)) {
        std::fprintf(stderr, "presenting with persistent strokes did not start\n%s\n", qPrintable(client.diagnostics()));
        return false;
    }
    benchping::WindowPing ping(client.x().display(), quint32(client.mainWindow()));
    if (!ping.isValid()) {
        std::fprintf(stderr, "no X connection for the pings\n");
        return false;
    }

    benchping::ServerRoundTrip server(client.x().display());
    QRandomGenerator random(11);
    QElapsedTimer filling;
    filling.start();
    for (int i = 0; i < kKept; ++i) {
        client.hub().send(StrokeStorm::strokeFrame(RunningClient::kOwnID, StrokeStorm::walk(random, 300), kKeptColour));
        if (i % 100 == 99) {
            runFor(100ms);
        }
    }
    if (!readEverything(client)) {
        std::fprintf(stderr, "the client did not read the strokes\n%s\n", qPrintable(client.diagnostics()));
        return false;
    }
    runFor(3s);
    std::printf("  (%d strokes kept, read and drawn in about %.1f s)\n", kKept, double(filling.elapsed()) / 1000 - 3);

    QTimer ordinary;
    QObject::connect(&ordinary, &QTimer::timeout, [&] {
        client.hub().send(StrokeStorm::strokeFrame(RunningClient::kOwnID, StrokeStorm::walk(random, 300), kKeptColour));
    });
    ordinary.start(200);
    std::vector<double> arrivals;
    std::vector<double> goings;
    QStringList worstAt;  // when each walk's longest hold after its arrival ended, seconds after its sending
    double serverLongest = 0;  // the X server's longest answer to another client meanwhile
    double longest = 0;
    qsizetype walkBytes = 0;
    for (int i = 0; i < kWalks; ++i) {
        const HubFrame walk = StrokeStorm::strokeFrame(RunningClient::kOwnID, StrokeStorm::walk(random, 10000), kWalkColour, true);
        walkBytes = walk.payload.size();
        ping.restart();
        server.restart();
        const benchping::WindowPing::Clock::time_point sent = benchping::WindowPing::Clock::now();
        client.hub().send(walk);
        runFor(kArrivalSpan);
        arrivals.push_back(ping.longest());
        ping.restart();
        runFor(std::chrono::duration_cast<std::chrono::milliseconds>(kWalkEvery - kArrivalSpan));
        goings.push_back(ping.longest());
        worstAt.append(QString::number(std::chrono::duration<double>(ping.longestEndedAt() - sent).count(), 'f', 2));
        longest = std::max({longest, arrivals.back(), goings.back()});
        serverLongest = std::max(serverLongest, server.longest());
    }
    ordinary.stop();
    std::printf("  (walks of %.0f KB, %d pings answered in the last span)\n", double(walkBytes) / 1024, ping.answers());
    report("a 10,000-point walk arriving: longest hold", figures(arrivals));
    report("its fading out and going: longest hold", figures(goings));
    std::printf("  (those longest holds ended %s s after the walks' sending; a walk goes some 7 s after it)\n",
                qPrintable(worstAt.join(QStringLiteral(", "))));
    report("longest hold in the 50 s", Figures{longest, longest});
    std::printf("  (the X server kept another client waiting %.1f ms at most meanwhile)\n", serverLongest);
    return realclient::stillRunning(client);
}

}  // namespace

int main(int argc, char** argv)
{
    return realclient::run(argc, argv, [] { return measure(Compositor::None) && measure(Compositor::Xcompmgr); });
}
