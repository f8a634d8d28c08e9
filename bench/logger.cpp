// The logger's cost per line: a level line filtered out by the level, an emitted line with zero,
// one and two consumers, and an emitted line written to the run's log file. Standard output is
// replaced by a handler that drops the line, so the figures are the logger's own.
#include "BenchMain.h"
#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

const QString kClass = QStringLiteral("BenchClass");
const QString kText = QStringLiteral("Frame of 1200 bytes handed to the viewer, tile 14 of 32");

class QuietHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

class CountingConsumer : public DebugMessagingConsumer {
public:
    void debug(const QString& line) override { chars += line.size(); }
    qint64 chars = 0;
};

void quietLogger(qint64 level)
{
    Message::setConsumers({});
    Message::setPrintHandler(std::make_shared<QuietHandler>());
    Message::setDebugSettings(true, level, false, false, false);
}

// Level 0 lines while the level is 2: the line is never built.
void BM_FilteredOut(benchmark::State& state)
{
    quietLogger(2);
    for (auto _ : state) {
        ZP_LOG(0, kClass, kText + QString::number(42));
        Message::debug(0, kClass, kText);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Emitted(benchmark::State& state)
{
    quietLogger(0);
    std::vector<std::shared_ptr<CountingConsumer>> consumers;
    for (int64_t i = 0; i < state.range(0); ++i) {
        consumers.push_back(std::make_shared<CountingConsumer>());
        Message::registerConsumer(consumers.back());
    }
    for (auto _ : state) {
        Message::debug(1, kClass, kText);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(state.range(0)) + " consumers");
    Message::setConsumers({});
}

void BM_EmittedToLogFile(benchmark::State& state)
{
    QTemporaryDir folder;
    platform::UserDefaults::standard().setStorageLocation(folder.filePath(QStringLiteral("defaults.ini")));
    platform::UserDefaults::standard().setValue(QStringLiteral("EnableDebugging"), true);
    DebugFileWriterService::setLogFilePath(folder.filePath(QStringLiteral("logs/logfile.txt")));
    quietLogger(0);
    const auto writer = DebugFileWriterService::getInstance();
    if (!writer->hasFileHandle()) {
        state.SkipWithError("the log file did not open");
        return;
    }
    for (auto _ : state) {
        Message::debug(1, kClass, kText);
    }
    state.SetItemsProcessed(state.iterations());
    DebugFileWriterService::destroy();
    platform::UserDefaults::standard().setStorageLocation(QString());
}

BENCHMARK(BM_FilteredOut);
BENCHMARK(BM_Emitted)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_EmittedToLogFile);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
