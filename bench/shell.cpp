// The shell's costs: a cold launch of the real client to its first window, and redrawing the
// participants' avatars (50 and 200 of them, at ratio 1 and 2) with and without the decoder's
// per-picture cache.
#include "BenchMain.h"
#include "ui/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

// One distinct picture per participant, as the hub sends them: Base64 of a PNG.
std::vector<QByteArray> pictures(int count)
{
    std::vector<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        // Each participant gets a hue 37 degrees past the last's, modulo 360, so participant 10
        // gets hue 10; with 37 prime to 360, the 200 pictures of the largest run all differ in
        // colour.
        QImage image(96, 96, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        // The painter is a temporary, so it is destroyed, and its painting ends, within this
        // statement, before the image is saved.
        QPainter(&image).fillRect(10 + i % 40, 20, 30, 30, Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out.push_back(png.toBase64());
    }
    return out;
}

void AvatarListReload(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const qreal ratio = static_cast<qreal>(state.range(1));
    // The cache is cleared once, before the loop: in the cached runs only the first pass decodes,
    // and every later pass measures hits.
    const bool cached = state.range(2) != 0;
    const std::vector<QByteArray> list = pictures(count);
    ImageDecoder::clearCache();
    for (auto _ : state) {
        for (const QByteArray& picture : list) {
            benchmark::DoNotOptimize(ImageDecoder::avatar(picture, 40, ratio, cached));
        }
    }
    // Counting one item per avatar makes the reported rate per avatar drawn, not per list.
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(cached ? "cached" : "decoded every time");
}
// The product of the three argument lists gives eight runs: 2 sizes × 2 ratios × 2 cache settings.
BENCHMARK(AvatarListReload)
    ->ArgNames({"users", "ratio", "cache"})
    ->ArgsProduct({{50, 200}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The real program in a fresh home, until the main view says it is about to appear.
void ColdLaunchToFirstWindow(benchmark::State& state)
{
    for (auto _ : state) {
        // Creating the fresh home and writing its settings stay outside the timed span.
        state.PauseTiming();
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral(".config/Zorvo"));
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile conf(home.path() + QStringLiteral("/.config/Zorvo/Plexa.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write("[General]\nEnableDebugging=true\nDebugLevel=0\nPriorLaunchDetected=true\nAVMode=true\n"
                   "EnterpriseServer=lookup.invalid\nDebugFileLocation=" + home.path().toUtf8() + "/log.txt\n");
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        // The offscreen platform lets the client start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        // Timing resumes just before the process starts, so the figure runs from launch until the
        // log line below.
        state.ResumeTiming();
        client.start(QStringLiteral(ZP_CLIENT_EXECUTABLE), {});
        QByteArray out;
        // The loop ends once the marker has been read, or when 10 s pass with no output; output is
        // appended, so a marker split across two reads is still found.
        while (!out.contains("PrimaryViewController: viewWillAppear") && client.waitForReadyRead(10000)) {
            out += client.readAll();
        }
        state.PauseTiming();
        if (!out.contains("viewWillAppear")) {
            state.SkipWithError("the client showed no window");
        }
        // Killing the client and waiting for it happen with timing paused, so teardown is not
        // counted.
        client.kill();
        client.waitForFinished(5000);
        state.ResumeTiming();
    }
}
BENCHMARK(ColdLaunchToFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
