// The frame reader cutting a recorded hub stream into frames, against a plain memcpy of the same
// bytes in the same pieces. Target: at least half of memcpy's throughput for frames of 10 kB and more.
#include "hub/commands/Command.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <QtEndian>

#include <cstring>

namespace {

// Pieces the way a socket hands them over.
constexpr qsizetype kReadPiece = 64 * 1024;
constexpr qsizetype kStreamBytes = 32 * 1024 * 1024;

class QuietHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

class CountingCommand : public Command {
public:
    CountingCommand() : Command(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE) {}
    void handleIncoming(const QByteArray& payload) override
    {
        bytes += payload.size();
        benchmark::DoNotOptimize(payload.constData());
    }
    std::optional<QByteArray> buildOutgoing(const Parameters&) override { return std::nullopt; }
    qint64 bytes = 0;
};

QByteArray recordedStream(qsizetype frameSize)
{
    QByteArray frame(8 + frameSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(0x0200000E, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(frameSize), frame.data() + 4);
    for (qsizetype i = 0; i < frameSize; ++i) {
        frame[8 + i] = static_cast<char>(i * 13);
    }
    QByteArray stream;
    stream.reserve(kStreamBytes + frame.size());
    while (stream.size() < kStreamBytes) {
        stream += frame;
    }
    return stream;
}

std::vector<QByteArray> pieces(const QByteArray& stream)
{
    std::vector<QByteArray> out;
    for (qsizetype pos = 0; pos < stream.size(); pos += kReadPiece) {
        out.push_back(stream.mid(pos, kReadPiece));
    }
    return out;
}

void BM_FrameReader(benchmark::State& state)
{
    Message::setPrintHandler(std::make_shared<QuietHandler>());
    const auto connection = std::make_shared<ClientDataStream>(QString(), 0);
    connection->setServerValidationInProcess(true);
    connection->setServerValidated(true);
    const std::vector<QByteArray> chunks = pieces(recordedStream(state.range(0)));
    const auto command = std::make_shared<CountingCommand>();

    for (auto _ : state) {
        auto input = std::make_shared<platform::DataInputStream>();
        auto reader = std::make_shared<CDSDelegate>();
        reader->registerCDS(connection);
        reader->setCommandLookup([&](qint64) { return command; });
        reader->registerInputStream(input);
        input->setDelegate(reader);
        input->open();
        for (const QByteArray& chunk : chunks) {
            input->appendData(chunk);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunks.size()) * kReadPiece);
    benchmark::DoNotOptimize(command->bytes);
}

// The same pieces copied into one growing destination per frame, as a reader at memory speed would.
void BM_Memcpy(benchmark::State& state)
{
    const std::vector<QByteArray> chunks = pieces(recordedStream(state.range(0)));
    std::vector<char> destination(static_cast<size_t>(kReadPiece));
    for (auto _ : state) {
        for (const QByteArray& chunk : chunks) {
            std::memcpy(destination.data(), chunk.constData(), static_cast<size_t>(chunk.size()));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunks.size()) * kReadPiece);
}

BENCHMARK(BM_FrameReader)->Arg(100)->Arg(1000)->Arg(10 * 1000)->Arg(100 * 1000)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(100)->Arg(1000)->Arg(10 * 1000)->Arg(100 * 1000)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
