// The presenter's frame at 1920x1080 with 128-pixel tiles, each measurement beside its floor in
// the same run (both timed in every iteration after a warm-up; the counters are ratios of medians):
//
//   BM_FrameBuild/<n>: change detection, JPEG and the viewer-data frame for one changed tile, 10 %
//     of the tiles and all of them, against bare tjCompress2 of the very pictures the frame sends
//     (single tiles or merged rectangles). Target: ratio <= 1.25. Finding what changed reads both
//     frames whole, which bare encoding of a few tiles does not: ratio_with_compare sets the build
//     beside bare encoding plus one memcmp of the two frames. With a third argument of 1 the frame
//     comes from damage reports (the marked areas): only the damaged tiles are read and compared.
//   BM_IdleTick: an unchanged frame through slicing and change detection, against one memcmp of
//     the frame. Target: ratio <= 1.5.
//
// "Image Tiles Found" lines go to a print handler that drops them (no terminal in the loop).
#include "TileFrame.h"
#include "hub/commands/Parameters.h"
#include "hub/commands/ViewerCommands.h"
#include "logging/Message.h"
#include "logging/MessageHandler.h"
#include "sharing/model/CaptureProvider.h"
#include "sharing/model/ImageTile.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>


#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace tileframe;
using Clock = std::chrono::steady_clock;

class DroppingHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The frame with a small mark in every n-th tile (n = 1: all of them); the marks' areas go to
// `marks` when given.
QImage changedFrame(const QImage& base, int every, int count, std::vector<QRect>* marks = nullptr)
{
    QImage frame = base.copy();
    int marked = 0;
    int index = 0;
    for (int y = kHeight; y > 0 && marked < count; y -= kTile) {
        for (int x = 0; x < kWidth && marked < count; x += kTile, ++index) {
            if (index % every != 0) {
                continue;
            }
            const int top = std::max(0, y - kTile);
            if (marks) {
                marks->emplace_back(x, top, 8, std::min(8, y - top));
            }
            for (int dy = 0; dy < 8 && top + dy < y; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(frame.scanLine(top + dy));
                for (int dx = 0; dx < 8; ++dx) {
                    line[x + dx] = ~line[x + dx] | 0xFF000000u;
                }
            }
            ++marked;
        }
    }
    return frame;
}

// Bare tjCompress2 of the pictures the frame sends, read where they lie (areas of the captured
// frame, as the frame's own encoder reads them), with one handle and one buffer.
class BarePictures {
public:
    explicit BarePictures(const QList<std::shared_ptr<ImageTile>>& tiles) : m_handle(tjInitCompress())
    {
        unsigned long largest = 0;
        for (const auto& tile : tiles) {
            m_pictures.push_back(tile->image);
            largest = std::max(largest, tjBufSize(tile->image.width(), tile->image.height(), TJSAMP_420));
        }
        m_capacity = largest;
        m_buffer = tjAlloc(static_cast<int>(largest));
    }
    ~BarePictures()
    {
        tjFree(m_buffer);
        tjDestroy(m_handle);
    }
    BarePictures(const BarePictures&) = delete;
    BarePictures& operator=(const BarePictures&) = delete;

    size_t encode()
    {
        size_t bytes = 0;
        for (const QImage& picture : m_pictures) {
            unsigned long size = m_capacity;
            tjCompress2(m_handle, picture.constBits(), picture.width(), static_cast<int>(picture.bytesPerLine()),
                        picture.height(), TJPF_BGRX, &m_buffer, &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC);
            bytes += size;
        }
        return bytes;
    }
    size_t count() const { return m_pictures.size(); }

private:
    tjhandle m_handle;
    unsigned long m_capacity = 0;
    unsigned char* m_buffer = nullptr;
    std::vector<QImage> m_pictures;
};

// Tiles of the frame after `before`, as a provider that has just sent `before` finds them.
QList<std::shared_ptr<ImageTile>> detect(CaptureProvider& provider, const QImage& before, const QImage& after)
{
    provider.resetPriorTiles();
    provider.captureChangedTiles(before);
    return provider.captureChangedTiles(after);
}

// The area of the picture, read where it lies: what a damage-driven frame reads.
QImage areaOf(const QImage& picture, const QRect& area)
{
    return QImage(picture.constBits() + qsizetype(area.y()) * picture.bytesPerLine() + qsizetype(area.x()) * 4,
                  area.width(), area.height(), picture.bytesPerLine(), picture.format());
}

size_t buildFrame(CaptureProvider& provider, ViewerDataCommand& command, const QImage& after,
                  const std::vector<QRect>* damaged)
{
    SendViewerDataParameters parameters;
    // Without a frame from the damage reports (most of the picture drawn on), the whole is compared.
    auto fromDamage = damaged ? provider.captureDamagedTiles(after.size(), *damaged,
                                                              [&](const QRect& area) { return areaOf(after, area); })
                              : std::nullopt;
    parameters.tiles = fromDamage ? *fromDamage : provider.captureChangedTiles(after);
    const auto frame = command.buildOutgoing(parameters);
    return frame ? static_cast<size_t>(frame->size()) : 0;
}

void BM_FrameBuild(benchmark::State& state)
{
    const int every = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool fromDamage = state.range(2) != 0;
    const QImage before = makeFrame();
    std::vector<QRect> marks;
    const QImage after = changedFrame(before, every, count, &marks);
    const std::vector<QRect>* damaged = fromDamage ? &marks : nullptr;
    CaptureProvider provider;
    provider.setBackingScaleFactor(1.0);
    BarePictures bare(detect(provider, before, after));
    ViewerDataCommand command;

    // Warm-up of both.
    provider.resetPriorTiles();
    provider.captureChangedTiles(before.copy());
    benchmark::DoNotOptimize(buildFrame(provider, command, after, damaged));
    benchmark::DoNotOptimize(bare.encode());

    std::vector<double> built;
    std::vector<double> floor;
    std::vector<double> compare;
    const QImage beforeAgain = before.copy();  // equal pixels: the comparison reads both frames whole
    const std::size_t frameBytes = std::size_t(before.sizeInBytes());
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        provider.resetPriorTiles();
        // A frame of its own, as the capture's kept frame is: updating it in place copies nothing.
        provider.captureChangedTiles(before.copy());
        state.ResumeTiming();
        const auto t0 = Clock::now();
        bytes = buildFrame(provider, command, after, damaged);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(bare.encode());
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(std::memcmp(before.constBits(), beforeAgain.constBits(), frameBytes));
        const auto t3 = Clock::now();
        built.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        compare.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    state.counters["memcmp_us"] = median(compare);
    state.counters["ratio_with_compare"] = median(built) / (median(floor) + median(compare));
    state.counters["pictures"] = static_cast<double>(bare.count());
    state.counters["frame_bytes"] = static_cast<double>(bytes);
    state.counters["build_us"] = median(built);
    state.counters["bare_us"] = median(floor);
    state.counters["ratio"] = median(floor) > 0 ? median(built) / median(floor) : 0.0;
}

void BM_IdleTick(benchmark::State& state)
{
    const QImage first = makeFrame();
    const QImage second = first.copy();  // the same pixels elsewhere in memory
    const std::size_t bytes = std::size_t(first.sizeInBytes());
    CaptureProvider provider;
    provider.setBackingScaleFactor(1.0);
    provider.captureChangedTiles(first);
    benchmark::DoNotOptimize(provider.captureChangedTiles(second).size());
    benchmark::DoNotOptimize(std::memcmp(first.constBits(), second.constBits(), bytes));

    std::vector<double> ticks;
    std::vector<double> floor;
    bool odd = false;
    for (auto _ : state) {
        const QImage& next = odd ? second : first;
        odd = !odd;
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(provider.captureChangedTiles(next).size());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(std::memcmp(first.constBits(), second.constBits(), bytes));
        const auto t2 = Clock::now();
        ticks.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["tick_us"] = median(ticks);
    state.counters["memcmp_us"] = median(floor);
    state.counters["ratio"] = median(floor) > 0 ? median(ticks) / median(floor) : 0.0;
}

}  // namespace

// (every n-th tile, how many, from damage reports): one tile, 10 % (14 of 135), all 135, each
// found by comparing whole frames and from the damaged areas.
BENCHMARK(BM_FrameBuild)
    ->ArgsProduct({{1}, {1, 135}, {0, 1}})
    ->ArgsProduct({{10}, {14}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Message::setPrintHandler(std::make_shared<DroppingHandler>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
