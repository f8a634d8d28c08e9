// Every seed and crash reproducer of the fuzz harnesses (fuzz/corpus/<harness>/*) run through the
// same harness functions as the fuzzers: once quietly, as the fuzzers run, and once with every log
// switch on, so that the readers' logging branches run under the sanitizers as well and no secret
// of the written seeds reaches a log line or standard output.
#include "harnesses/Harnesses.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <ostream>

namespace zpfuzz {
// Test names and failure messages show the harness by its name.
void PrintTo(const Harness& harness, std::ostream* out)
{
    *out << harness.name;
}
}  // namespace zpfuzz

namespace {

QString corpusDir()
{
    return QStringLiteral(ZP_FUZZ_CORPUS_DIR);
}

QFileInfoList inputsOf(const zpfuzz::Harness& harness)
{
    return QDir(corpusDir() + QLatin1Char('/') + QLatin1String(harness.name)).entryInfoList(QDir::Files, QDir::Name);
}

QByteArray contentsOf(const QFileInfo& input)
{
    QFile file(input.filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << input.filePath().toStdString();
    return file.readAll();
}

void run(const zpfuzz::Harness& harness, const QFileInfo& input)
{
    const QByteArray bytes = contentsOf(input);
    zpfuzz::setInputName(input.filePath().toStdString());
    harness.run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

class FuzzSeeds : public ::testing::TestWithParam<zpfuzz::Harness> {
protected:
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }
};

TEST_P(FuzzSeeds, EveryInputRunsQuietly)
{
    const QFileInfoList inputs = inputsOf(GetParam());
    ASSERT_FALSE(inputs.isEmpty()) << "no seeds for " << GetParam().name;
    zpfuzz::quietLogging();
    for (const QFileInfo& input : inputs) {
        SCOPED_TRACE(input.fileName().toStdString());
        run(GetParam(), input);
    }
}

TEST_P(FuzzSeeds, EveryInputRunsWithEveryLogSwitchOn)
{
    const QFileInfoList inputs = inputsOf(GetParam());
    ASSERT_FALSE(inputs.isEmpty()) << "no seeds for " << GetParam().name;
    qsizetype lines = 0;
    for (const QFileInfo& input : inputs) {
        SCOPED_TRACE(input.fileName().toStdString());
        const auto consumer = std::make_shared<testsupport::RecordingConsumer>();
        const auto handler = std::make_shared<testsupport::RecordingHandler>();
        zpfuzz::verboseLogging(consumer, handler);
        run(GetParam(), input);
        lines += consumer->lines().size();
        // Every secret of the written seeds (tokens, reconnect IDs, access tokens, ICE passwords) is
        // S3CR3T, and each stands in the payload of its own command. (Inputs the fuzzers found may
        // carry it anywhere, for instance under another command's ID.)
        if (!input.fileName().startsWith(QLatin1String("seed-"))) {
            continue;
        }
        for (const QString& line : consumer->lines()) {
            EXPECT_FALSE(line.contains(QLatin1String("S3CR3T"))) << line.toStdString();
        }
        for (const auto& entry : handler->entries()) {
            EXPECT_FALSE(entry.message.contains(QLatin1String("S3CR3T"))) << entry.message.toStdString();
        }
    }
    EXPECT_GT(lines, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzSeeds, ::testing::ValuesIn(zpfuzz::allHarnesses()),
                         [](const ::testing::TestParamInfo<zpfuzz::Harness>& info) {
                             return std::string(info.param.name);
                         });

TEST(FuzzCorpus, EveryFolderBelongsToAHarness)
{
    const QStringList folders = QDir(corpusDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_FALSE(folders.isEmpty());
    for (const QString& folder : folders) {
        bool known = false;
        for (const zpfuzz::Harness& harness : zpfuzz::allHarnesses()) {
            known = known || folder == QLatin1String(harness.name);
        }
        EXPECT_TRUE(known) << folder.toStdString();
    }
}

}  // namespace
