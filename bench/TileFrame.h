#pragma once

// Shared by the JPEG benchmarks: one desktop-like 1920x1080 frame cut into 128-pixel tiles (135
// tiles, the bottom row 56 pixels high), and bare tjCompress2 calls with a reused handle and buffer
// as the yardstick (BM_BareTjCompress2Frame).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPoint>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace tileframe {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int kTile = 128;
inline constexpr int kQuality = 80;

// A desktop-like frame: gradients, flat panels, thin lines and a noisy photo area.
inline QImage makeFrame()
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

struct Tile {
    QImage image;
    QPoint position;
};

inline std::vector<Tile> makeTiles()
{
    const QImage frame = makeFrame();
    std::vector<Tile> tiles;
    for (int y = 0; y < kHeight; y += kTile) {
        for (int x = 0; x < kWidth; x += kTile) {
            tiles.push_back(Tile{frame.copy(x, y, kTile, std::min(kTile, kHeight - y)), QPoint(x, y)});
        }
    }
    return tiles;
}

// The frame's tiles, made once.
inline const std::vector<Tile>& tiles()
{
    static const std::vector<Tile> all = makeTiles();
    return all;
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
    BareEncoder(const BareEncoder&) = delete;
    BareEncoder& operator=(const BareEncoder&) = delete;

    size_t encode(const std::vector<Tile>& all)
    {
        size_t bytes = 0;
        for (const Tile& tile : all) {
            const QImage& image = tile.image;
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

// The yardstick on its own: the whole frame through bare tjCompress2.
inline void BM_BareTjCompress2Frame(benchmark::State& state)
{
    const auto& all = tiles();
    BareEncoder encoder;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder.encode(all);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

}  // namespace tileframe
