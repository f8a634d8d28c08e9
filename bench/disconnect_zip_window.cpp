// Disconnect while a folder is being zipped for sending, offscreen: the connected screen's
// Disconnect action, timed from the call until it returns, with the real file service zipping a
// large tree into the working folder (on disk, under the benchmark's own cache folder).
//
//   Walk: a tree of 100,000 empty files in 100 folders; Disconnect while the zip walks the tree.
//   Compress: a folder holding one 16 GiB sparse file; Disconnect while the zip compresses it.
//
// Goal, printed beside each figure: disconnect_ms <= 500 (goal_ms), whatever the zip is doing.
// Also printed: worker_end_ms, from the Disconnect until the cancelled zip's worker has ended,
// and left_entries, what the working folder still holds then (0: the partial zip is gone).
// Qt's X11 native interface declares a Display of its own that clashes with the session's Display;
// nothing here uses that interface.
#define QGUIAPPLICATION_PLATFORM_H
#include "BenchMain.h"
#include "app/PrimaryWindowController.h"
#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedViewController.h"
#include "files/FileService.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/WorkingFolder.h"
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>

namespace {

constexpr double kGoalMs = 500;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString walkTree()
{
    const QString root = scratch().path() + QStringLiteral("/walk/Tree");
    if (!QDir(root).exists()) {
        for (int d = 0; d < 100; ++d) {
            const QString folder = root + QStringLiteral("/d%1").arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 1000; ++f) {
                QFile(folder + QStringLiteral("/f%1").arg(f)).open(QIODevice::WriteOnly);
            }
        }
    }
    return root;
}

QString sparseFolder()
{
    const QString root = scratch().path() + QStringLiteral("/compress/Disk image");
    if (!QDir(root).exists()) {
        QDir().mkpath(root);
        QFile file(root + QStringLiteral("/disk.img"));
        file.open(QIODevice::WriteOnly);
        file.resize(16LL << 30);
    }
    return root;
}

// What the working folder holds (zip folders and the files inside them).
int entriesOf(const QString& folder)
{
    int count = 0;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        count += 1 + (entry.isDir() ? entriesOf(entry.absoluteFilePath()) : 0);
    }
    return count;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

void DisconnectDuringZip(benchmark::State& state)
{
    const bool compress = state.range(0) != 0;
    const QString folder = compress ? sparseFolder() : walkTree();
    const QString working = platform::WorkingFolder::path();
    for (auto _ : state) {
        PrimaryWindowController* window = PrimaryWindowController::sharedPrimaryWindowController();
        ConnectedViewController* screen = window->connectedViewController;
        AuthResponse auth;
        auth.uniqueID = QStringLiteral("me");
        auth.hubVersionMajor = 2;  // every right
        ClientDataStream::getInstance()->setAuthResponse(auth);
        RoomConfiguration room;
        room.displayCount = 1;
        room.supportsFileTransfer = true;
        room.fileMaxSize = 1LL << 40;
        ClientDataStream::getInstance()->setRoomConfig(room);
        const auto service = FileService::getInstance();
        if (!service->queueFilesByPaths({folder}) || !service->sendFiles({QStringLiteral("other")})) {
            state.SkipWithError("the folder was not taken for sending");
            return;
        }
        // The zip is under way: its folder is made (the walk) or its file grows (the compression).
        const bool started = waitFor([&] {
            QDirIterator it(working, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            const bool fileGrows = it.hasNext() && QFileInfo(it.next()).size() > (1 << 20);
            return compress ? fileGrows : entriesOf(working) > 0;
        }, std::chrono::seconds(120));
        if (!started) {
            state.SkipWithError("the zip did not start");
            return;
        }
        QThread::msleep(compress ? 200 : 20);

        QElapsedTimer timer;
        timer.start();
        screen->disconnectAction();
        const double disconnectMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(disconnectMs / 1e3);
        const bool ended = waitFor([] { return FileService::waitForWorkers(std::chrono::milliseconds(0)); },
                                   std::chrono::seconds(120));
        const double workerEndMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        state.counters["disconnect_ms"] = disconnectMs;
        state.counters["goal_ms"] = kGoalMs;
        state.counters["ratio_to_goal"] = disconnectMs / kGoalMs;
        state.counters["worker_end_ms"] = ended ? workerEndMs : -1;
        state.counters["left_entries"] = entriesOf(working);
        ButtonManager::destroy();
        PrimaryWindowController::destroy();
        ClientDataStream::destroy();
    }
    state.SetLabel(compress ? "during the compression of a 16 GiB sparse file" : "during the walk of 100,000 files");
}
BENCHMARK(DisconnectDuringZip)
    ->ArgName("compress")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The benchmark's own cache folder holds the working folder; the trees go with the scratch
    // folder at the end.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch().path() + QStringLiteral("/cache")));
    qputenv("HOME", QFile::encodeName(scratch().path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WorkingFolder::create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::WorkingFolder::remove();
    return 0;
}
