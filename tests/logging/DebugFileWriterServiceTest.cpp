/*
 * Exercises the debug log writer, a singleton made by getInstance when EnableDebugging is on and
 * removed by destroy. On creation it prunes old log files, then opens a file named from the
 * clock's timestamp and the configured file name and writes "false" as its first line;
 * writeCleanExitMarker turns that into "true". A file left in the same second by a run without a
 * clean exit is kept as a copy named with random digits. Every Message line reaches the file
 * through the service's registration as a consumer. The fixture replaces the clock and the random
 * digits with fixed hooks, so every name is predictable, and clears them in TearDown.
 */
#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>
#include <vector>

using testsupport::RecordingConsumer;
using testsupport::RecordingHandler;

namespace {

// The timestamp pattern expected in file names; nameAt formats it with the system locale, so month
// abbreviations follow that locale.
const QString kDatePattern = QStringLiteral("dd_MMM_yyyy_HH_mm_ss");
// Returned, cut to the requested length, by the random-digit hook, so copy names are known in
// advance.
const QString kDigits = QStringLiteral("123456789012");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so checks on a missing file fail on content
    // rather than crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // setFileTime works only on an open file, hence the open first.
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // lstat reads the entry itself rather than a link target; the 07777 mask keeps permission and
    // special bits and drops the file type.
    return st.st_mode & 07777;
}

class DebugFileWriterServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Removes any singleton left by an earlier test before the hooks and path below are set.
        DebugFileWriterService::destroy();
        ASSERT_TRUE(dir.isValid());
        Message::setDebugSettings(true, -1, false, false, false);
        Message::setPrintHandler(printed);
        Message::setLogHandler(syslogged);
        Message::registerConsumer(lines);
        platform::UserDefaults::standard().setValue(QStringLiteral("EnableDebugging"), true);
        // Reads clockNow on each call, so a test can move time by changing the field.
        DebugFileWriterService::setClock([this] { return clockNow; });
        DebugFileWriterService::setRandomDigits([](int count) { return kDigits.left(count); });
        // Only the folder and the file name "run.txt" matter: the actual file is that name
        // prefixed with the timestamp.
        DebugFileWriterService::setLogFilePath(configured());
    }

    void TearDown() override
    {
        DebugFileWriterService::destroy();
        // Cleared so later tests never see this fixture's clock, digits or path.
        DebugFileWriterService::setClock({});
        DebugFileWriterService::setRandomDigits({});
        DebugFileWriterService::setLogFilePath({});
        testsupport::resetLoggerAndDefaults();
    }

    QString folder() const { return dir.path() + QStringLiteral("/logs/nested"); }
    QString configured() const { return folder() + QStringLiteral("/run.txt"); }
    QString nameAt(const QDateTime& when) const
    {
        // For example, 2024-03-07 09:05:04 gives "07_Mar_2024_09_05_04_run.txt" in an English
        // locale.
        return QLocale::system().toString(when, kDatePattern) + QStringLiteral("_run.txt");
    }
    QString runPath() const { return folder() + QLatin1Char('/') + nameAt(clockNow); }
    QStringList syslogMessages() const
    {
        QStringList out;
        for (const auto& e : syslogged->entries()) {
            out << e.message;
        }
        return out;
    }
    // Compares raw pointers, since the consumer list holds its own shared pointers.
    bool registered(const std::shared_ptr<DebugFileWriterService>& service) const
    {
        for (const auto& c : Message::getConsumers()) {
            if (c.get() == service.get()) {
                return true;
            }
        }
        return false;
    }

    QTemporaryDir dir{testsupport::scratchDir() + QStringLiteral("/logfile-XXXXXX")};
    QDateTime clockNow{QDate(2024, 3, 7), QTime(9, 5, 4)};
    std::shared_ptr<RecordingHandler> printed = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> syslogged = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingConsumer> lines = std::make_shared<RecordingConsumer>();
};

TEST_F(DebugFileWriterServiceTest, RunFileStartsFalseAndCleanExitWritesTrue)
{
    const auto service = DebugFileWriterService::getInstance();
    EXPECT_EQ(DebugFileWriterService::getInstance(), service);
    ASSERT_TRUE(service->hasFileHandle());
    EXPECT_EQ(service->currentFilePath(), runPath());
    EXPECT_TRUE(registered(service));
    // "false" marks a run not yet ended cleanly; the service's own count line follows it at once.
    EXPECT_EQ(readAll(runPath()), QByteArray("false\n[Debug] DebugFileWriterService: Log file count: 1\n"));

    Message::debug(1, QStringLiteral("Tester"), QStringLiteral("first"));
    Message::print(QStringLiteral("second"));
    // Expected below: the first six bytes "false\n" become "true\n\n", the same length, so every
    // later byte stays in place.
    service->writeCleanExitMarker();
    EXPECT_EQ(readAll(runPath()), QByteArray("true\n\n[Debug] DebugFileWriterService: Log file count: 1\n"
                                             "[Info] Tester: first\nsecond\n"));
    // Lines after the marker still go to the end.
    Message::print(QStringLiteral("third"));
    EXPECT_TRUE(readAll(runPath()).endsWith("second\nthird\n"));
}

TEST_F(DebugFileWriterServiceTest, FileAndFolderAreOwnerOnlyWhateverTheUmask)
{
    // With umask 0 the defaults would give wide permissions, so 0600 and 0700 below show that the
    // modes are set explicitly; the old umask comes back straight after creation.
    const mode_t old = ::umask(0);
    const auto service = DebugFileWriterService::getInstance();
    ::umask(old);
    ASSERT_TRUE(service->hasFileHandle());
    EXPECT_EQ(modeOf(runPath()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(DebugFileWriterServiceTest, DestroyStopsWritingAndKeepsFalse)
{
    auto service = DebugFileWriterService::getInstance();
    const QString first = runPath();
    // destroy unregisters the consumer and closes the file, leaving its first line as "false".
    DebugFileWriterService::destroy();
    EXPECT_FALSE(registered(service));
    EXPECT_FALSE(service->hasFileHandle());
    Message::print(QStringLiteral("after stop"));
    EXPECT_TRUE(readAll(first).startsWith("false\n"));
    EXPECT_FALSE(readAll(first).contains("after stop"));

    // Switching debugging on again makes a new service and a new file.
    clockNow = clockNow.addSecs(1);
    const auto again = DebugFileWriterService::getInstance();
    EXPECT_NE(again, service);
    EXPECT_EQ(again->currentFilePath(), runPath());
    EXPECT_NE(runPath(), first);
}

TEST_F(DebugFileWriterServiceTest, SecondRunInSameSecondKeepsAnUnfinishedFileAsCopy)
{
    struct Case {
        const char* name;
        QByteArray previous;
        bool kept;
    };
    // The previous file is kept unless it is a valid clean exit: "not UTF-8" fails decoding, and
    // in the last case "true\n1234" is nine bytes, so byte 10 is 0xC3, the first half of a
    // two-byte é.
    const std::vector<Case> cases = {
        {"unfinished run", "false\nold line\n", true},
        {"clean exit", "true\n\nold line\n", false},
        {"not UTF-8", "\xff\xfe\xfdgarbage\nold line\n", true},
        {"multi-byte character cut at byte 10", "true\n1234\xc3\xa9old line\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugFileWriterService::destroy();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        writeFile(runPath(), c.previous);
        // Copy name: the run path, a dot, the twelve digits, then ".txt".
        const QString copy = runPath() + QStringLiteral(".") + kDigits + QStringLiteral(".txt");

        const auto service = DebugFileWriterService::getInstance();
        ASSERT_TRUE(service->hasFileHandle());
        EXPECT_TRUE(readAll(runPath()).startsWith("false\n"));
        EXPECT_FALSE(readAll(runPath()).contains("old line"));
        EXPECT_EQ(QFileInfo::exists(copy), c.kept);
        if (c.kept) {
            EXPECT_EQ(readAll(copy), c.previous);
            // The copy is owner-only, like the run file.
            EXPECT_EQ(modeOf(copy), 0600u);
        }
    }
}

TEST_F(DebugFileWriterServiceTest, TwoRealRunsInOneSecond)
{
    DebugFileWriterService::getInstance();
    Message::print(QStringLiteral("run one"));
    DebugFileWriterService::destroy();  // the first run never reaches a clean exit

    DebugFileWriterService::getInstance();
    // The second run finds the first run's file still marked "false" and moves its contents into
    // the copy.
    const QString copy = runPath() + QStringLiteral(".") + kDigits + QStringLiteral(".txt");
    EXPECT_TRUE(readAll(copy).contains("run one"));
    EXPECT_FALSE(readAll(runPath()).contains("run one"));
    Message::print(QStringLiteral("run two"));
    DebugFileWriterService::existingInstance()->writeCleanExitMarker();
    DebugFileWriterService::destroy();

    // A cleanly ended run is simply replaced; the earlier copy stays.
    QFile::remove(copy);
    DebugFileWriterService::getInstance();
    // A file marked "true" is overwritten without a copy.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(readAll(runPath()).contains("run two"));
}

TEST_F(DebugFileWriterServiceTest, DisabledDebuggingCreatesNothing)
{
    platform::UserDefaults::standard().setValue(QStringLiteral("EnableDebugging"), false);
    const auto service = DebugFileWriterService::getInstance();
    EXPECT_FALSE(service->hasFileHandle());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/logs")));
    EXPECT_FALSE(registered(service));
    // With debugging off there is no folder, no registration and not a single logged line.
    EXPECT_TRUE(lines->lines().isEmpty());
}

// A file that cannot be created never blocks the service: it is returned and stays registered, and
// the failure goes to the log lines, the system log and one user alert with the path.
TEST_F(DebugFileWriterServiceTest, FailedCreationIsReportedAndNeverStopsTheClient)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString path;
    };
    const QString blocker = dir.path() + QStringLiteral("/plainfile");
    const std::vector<Case> cases = {
        // The folder cannot exist: a file stands where it should be.
        {"folder blocked by a file", [&] { writeFile(blocker, "x"); }, blocker + QStringLiteral("/run.txt")},
        // A folder that cannot be deleted takes the run's file name.
        {"run path taken by a folder", [&] { QDir().mkpath(runPath()); }, configured()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugFileWriterService::destroy();
        lines->clear();
        DebugFileWriterService::setLogFilePath(c.path);
        c.prepare();
        // The path reported is the configured folder with the timestamped name, not the configured
        // file name.
        const QString expectedPath = QFileInfo(c.path).path() + QLatin1Char('/') + nameAt(clockNow);

        auto alerts = std::make_shared<testsupport::RecordingHandler>();
        Message::setUiHandler(alerts);
        const auto service = DebugFileWriterService::getInstance();
        EXPECT_FALSE(service->hasFileHandle());
        EXPECT_TRUE(registered(service));  // stays registered, dropping every line
        EXPECT_TRUE(lines->contains(QStringLiteral("[Info] DebugFileWriterService: Unable to create log file at ")
                                    + expectedPath));
        ASSERT_FALSE(syslogMessages().isEmpty());
        EXPECT_TRUE(syslogMessages().last().startsWith(QStringLiteral("Error was code: ")));
        // The user is told too, with the path.
        ASSERT_EQ(alerts->entries().size(), 1u);
        EXPECT_EQ(alerts->entries()[0].message, "Zorvo Plexa Log File Not Created");
        EXPECT_TRUE(alerts->entries()[0].details.value_or(QString()).contains(expectedPath));
        Message::print(QStringLiteral("dropped"));
    }
}

TEST_F(DebugFileWriterServiceTest, EmptyLogFilePathOnlyPrunes)
{
    // Documents lives in a private home for this test.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so documentsFolder resolves there;
    // both are restored right after creation, and the config variable is unset again if it was
    // unset before, which isNull tells apart from empty.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    DebugFileWriterService::setLogFilePath({});
    const QString documents = DebugFileWriterService::documentsFolder();
    const auto service = DebugFileWriterService::getInstance();
    qputenv("HOME", oldHome);
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);

    EXPECT_TRUE(documents.startsWith(dir.path())) << documents.toStdString();
    EXPECT_FALSE(service->hasFileHandle());
    EXPECT_FALSE(registered(service));
    // The default folder does not exist: pruning reports it and nothing is created.
    EXPECT_EQ(lines->lines(), QStringList{QStringLiteral("[Info] DebugFileWriterService: Error: Failed to clear old log files!")});
    // Pruning a missing folder creates nothing.
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/plexa")));
}

TEST_F(DebugFileWriterServiceTest, PruningKeepsTheTwentyNewestLogFiles)
{
    struct Case {
        int distinct;
        int deleted;
    };
    // With 25 files the five oldest go; with 20 none; with 21 one, as names are in order of age
    // with i = 0 the oldest.
    for (const Case c : {Case{25, 5}, Case{20, 0}, Case{21, 1}}) {
        SCOPED_TRACE(c.distinct);
        lines->clear();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        const QDateTime base(QDate(2023, 1, 1), QTime(12, 0, 0));
        QStringList names;
        for (int i = 0; i < c.distinct; ++i) {
            const QDateTime when = base.addSecs(i * 60);  // i = 0 is the oldest
            names << nameAt(when);
            writeFile(folder() + QLatin1Char('/') + names.last(), "false\n");
            setModified(folder() + QLatin1Char('/') + names.last(), when);
        }

        DebugFileWriterService::clearOldLogFiles();

        // The logged count is the number of files found before any deletion.
        EXPECT_TRUE(lines->contains(QStringLiteral("[Debug] DebugFileWriterService: Log file count: %1").arg(c.distinct)));
        const QStringList left = QDir(folder()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(left.size(), std::min(c.distinct, 20));
        for (int i = 0; i < c.distinct; ++i) {
            EXPECT_EQ(left.contains(names[i]), i >= c.deleted) << names[i].toStdString();
        }
    }
}

TEST_F(DebugFileWriterServiceTest, PruningCountsEqualDatesOnceAndLeavesOtherFilesAlone)
{
    QDir().mkpath(folder());
    const QDateTime base(QDate(2023, 1, 1), QTime(12, 0, 0));
    QStringList names;
    for (int i = 0; i < 21; ++i) {
        const QDateTime when = base.addSecs(i * 60);
        names << nameAt(when);
        writeFile(folder() + QLatin1Char('/') + names.last(), "false\n");
        setModified(folder() + QLatin1Char('/') + names.last(), when);
    }
    // A kept copy with the same date as the oldest file, and files that are not log files.
    const QString twin = names[0] + QStringLiteral(".000000000001.txt");
    // Not log files by name: a plain name, the bare configured name, and a timestamped name ending
    // in "_other.txt" instead of "_run.txt".
    const QStringList foreign = {QStringLiteral("notes.txt"), QStringLiteral("run.txt"),
                                 nameAt(base).replace(QStringLiteral("run"), QStringLiteral("other"))};
    const QStringList extra = QStringList(foreign) << twin;
    for (const QString& name : extra) {
        writeFile(folder() + QLatin1Char('/') + name, "x");
        // The bool is 1 for the foreign files, dating them ten days earlier, and 0 for the twin,
        // which shares the oldest file's time.
        setModified(folder() + QLatin1Char('/') + name, base.addDays(-10 * (name != twin)));
    }
    QDir().mkpath(folder() + QLatin1Char('/') + nameAt(base.addDays(-20)));  // a folder, not a file

    DebugFileWriterService::clearOldLogFiles();

    // 21, not 22: the twin shares its date with the oldest file and counts once, while the foreign
    // files and the folder are not counted.
    EXPECT_TRUE(lines->contains(QStringLiteral("Log file count: 21")));
    const QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Of the two oldest (same date) exactly one was deleted; the 20 newer ones and the others stay.
    EXPECT_EQ(left.contains(names[0]) + left.contains(twin), 1);
    for (int i = 1; i < 21; ++i) {
        EXPECT_TRUE(left.contains(names[i]));
    }
    for (const QString& name : foreign) {
        // Older than every log file, the foreign files still stay, so pruning picks files by name
        // and not by age alone.
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(left.contains(nameAt(base.addDays(-20))));
}

TEST_F(DebugFileWriterServiceTest, LinesFromSeveralThreadsStayWhole)
{
    const auto service = DebugFileWriterService::getInstance();
    // Makes the service the only consumer, so the file alone receives these lines.
    Message::setConsumers({service});
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    // Long lines make any interleaving of writes from different threads show up as broken lines.
    const QString filler(200, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < kLines; ++i) {
                Message::print(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + filler);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    QList<QByteArray> fileLines = readAll(runPath()).split('\n');
    ASSERT_EQ(fileLines.takeFirst(), QByteArray("false"));
    ASSERT_EQ(fileLines.takeLast(), QByteArray());
    QSet<QByteArray> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert((QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + filler).toUtf8());
        }
    }
    // The service's own count line is dropped before the remaining lines are compared.
    fileLines.removeAll("[Debug] DebugFileWriterService: Log file count: 1");
    EXPECT_EQ(fileLines.size(), kThreads * kLines);
    // Together with the count check, set equality shows every line arrived whole and none twice.
    EXPECT_EQ(QSet<QByteArray>(fileLines.begin(), fileLines.end()), expected);
}

TEST_F(DebugFileWriterServiceTest, LogFilePathFromUserDefaults)
{
    auto& defaults = platform::UserDefaults::standard();
    // With no DebugFileLocation set, the path is the documents folder, "/plexa/logs/logfile", the
    // twelve digits and ".txt"; a set value is returned unchanged.
    EXPECT_EQ(DebugFileWriterService::logFilePathFromUserDefaults(),
              DebugFileWriterService::documentsFolder() + QStringLiteral("/plexa/logs/logfile") + kDigits
                  + QStringLiteral(".txt"));
    defaults.setValue(QStringLiteral("DebugFileLocation"), QStringLiteral("/var/tmp/mine/run.log"));
    EXPECT_EQ(DebugFileWriterService::logFilePathFromUserDefaults(), QStringLiteral("/var/tmp/mine/run.log"));
}

}  // namespace
