// The send path while the hub reads nothing: the client joins the tests' TLS hub, which then stops
// reading and asks for 40,000 echoes a second (the answers used to pile up in the client at about
// 6 MB/s), with the output limits as the client ships them (30 s without progress, 64 MiB
// waiting). Sampled every quarter second until the connection ends:
// - waiting_peak_kib: the most bytes waiting for the hub (the output's lanes and the socket);
//   goal: at most 1 MiB (the socket's 512 KiB and a few frames);
// - rss_growth_mib: the process's resident memory at its highest, over what it was when the hub
//   stopped reading; goal: at most 32 MiB;
// - stalled_for_s: how long the connection went on after the bytes waiting for the hub last
//   changed (the output's last progress, to a sample) until it ended through streamDidEnd; goal:
//   within the stall time and one look (33 s). ended_after_s beside it counts from the hub's stop,
//   so it also holds the time the sockets took to fill.
#include "BenchMain.h"
#include "HubThread.h"
#include "hub/connection/ClientDataStream.h"
#include "support/HubSession.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

class EndWatch : public ClientDataStreamDelegate {
public:
    void streamDidEnd(const QString& why) override { reason = why; }
    QString reason;
};

void HubStopsReadingAndKeepsAskingForEchoes(benchmark::State& state)
{
    for (auto _ : state) {
        benchhub::HubThread hubThread;
        if (!hubThread.listening() || !testsupport::joinTestHub(hubThread.hub())) {
            state.SkipWithError("the test hub could not be joined");
            return;
        }
        const auto connection = ClientDataStream::currentInstance();
        auto watch = std::make_shared<EndWatch>();
        connection->registerDelegate(watch);

        const double rssBefore = residentMiB();
        hubThread.run([&hubThread] { hubThread.hub().floodEchoRequests(400, std::chrono::milliseconds(10)); });
        QElapsedTimer clock;
        clock.start();
        qint64 waitingPeak = 0;
        qint64 waitingBefore = -1;
        qint64 lastChangeMs = 0;
        double rssPeak = rssBefore;
        QElapsedTimer sample;
        sample.start();
        while (watch->reason.isEmpty() && clock.elapsed() < 45000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (sample.elapsed() >= 250) {
                sample.restart();
                const qint64 waiting = connection->waitingByteCount();
                waitingPeak = std::max(waitingPeak, waiting);
                if (waiting != waitingBefore) {
                    waitingBefore = waiting;
                    lastChangeMs = clock.elapsed();
                }
                rssPeak = std::max(rssPeak, residentMiB());
            }
        }
        const double endedAfter = double(clock.elapsed()) / 1000.0;
        const double stalledFor = double(clock.elapsed() - lastChangeMs) / 1000.0;
        const qint64 coalesced = connection->coalescedEchoCount();
        hubThread.run([&hubThread] { hubThread.hub().stopFlood(); });
        testsupport::leaveTestHub();

        const double waitingKiB = double(waitingPeak) / 1024.0;
        const double growth = rssPeak - rssBefore;
        const bool ended = !watch->reason.isEmpty();
        state.counters["waiting_peak_kib"] = waitingKiB;
        state.counters["rss_growth_mib"] = growth;
        state.counters["ended_after_s"] = endedAfter;
        state.counters["stalled_for_s"] = stalledFor;
        state.counters["echoes_coalesced"] = double(coalesced);
        const bool met = waitingKiB <= 1024 && growth <= 32 && ended && stalledFor <= 33;
        state.counters["meets_goal"] = met ? 1 : 0;
        std::printf("send path, hub not reading: waiting at most %.0f KiB (goal <= 1024), RSS grew %.1f MiB (goal <= 32), "
                    "ended %.1f s after the output last moved (goal <= 33; %.1f s after the hub stopped reading) with \"%s\"; "
                    "%lld echo answers coalesced -> %s\n",
                    waitingKiB, growth, stalledFor, endedAfter, qPrintable(watch->reason), static_cast<long long>(coalesced),
                    met ? "met" : "NOT met");
    }
}
BENCHMARK(HubStopsReadingAndKeepsAskingForEchoes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
