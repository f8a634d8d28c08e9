// The presenter's whole frame as one viewer-data frame: the 135 tiles (128x128) of a 1920x1080
// picture encoded through ImageTile::jpegData and put together by the viewer-data writer, against
// bare tjCompress2 calls on the same tiles. The writer should cost no more than 1.25 times the bare
// encoding; BM_ViewerDataOverBare reports that ratio as the counter "ratio".
#include "TileFrame.h"
#include "hub/commands/Parameters.h"
#include "hub/commands/ViewerCommands.h"
#include "sharing/model/ImageTile.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tileframe;

SendViewerDataParameters frameParameters()
{
    SendViewerDataParameters parameters;
    for (const Tile& tile : tiles()) {
        parameters.tiles.append(std::make_shared<ImageTile>(tile.image, tile.position.x(), tile.position.y()));
    }
    return parameters;
}

size_t writeFrame(ViewerDataCommand& command, const SendViewerDataParameters& parameters)
{
    const auto frame = command.buildOutgoing(parameters);
    return frame ? static_cast<size_t>(frame->size()) : 0;
}

void BM_ViewerDataFrame(benchmark::State& state)
{
    const SendViewerDataParameters parameters = frameParameters();
    ViewerDataCommand command;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = writeFrame(command, parameters);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parameters.tiles.size()));
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

// Writer and bare encoder on the same frame in every iteration, so machine noise hits both alike.
void BM_ViewerDataOverBare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const SendViewerDataParameters parameters = frameParameters();
    ViewerDataCommand command;
    BareEncoder encoder;
    Clock::duration writer{};
    Clock::duration bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(writeFrame(command, parameters));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(encoder.encode(tiles()));
        const auto t2 = Clock::now();
        writer += t1 - t0;
        bare += t2 - t1;
    }
    state.counters["ratio"] = bare.count() > 0 ? static_cast<double>(writer.count()) / bare.count() : 0.0;
}

}  // namespace

BENCHMARK(BM_ViewerDataFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTjCompress2Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerDataOverBare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
