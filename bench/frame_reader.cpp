// The frame reader cutting a recorded hub stream into frames and handing each to the real command
// table and the connection's real delegates, with logging off.
//
// Floors, reported beside each figure:
//   - 100-byte frames (echoes of the presenter's frame index): at least 10 M frames/s;
//   - frames of 10 kB and more (file blocks): at least 0.9 x memcpy of the same bytes, copied in the
//     same frame-sized pieces into one destination (counter x_memcpy).
#include "BenchMain.h"
#include "hub/commands/EchoIndexCommand.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstring>
#include <ctime>

namespace {

// Pieces the way a socket hands them over.
constexpr qsizetype kReadPiece = 64 * 1024;
constexpr qsizetype kStreamBytes = 32 * 1024 * 1024;
constexpr qsizetype kLargeFrame = 10 * 1000;

// Seconds of CPU time of this thread: figures that hold when other work shares the machine.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class QuietHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

// Small frames are returned echoes of the presenter's frame index; large ones are file blocks.
QByteArray recordedFrame(qsizetype payloadSize)
{
    QByteArray payload(payloadSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < payloadSize; ++i) {
        payload[i] = static_cast<char>(i * 13);
    }
    if (payloadSize < kLargeFrame) {
        payload[0] = 1;  // returned
        payload[1] = 1;  // kind: frame index
        return StreamHelperFunctions::frame(rawValue(CommandEnum::kQNC_ECHO_INDEX), payload);
    }
    payload[16] = 0;  // not the last block
    return StreamHelperFunctions::frame(rawValue(CommandEnum::kQNC_FILEIO_FILEBLOCK), payload);
}

struct Recording {
    std::vector<QByteArray> chunks;
    qsizetype frames = 0;
    qsizetype frameSize = 0;
    qint64 bytes = 0;
};

Recording record(qsizetype payloadSize)
{
    const QByteArray frame = recordedFrame(payloadSize);
    QByteArray stream;
    stream.reserve(kStreamBytes + frame.size());
    Recording out;
    out.frameSize = frame.size();
    while (stream.size() < kStreamBytes) {
        stream += frame;
        ++out.frames;
    }
    for (qsizetype pos = 0; pos < stream.size(); pos += kReadPiece) {
        out.chunks.push_back(stream.mid(pos, kReadPiece));
    }
    out.bytes = stream.size();
    return out;
}

// The same bytes copied frame by frame into one frame-sized destination: a reader at memory speed.
double memcpySeconds(const Recording& recording)
{
    std::vector<char> destination(static_cast<size_t>(recording.frameSize));
    const double start = threadSeconds();
    qsizetype filled = 0;
    for (const QByteArray& chunk : recording.chunks) {
        qsizetype pos = 0;
        while (pos < chunk.size()) {
            const qsizetype n = std::min(chunk.size() - pos, recording.frameSize - filled);
            std::memcpy(destination.data() + filled, chunk.constData() + pos, static_cast<size_t>(n));
            benchmark::ClobberMemory();
            pos += n;
            filled = (filled + n) % recording.frameSize;
        }
    }
    return threadSeconds() - start;
}

void BM_FrameReader(benchmark::State& state)
{
    Message::setDebugSettings(false, -1, false, false, false);
    Message::setPrintHandler(std::make_shared<QuietHandler>());
    // The real connection with its default delegates, and the real command table.
    const auto connection = ClientDataStream::getInstance();
    connection->setServerValidationInProcess(true);
    connection->setServerValidated(true);
    const Recording recording = record(state.range(0));

    double readerSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        auto input = std::make_shared<platform::DataInputStream>();
        auto reader = std::make_shared<CDSDelegate>();
        reader->registerCDS(connection);
        reader->registerInputStream(input);
        input->setDelegate(reader);
        input->open();
        const double start = threadSeconds();
        for (const QByteArray& chunk : recording.chunks) {
            input->appendData(chunk);
        }
        readerSeconds += threadSeconds() - start;
        state.PauseTiming();
        copySeconds += memcpySeconds(recording);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * recording.bytes);
    const double framesPerSecond = static_cast<double>(recording.frames) * iterations / readerSeconds;
    state.counters["frames_per_s"] = benchmark::Counter(framesPerSecond);
    state.counters["x_memcpy"] = copySeconds / readerSeconds;
    // The figure against its floor (at least 1 meets it); frames between the two have none.
    if (state.range(0) <= 100) {
        state.counters["x_floor"] = framesPerSecond / 10e6;
        state.SetLabel("floor: 10M frames/s (100-byte frames)");
    } else if (state.range(0) >= kLargeFrame) {
        state.counters["x_floor"] = copySeconds / readerSeconds / 0.9;
        state.SetLabel("floor: 0.9 x_memcpy");
    }
    ClientDataStream::destroy();
}

BENCHMARK(BM_FrameReader)->Arg(100)->Arg(1000)->Arg(10 * 1000)->Arg(100 * 1000)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
