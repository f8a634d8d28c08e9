// JPEG encoding of one 1920x1080 frame cut into 128-pixel tiles (135 tiles, the bottom row 56
// pixels high): ImageTile::jpegData against bare tjCompress2 calls with a reused handle and buffer.
// The wrapper should cost no more than 1.25 times the bare encoding; BM_WrapperOverBare reports
// the ratio directly as the counter "ratio".
#include "TileFrame.h"
#include "sharing/model/ImageTile.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tileframe;

size_t encodeWithWrapper(const std::vector<Tile>& all)
{
    size_t bytes = 0;
    for (const Tile& tile : all) {
        const auto jpeg = ImageTile(tile.image, 0, 0).jpegData(kQuality);
        bytes += jpeg ? static_cast<size_t>(jpeg->size()) : 0;
    }
    return bytes;
}

void BM_JpegDataFrame(benchmark::State& state)
{
    const auto& all = tiles();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeWithWrapper(all);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// Both encoders on the same frame in every iteration, so machine noise hits both alike.
void BM_WrapperOverBare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& all = tiles();
    BareEncoder encoder;
    Clock::duration wrapper{};
    Clock::duration bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(encodeWithWrapper(all));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(encoder.encode(all));
        const auto t2 = Clock::now();
        wrapper += t1 - t0;
        bare += t2 - t1;
    }
    state.counters["ratio"] = bare.count() > 0 ? static_cast<double>(wrapper.count()) / bare.count() : 0.0;
}

}  // namespace

BENCHMARK(BM_JpegDataFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTjCompress2Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperOverBare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
