// The connection's output while a large upload waits: a queued upload of 64 MiB written to a socket
// that takes 64 KiB per write, alone and with small direct frames sent between the writes, beside
// the same direct frames written alone.
//
// Floor, reported beside the figure: the direct frames add no more than their own cost
// (counter extra_over_own <= 1; the queued bytes are never moved to place a direct frame).
#include "hub/connection/ConnectionOutput.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr qint64 kUploadBytes = 64LL * 1024 * 1024;
constexpr qint64 kUploadFrame = 64 * 1024;
constexpr qint64 kSocketTake = 64 * 1024;
constexpr qint64 kDirectFrame = 100;

// Seconds of CPU time of this thread: figures that hold when other work shares the machine.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A socket that takes up to kSocketTake bytes per write and hands them on at once.
class SinkStream : public platform::OutputStream {
public:
    void open() override {}
    void close() override {}
    platform::StreamStatus streamStatus() const override { return platform::StreamStatus::Open; }
    bool hasSpaceAvailable() const override { return true; }
    qint64 write(const char* data, qint64 length) override
    {
        const qint64 n = std::min(length, kSocketTake - m_taken);
        std::memcpy(m_buffer.data() + m_taken, data, static_cast<size_t>(n));
        m_taken += n;
        return n;
    }
    // The kernel sends what it holds; the next writeTo call finds room again.
    void drain() { m_taken = 0; }

private:
    std::vector<char> m_buffer = std::vector<char>(kSocketTake);
    qint64 m_taken = 0;
};

// Writes everything the output holds, one socket-full per round; `directsPerRound` direct frames
// are sent before each round while the upload lasts. Returns seconds.
double run(bool upload, int directsPerRound, qint64 directRounds)
{
    ConnectionOutput output;
    SinkStream socket;
    ConnectionOutput::Notices notices;
    const QByteArray block(kUploadFrame, 'u');
    const QByteArray direct(kDirectFrame, 'd');
    const double start = threadSeconds();
    if (upload) {
        for (qint64 sent = 0; sent < kUploadBytes; sent += kUploadFrame) {
            output.push(ConnectionOutput::Lane::Queued, block, {}, notices);
        }
    }
    for (qint64 round = 0; !output.isEmpty() || round < directRounds; ++round) {
        if (round < directRounds) {
            for (int i = 0; i < directsPerRound; ++i) {
                output.push(ConnectionOutput::Lane::Direct, direct, {}, notices);
            }
        }
        socket.drain();
        output.writeTo(socket, notices);
    }
    return threadSeconds() - start;
}

void BM_UploadWithDirectFrames(benchmark::State& state)
{
    const int directsPerRound = static_cast<int>(state.range(0));
    // Direct frames sent over the first half of the upload, while most of it still waits.
    const qint64 rounds = kUploadBytes / kSocketTake / 2;
    const double directs = static_cast<double>(directsPerRound * rounds);
    double alone = 0;
    double mixed = 0;
    double own = 0;
    for (auto _ : state) {
        alone += run(true, 0, 0);
        mixed += run(true, directsPerRound, rounds);
        own += run(false, directsPerRound, rounds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["upload_alone_ms"] = alone / iterations * 1e3;
    state.counters["upload_with_directs_ms"] = mixed / iterations * 1e3;
    state.counters["direct_own_ns"] = own / iterations / directs * 1e9;
    state.counters["direct_extra_ns"] = (mixed - alone) / iterations / directs * 1e9;
    state.counters["extra_over_own"] = (mixed - alone) / own;
    state.SetLabel("floor: extra_over_own <= 1");
}

BENCHMARK(BM_UploadWithDirectFrames)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
