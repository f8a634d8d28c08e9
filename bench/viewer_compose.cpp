// The viewer's composition of one answer: the 135 q80 tiles of a 1920x1080 frame decoded into the
// held picture by PictureComposer, against bare tjDecompress2 calls of the same tiles into a
// reused buffer. Composing should cost no more than 1.5 times the bare decoding;
// BM_ComposeOverBare reports the ratio directly as the counter "ratio".
#include "ViewerTiles.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/PictureComposer.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <vector>

namespace {

using namespace tileframe;
using viewertiles::encode;
using viewertiles::EncodedTile;
using viewertiles::encodedTiles;

// The stored picture of a display, holding the whole frame.
ImageResponse heldPicture(viewer::PictureComposer& composer)
{
    ImageResponse stored;
    const ImageResponse whole(QStringLiteral("user"), 0, encode(makeFrame()), 0, 0, kWidth, kHeight, QImage());
    composer.compose(stored, whole);
    return stored;
}

// One answer: one record refilled for each tile, as the reader hands it over.
size_t composeAnswer(viewer::PictureComposer& composer, ImageResponse& stored, ImageResponse& piece)
{
    size_t accepted = 0;
    for (const EncodedTile& tile : encodedTiles()) {
        piece.imageData = tile.jpeg;
        piece.xCoordinate = tile.position.x();
        piece.yCoordinate = tile.position.y();
        accepted += composer.compose(stored, piece).accepted() ? 1 : 0;
    }
    return accepted;
}

struct BareDecoder {
    BareDecoder() : handle(tjInitDecompress()), buffer(static_cast<size_t>(kTile) * kTile * 4) {}
    ~BareDecoder() { tjDestroy(handle); }
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;

    size_t decode()
    {
        size_t decoded = 0;
        for (const EncodedTile& tile : encodedTiles()) {
            int width = 0;
            int height = 0;
            int subsampling = 0;
            int colorspace = 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(tile.jpeg.constData());
            const auto size = static_cast<unsigned long>(tile.jpeg.size());
            tjDecompressHeader3(handle, bytes, size, &width, &height, &subsampling, &colorspace);
            decoded += tjDecompress2(handle, bytes, size, buffer.data(), width, width * 4, height, TJPF_BGRA, 0) == 0;
        }
        return decoded;
    }

    tjhandle handle;
    std::vector<unsigned char> buffer;
};

void BM_ComposeFrameTiles(benchmark::State& state)
{
    viewer::PictureComposer composer;
    ImageResponse stored = heldPicture(composer);
    ImageResponse piece(QStringLiteral("user"), 1, QByteArray(), 0, 0, kWidth, kHeight, QImage());
    size_t accepted = 0;
    for (auto _ : state) {
        accepted = composeAnswer(composer, stored, piece);
        benchmark::DoNotOptimize(stored.image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(encodedTiles().size()));
    state.counters["accepted_tiles"] = static_cast<double>(accepted);
}

void BM_BareTjDecompress2Tiles(benchmark::State& state)
{
    BareDecoder decoder;
    size_t decoded = 0;
    for (auto _ : state) {
        decoded = decoder.decode();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(encodedTiles().size()));
    state.counters["decoded_tiles"] = static_cast<double>(decoded);
}

// Both in every iteration, so machine noise hits both alike.
void BM_ComposeOverBare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    viewer::PictureComposer composer;
    ImageResponse stored = heldPicture(composer);
    ImageResponse piece(QStringLiteral("user"), 1, QByteArray(), 0, 0, kWidth, kHeight, QImage());
    BareDecoder decoder;
    Clock::duration composing{};
    Clock::duration bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(composeAnswer(composer, stored, piece));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(decoder.decode());
        const auto t2 = Clock::now();
        composing += t1 - t0;
        bare += t2 - t1;
    }
    state.counters["ratio"] = bare.count() > 0 ? static_cast<double>(composing.count()) / bare.count() : 0.0;
}

}  // namespace

BENCHMARK(BM_ComposeFrameTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTjDecompress2Tiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeOverBare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
