// The picture decoder's cost for a hostile picture (a PNG whose text chunk claims 2 GiB) against
// an ordinary avatar, uncached each time: the structure walk refuses the hostile one before the
// image reader runs, so it must cost less than decoding the ordinary one.
#include "BenchMain.h"
#include "support/HostilePictures.h"
#include "ui/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

void decodeEachTime(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        ImageDecoder::clearCache();
        benchmark::DoNotOptimize(ImageDecoder::decode(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(QStringLiteral("%1 bytes").arg(bytes.size()).toStdString());
}

void BM_HostilePngRefused(benchmark::State& state)
{
    decodeEachTime(state, testsupport::pngWithLyingTextChunk());
}
BENCHMARK(BM_HostilePngRefused);

// An avatar of the same side as the hostile picture, and a full 256-pixel one.
void BM_OrdinaryPngDecoded(benchmark::State& state)
{
    const int side = int(state.range(0));
    QImage picture(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            picture.setPixel(x, y, qRgb(x * 7, y * 5, (x ^ y) & 0xff));
        }
    }
    decodeEachTime(state, testsupport::encodedPicture(picture, "PNG"));
}
BENCHMARK(BM_OrdinaryPngDecoded)->Arg(48)->Arg(256);

// A cached hit, as a rebuilt list sees it.
void BM_HostilePngCached(benchmark::State& state)
{
    const QByteArray bytes = testsupport::pngWithLyingTextChunk();
    ImageDecoder::decode(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageDecoder::decode(bytes));
    }
}
BENCHMARK(BM_HostilePngCached);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
