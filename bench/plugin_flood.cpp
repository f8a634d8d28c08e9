// A hub that floods the real client with plug-ins: the client, joined stand-alone to the TLS test
// hub (in a network namespace of its own; needs root), on a 1600x1000 Xvfb under Openbox. The hub
// (testsupport::PluginFlood) sends 200 plug-ins with new identifiers every 0.1 s for 10 s (each one
// group with a button and an information item, with PNGs: far past the plug-in list's limit), then, for 10 s, one update of a plug-in already shown every 0.1 s; 5 s into the updates
// Disconnect is clicked as a user clicks it (xdotool). All of it twice, a client each time: with
// pictures of 16 x 16 pixels, and of 1024 x 1024 (the largest the client decodes).
//
// Figures, each beside its goal:
// - longest block: the longest the client's GUI thread kept a _NET_WM_PING to its main window
//   unanswered (benchping::WindowPing, a ping every 5 ms), in each phase (100 ms);
// - reading: the hub's echo request after each burst, answered by the client's reader once it has
//   read everything before it: the plug-ins the client had read by the end of the bursts, and the
//   longest wait for an answer;
// - memory: the client's resident memory when joined, after the new plug-ins and after the updates;
// - Disconnect: from the click until the PIN keypad shows and the hub has seen the connection
//   end (1 s; it includes xdotool's start, some milliseconds).
//
//   bench_plugin_flood
#include "RealClientMain.h"
#include "ResidentMemory.h"
#include "WindowPing.h"
#include "support/HostileHub.h"
#include "support/PluginFlood.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using realclient::runFor;

constexpr quint32 kEchoIndex = 0x02000010;
constexpr int kPerBurst = 200;
// The updates go to the first plug-ins, which every list keeps.
constexpr int kUpdatedPlugins = 32;
constexpr auto kBurstPhase = 10s;
constexpr auto kUpdatePhase = 10s;
constexpr auto kDisconnectAfter = 5s;
constexpr double kBlockGoalMs = 100;
constexpr double kDisconnectGoalMs = 1000;

// Echo requests after each burst, and what their answers tell of the client's reading.
class ReadingProbe {
public:
    explicit ReadingProbe(RunningClient& client) : m_client(client)
    {
        client.onFrame = [this](TestHub&, const HubFrame& frame) {
            if (frame.commandID != kEchoIndex || frame.payload.size() < 25 || frame.payload.at(0) != 1 ||
                frame.payload.at(1) != char(0x42)) {
                return;
            }
            const quint64 tag = qFromLittleEndian<quint64>(frame.payload.constData() + 17);
            const auto sent = m_sent.take(tag);
            if (sent.timer.isValid()) {
                m_longest = std::max(m_longest, double(sent.timer.nsecsElapsed()) / 1e6);
                m_read = std::max(m_read, sent.pluginsBefore);
            }
        };
    }
    ~ReadingProbe() { m_client.onFrame = nullptr; }

    // An echo request behind the `pluginsBefore` plug-ins sent so far.
    void ask(int pluginsBefore)
    {
        Sent& sent = m_sent[++m_tag];
        sent.timer.start();
        sent.pluginsBefore = pluginsBefore;
        m_client.hub().send(HubFrame{kEchoIndex, HostileHub::echoRequest(m_tag)});
    }
    // Plug-ins the client had read when it answered its latest echo.
    int read() const { return m_read; }
    // The longest wait for an answer, unanswered requests counting with their age.
    double longest() const
    {
        double longest = m_longest;
        for (const Sent& sent : m_sent) {
            longest = std::max(longest, double(sent.timer.nsecsElapsed()) / 1e6);
        }
        return longest;
    }

private:
    struct Sent {
        QElapsedTimer timer;
        int pluginsBefore = 0;
    };
    RunningClient& m_client;
    QHash<quint64, Sent> m_sent;
    quint64 m_tag = 0;
    int m_read = 0;
    double m_longest = 0;
};

void line(const char* what, double value, const char* unit, double goal)
{
    std::printf("  %-52s %9.1f %-6s goal <= %.0f %-6s %s\n", what, value, unit, goal, unit, value <= goal ? "met" : "MISSED");
}

// One client, joined anew, through both phases of the flood with pictures of `pictureSide` pixels.
bool measure(int pictureSide)
{
    RunningClient::Options options;
    options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
    RunningClient client(options);
    if (!client.start() || !client.join()) {
        std::fprintf(stderr, "the client did not join: %s\n", qPrintable(client.error()));
        return false;
    }
    QPoint disconnect;
    if (!waitUntil([&] { return !(disconnect = client.disconnectButton()).isNull(); }, 30s)) {
        std::fprintf(stderr, "no Disconnect button\n%s\n", qPrintable(client.diagnostics()));
        return false;
    }
    benchping::WindowPing ping(client.x().display(), quint32(client.mainWindow()));
    if (!ping.isValid()) {
        std::fprintf(stderr, "no X connection for the pings\n");
        return false;
    }
    const qint64 pid = client.process().processId();
    ReadingProbe reading(client);
    PluginFlood flood(client.hub());
    flood.setPictureSide(pictureSide);
    std::printf("plug-ins with pictures of %d x %d pixels\n", pictureSide, pictureSide);
    const double rssStart = residentMB(pid);

    // 200 new plug-ins every 0.1 s, an echo request behind each burst.
    ping.restart();
    QTimer asking;
    QObject::connect(&asking, &QTimer::timeout, [&] { reading.ask(flood.newSent()); });
    flood.startBursts(kPerBurst);
    runFor(50ms);
    asking.start(100);
    runFor(kBurstPhase);
    flood.stop();
    asking.stop();
    const double burstBlock = ping.longest();
    const int sent = flood.newSent();
    const int read = reading.read();
    const double readingWait = reading.longest();
    const double rssBursts = residentMB(pid);

    // One update every 0.1 s; Disconnect clicked 5 s in.
    ping.restart();
    flood.startUpdates(kUpdatedPlugins);
    runFor(kDisconnectAfter);
    const double rssUpdates = residentMB(pid);
    const double updateBlock = ping.longest();
    const int endedBefore = client.hub().connectionsEnded();
    QElapsedTimer clock;
    clock.start();
    client.click(disconnect);
    const bool left = waitUntil(
        [&] { return client.hub().connectionsEnded() > endedBefore && client.blueButtonsDownTheMiddle().size() >= 3; },
        60s);
    const double disconnectMs = double(clock.nsecsElapsed()) / 1e6;
    runFor(std::chrono::duration_cast<std::chrono::milliseconds>(kUpdatePhase - kDisconnectAfter));
    flood.stop();

    std::printf("  new plug-ins: %d sent in %lld s, %d read by the client by then (longest wait for an echo %.0f ms)\n",
                sent, static_cast<long long>(std::chrono::seconds(kBurstPhase).count()), read, readingWait);
    std::printf("  resident memory: %.1f MB joined, %.1f MB after the new plug-ins, %.1f MB after 5 s of updates\n",
                rssStart, rssBursts, rssUpdates);
    line("longest block, 200 new plug-ins every 0.1 s", burstBlock, "ms", kBlockGoalMs);
    line("longest block, an update every 0.1 s", updateBlock, "ms", kBlockGoalMs);
    if (left) {
        line("Disconnect to the PIN screen, during the updates", disconnectMs, "ms", kDisconnectGoalMs);
    } else {
        std::printf("  %-52s never within 60 s   goal <= %.0f ms  MISSED\n", "Disconnect to the PIN screen",
                    kDisconnectGoalMs);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    return realclient::run(argc, argv, [] {
        // The small pictures of ordinary plug-ins, then the largest the picture decoder takes.
        return measure(16) && measure(1024);
    });
}
