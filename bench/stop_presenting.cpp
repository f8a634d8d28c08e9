// Stop Presenting while the room draws a lot: the real client, joined stand-alone to the TLS test
// hub (in a network namespace of its own; needs root), presents display 1 of a 1600x1000 Xvfb
// under Openbox, without and with a compositing manager (xcompmgr), while the hub relays a stroke
// storm to it (testsupport::StrokeStorm: an ordinary stroke every 0.1 s, a zigzag across the
// screen every 3 s, strokes of 10,000 points at 1, 3 and 5 s). Some time into the storm the Stop
// Presenting button is clicked as a user clicks it (xdotool); the figure is the time from the
// click until the hub receives the viewer stop (goal: 1 s), over five presentations (each a new
// client's first), whose clicks fall at 1.0 s (as the first stroke of 10,000 points arrives), 1.5,
// 3.0, 4.0 and 5.0 s into the storm. The time includes xdotool's start, some milliseconds.
//
//   bench_stop_presenting
#include "ClientSteps.h"
#include "RealClientMain.h"
#include "support/RunningClient.h"
#include "support/StrokeStorm.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using realclient::runFor;

constexpr quint32 kViewerStop = 0x02000002;
constexpr double kGoalMs = 1000;

// Presses Present Display (the first blue button down the main window's middle); true once Stop
// Presenting stands and the hub has a first picture.
bool present(RunningClient& client)
{
    if (!realclient::pressPresentDisplay(client)) {
        return false;
    }
    return waitUntil(
        [&] { return client.findWindow(QStringLiteral("Stop Presenting"), 1s) != 0 && client.hubPicture().frames() > 0; },
        60s);
}

// The milliseconds from the click on Stop Presenting, `clickAt` into the storm, to the hub's
// receiving the stop; negative when it did not come.
double stopDuringStorm(RunningClient& client, std::chrono::milliseconds clickAt)
{
    const QRect button = client.stopPresentingButton();
    StrokeStorm storm(client.hub(), RunningClient::kOwnID);
    storm.start();
    runFor(clickAt);
    const qsizetype stops = client.framesOf(kViewerStop).size();
    QElapsedTimer clock;
    clock.start();
    if (!client.click(button.center())) {
        return -1;
    }
    const bool stopped = waitUntil([&] { return client.framesOf(kViewerStop).size() > stops; }, 60s);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    storm.stop();
    return stopped ? ms : -1;
}

// Each presentation from a client of its own, as a user's first.
bool measure(Compositor compositor)
{
    std::printf("%s compositing manager\n", qPrintable(compositorName(compositor)));
    std::vector<double> times;
    for (const std::chrono::milliseconds at : {1000ms, 1500ms, 3000ms, 4000ms, 5000ms}) {
        RunningClient::Options options;
        options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
        options.compositor = compositor;
        RunningClient client(options);
        if (!client.start() || !client.join()) {
            std::fprintf(stderr, "the client did not join: %s\n", qPrintable(client.error()));
            return false;
        }
        if (!present(client)) {
            std::fprintf(stderr, "presenting did not start\n%s\n", qPrintable(client.diagnostics()));
            return false;
        }
        const double ms = stopDuringStorm(client, at);
        if (ms < 0) {
            std::fprintf(stderr, "the stop clicked at %lld ms never reached the hub\n%s\n", static_cast<long long>(at.count()),
                         qPrintable(client.diagnostics()));
            return false;
        }
        std::printf("  clicked %4lld ms into the storm: the hub has the stop after %7.1f ms\n",
                    static_cast<long long>(at.count()), ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double worst = times.back();
    std::printf("  %-44s median %7.1f ms   max %7.1f ms   goal <= %.0f ms  %s\n", "Stop Presenting to the hub's stop",
                times[times.size() / 2], worst, kGoalMs, worst <= kGoalMs ? "met" : "MISSED");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    return realclient::run(argc, argv, [] { return measure(Compositor::None) && measure(Compositor::Xcompmgr); });
}
