// JPEG encoding of one 1920x1080 frame cut into 128-pixel tiles (135 tiles, the top row 56 pixels
// high): ImageTile::jpegData against bare tjCompress2 calls with a reused handle and buffer.
// The wrapper should cost no more than 1.25 times the bare encoding; BM_WrapperOverBare reports
// the ratio directly as the counter "ratio".
#include "sharing/model/ImageTile.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <chrono>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTile = 128;
constexpr int kQuality = 80;

// A desktop-like frame: gradients, flat panels, thin lines and a noisy photo area.
QImage makeFrame()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient background(0, 0, kWidth, kHeight);
    background.setColorAt(0, QColor(30, 60, 120));
    background.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(frame.rect(), background);
    painter.fillRect(100, 80, 900, 600, QColor(245, 245, 245));
    painter.setPen(QColor(40, 40, 40));
    for (int y = 100; y < 660; y += 14) {
        painter.drawLine(120, y, 120 + (y * 37) % 800, y);
    }
    painter.end();
    QRandomGenerator rng(7);
    for (int y = 300; y < 1000; ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 1100; x < 1800; ++x) {
            const int n = static_cast<int>(rng.bounded(64));
            line[x] = qRgb((x / 3 + n) % 256, (y / 2 + n) % 256, (x + y + n) % 256);
        }
    }
    return frame;
}

std::vector<QImage> makeTiles()
{
    const QImage frame = makeFrame();
    std::vector<QImage> tiles;
    for (int y = 0; y < kHeight; y += kTile) {
        for (int x = 0; x < kWidth; x += kTile) {
            tiles.push_back(frame.copy(x, y, kTile, std::min(kTile, kHeight - y)));
        }
    }
    return tiles;
}

const std::vector<QImage>& tiles()
{
    static const std::vector<QImage> all = makeTiles();
    return all;
}

size_t encodeWithWrapper(const std::vector<QImage>& images)
{
    size_t bytes = 0;
    for (const QImage& image : images) {
        const auto jpeg = ImageTile(image, 0, 0).jpegData(kQuality);
        bytes += jpeg ? static_cast<size_t>(jpeg->size()) : 0;
    }
    return bytes;
}

struct BareEncoder {
    BareEncoder() : handle(tjInitCompress()), capacity(tjBufSize(kTile, kTile, TJSAMP_420))
    {
        buffer = tjAlloc(static_cast<int>(capacity));
    }
    ~BareEncoder()
    {
        tjFree(buffer);
        tjDestroy(handle);
    }
    size_t encode(const std::vector<QImage>& images)
    {
        size_t bytes = 0;
        for (const QImage& image : images) {
            unsigned long size = capacity;
            tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                        image.height(), TJPF_BGRX, &buffer, &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC);
            bytes += size;
        }
        return bytes;
    }
    tjhandle handle;
    unsigned long capacity;
    unsigned char* buffer;
};

void BM_JpegDataFrame(benchmark::State& state)
{
    const auto& images = tiles();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeWithWrapper(images);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images.size()));
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

void BM_BareTjCompress2Frame(benchmark::State& state)
{
    const auto& images = tiles();
    BareEncoder encoder;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder.encode(images);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images.size()));
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// Both encoders on the same frame in every iteration, so machine noise hits both alike.
void BM_WrapperOverBare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& images = tiles();
    BareEncoder encoder;
    Clock::duration wrapper{};
    Clock::duration bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(encodeWithWrapper(images));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(encoder.encode(images));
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
