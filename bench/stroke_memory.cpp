// The memory the client gives back once a room that drew a lot is quiet: the real client, joined
// stand-alone to the TLS test hub (in a network namespace of its own; needs root), presents display
// 1 of a 1600x1000 Xvfb under Openbox, without and with a compositing manager (xcompmgr). For ten
// minutes the hub sends a 300-point stroke every 0.2 s (they fade out and go) and, every 30 s, a
// 10,000-point walk written as clients write it (some 700 KB); then the room is quiet for a minute.
//
// Figures: the client's resident memory (and the anonymous part of it) once presenting, at its
// highest during the storm, and a minute after the last stroke; the goal is that it then holds at
// most 30 MB more than at the start.
//
//   bench_stroke_memory [--client PATH] [--minutes N]
//     PATH: another build of the client, to compare; N: the storm's length (10)
#include "ClientSteps.h"
#include "RealClientMain.h"
#include "ResidentMemory.h"
#include "support/RunningClient.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using realclient::runFor;

constexpr auto kOrdinaryEvery = 200ms;
constexpr auto kWalkEvery = 30s;
constexpr auto kQuiet = 60s;
constexpr double kGoalMB = 30;

QString argument(const char* name, const QString& fallback)
{
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

struct Memory {
    double resident = 0;
    double anonymous = 0;
};

Memory memoryOf(qint64 pid)
{
    return Memory{double(statusKiB(pid, "VmRSS")) / 1024, double(statusKiB(pid, "RssAnon")) / 1024};
}

void report(const char* when, const Memory& m)
{
    std::printf("  %-34s resident %6.1f MB   anonymous %6.1f MB\n", when, m.resident, m.anonymous);
}

bool measure(Compositor compositor, std::chrono::minutes storm)
{
    std::printf("%s compositing manager, a storm of %d min\n", qPrintable(compositorName(compositor)), int(storm.count()));
    RunningClient::Options options;
    options.program = argument("--client", QStringLiteral(ZP_CLIENT_EXECUTABLE));
    options.compositor = compositor;
    RunningClient client(options);
    if (!client.start() || !client.join()) {
        std::fprintf(stderr, "the client did not join: %s\n", qPrintable(client.error()));
        return false;
    }
    if (!realclient::pressPresentDisplay(client) ||
        !waitUntil(
            [&] {
                return client.findWindow(QStringLiteral("Annotation Tools"), 1s) &&
                       client.findWindow(QStringLiteral("Stop Presenting"), 1s) && client.hubPicture().frames() > 0;
            },
            60s)) {
        std::fprintf(stderr, "presenting did not start\n%s\n", qPrintable(client.diagnostics()));
        return false;
    }
    runFor(5s);
    const qint64 pid = client.process().processId();
    const Memory start = memoryOf(pid);

    QRandomGenerator random(13);
    int strokes = 0;
    Memory highest = start;
    QTimer ordinary;
    QObject::connect(&ordinary, &QTimer::timeout, [&] {
        client.hub().send(StrokeStorm::strokeFrame(RunningClient::kOwnID, StrokeStorm::walk(random, 300),
                                                   StrokeStorm::kOrdinary));
        ++strokes;
    });
    const auto sendWalk = [&] {
        client.hub().send(StrokeStorm::strokeFrame(RunningClient::kOwnID, StrokeStorm::walk(random, 10000),
                                                   StrokeStorm::kLarge, true));
        ++strokes;
    };
    QTimer walks;
    QObject::connect(&walks, &QTimer::timeout, sendWalk);
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const Memory now = memoryOf(pid);
        highest.resident = std::max(highest.resident, now.resident);
        highest.anonymous = std::max(highest.anonymous, now.anonymous);
    });
    ordinary.start(kOrdinaryEvery);
    walks.start(kWalkEvery);
    sample.start(1s);
    sendWalk();
    runFor(storm);
    ordinary.stop();
    walks.stop();
    if (!realclient::readEverything(client)) {
        std::fprintf(stderr, "the client did not read the strokes\n%s\n", qPrintable(client.diagnostics()));
        return false;
    }
    runFor(kQuiet);
    sample.stop();
    const Memory after = memoryOf(pid);
    std::printf("  (%d strokes)\n", strokes);
    report("once presenting", start);
    report("highest during the storm", highest);
    report("a minute after the last stroke", after);
    const double held = after.resident - start.resident;
    std::printf("  %-34s %6.1f MB   goal <= %.0f MB  %s\n", "held after the storm", held, kGoalMB,
                held <= kGoalMB ? "met" : "MISSED");
    return realclient::stillRunning(client);
}

}  // namespace

int main(int argc, char** argv)
{
    return realclient::run(argc, argv, [] {
        const int minutes = argument("--minutes", QStringLiteral("10")).toInt();
        const std::chrono::minutes storm(minutes > 0 ? minutes : 10);
        return measure(Compositor::None, storm) && measure(Compositor::Xcompmgr, storm);
    });
}
