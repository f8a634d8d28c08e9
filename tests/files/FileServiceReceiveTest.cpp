// The receiving half of the file service: what counts, progress, names inside Downloads, length
// checks, disk faults, stopping, and the bound on offers.
#include "FileServiceFixture.h"

#include "files/ReceivedFileWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>

using namespace filetests;

namespace {

// Gives each test a scratch home with its Downloads folder and a service on a recording link that
// reports to a recording consumer. TearDown puts back the disk operations that the fault test
// replaces, so an injected failure never reaches a later test.
class FileServiceReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // This must come before downloadsFolder so that the folder lies in the scratch home, where
        // the names test checks that nothing but Downloads appears.
        useScratchHome();
        downloads = FileService::downloadsFolder();
        service->registerConsumer(&consumer);
    }
    void TearDown() override { ReceivedFileWriter::resetDiskOps(); }

    // Offers a file, asks for it and lets the hub start it; returns its key.
    QString start(const QString& name, quint64 length)
    {
        const QUuid id = QUuid::createUuid();
        service->streamFileReadyEvent(std::make_shared<File>(name, length, id, QStringList{"ME"}));
        // The same text, the id without braces in upper case, finds the record in
        // getAvailableFilesMap.
        const QString key = id.toString(QUuid::WithoutBraces).toUpper();
        // This uses EXPECT rather than ASSERT because gtest's ASSERT macros return from the
        // function and need a void one.
        EXPECT_TRUE(service->downloadFile(key));
        // The request alone starts nothing; only a start-file after it sets the record
        // downloading, as the first test shows.
        service->streamStartFileEvent(std::make_shared<File>(name, length, id, QStringList{"ME"}));
        return key;
    }
    QStringList downloadsContent() const
    {
        // Hidden is included so dot names such as .bashrc count too, and sorting by name keeps
        // list comparisons stable.
        return QDir(downloads).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name);
    }
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QString downloads;
    // This is declared before service, which takes it in its constructor; member order fixes the
    // order of initialisation.
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<FileService> service = std::make_shared<FileService>(link);
    RecordingConsumer consumer;
};

TEST_F(FileServiceReceiveTest, OnlyRequestedFilesArriveWithProgressAndAreSavedWhole)
{
    // Blocks before the start-file and a start-file nobody asked for count for nothing.
    const QUuid id = QUuid::createUuid();
    const QString key = id.toString(QUuid::WithoutBraces).toUpper();
    service->streamFileReadyEvent(std::make_shared<File>("plan.txt", 150000, id, QStringList{"ME"}));
    service->streamStartFileEvent(std::make_shared<File>("plan.txt", 150000, id, QStringList{}));
    service->streamFileBlockEvent(block(key, "early"));
    // The early block and the unrequested start-file left the record idle.
    EXPECT_FALSE(service->getAvailableFilesMap()[key]->downloading);
    ASSERT_TRUE(service->downloadFile(key));
    EXPECT_FALSE(service->downloadFile(key));  // asked once
    // The file is requested but not yet started, so this block is still dropped.
    service->streamFileBlockEvent(block(key, "still early"));
    service->streamStartFileEvent(std::make_shared<File>("plan.txt", 150000, id, QStringList{}));
    EXPECT_TRUE(service->getAvailableFilesMap()[key]->downloading);

    const QByteArray content = writeFile(freshDir("src") + "/x", 150000);
    // The 150000 bytes come in blocks of 64000, 64000 and 22000, so progress reads 64000/150000 =
    // 42.67, then 128000/150000 = 85.33, then 100.
    service->streamFileBlockEvent(block(key, content.mid(0, 64000)));
    service->streamFileBlockEvent(block(key, content.mid(64000, 64000)));
    service->streamFileBlockEvent(block(key, content.mid(128000)));
    service->streamFileBlockEvent(block(key, {}, true));
    service->streamFileBlockEvent(block(key, {}, true));  // a second end block: dropped
    // "offers 1" comes from the ready event, and the two end blocks yield a single eof report and
    // a single "downloaded".
    EXPECT_EQ(consumer.calls, (QStringList{"offers 1", "received 42.67", "received 85.33", "received 100.00 eof",
                                           "downloaded"}));
    const auto record = service->getAvailableFilesMap()[key];
    EXPECT_TRUE(record->downloaded);
    EXPECT_FALSE(record->downloading);
    EXPECT_EQ(record->path, downloads + "/plan.txt");
    EXPECT_TRUE(readAll(record->path) == content);
    EXPECT_EQ(downloadsContent(), QStringList{"plan.txt"});
    EXPECT_EQ(link->sent(Sent::Request).size(), 1);

    // An empty file: the end block alone saves it.
    const QString empty = start("empty.txt", 0);
    // With length 0 no data block is needed, and the end block alone completes the record.
    service->streamFileBlockEvent(block(empty, {}, true));
    EXPECT_TRUE(service->getAvailableFilesMap()[empty]->downloaded);
    EXPECT_EQ(QFileInfo(downloads + "/empty.txt").size(), 0);

    // A role without the right asks for nothing.
    link->mayReceive = false;
    const QUuid other = QUuid::createUuid();
    service->streamFileReadyEvent(std::make_shared<File>("no.txt", 1, other, QStringList{}));
    EXPECT_FALSE(service->downloadFile(other.toString(QUuid::WithoutBraces).toUpper()));
    // There are still two requests, for plan.txt and empty.txt, so no.txt caused none.
    EXPECT_EQ(link->sent(Sent::Request).size(), 2);
}

TEST_F(FileServiceReceiveTest, NamesStayPlainInsideDownloads)
{
    {
        // A file already sits under this name, so the offer of the same name becomes "report
        // (1).pdf" and this content must stay unchanged.
        QFile existing(downloads + "/report.pdf");
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }
    // The name is 304 bytes, and the stem is cut to 251 so that with .txt it is 255 bytes.
    const QString longName = QString(300, QChar(u'a')) + ".txt";
    // The name is 404 bytes; 125 two-byte characters plus .pdf make 254, and a 126th would make
    // 256.
    const QString longUtf8 = QString(200, QChar(u'\u00e9')) + ".pdf";  // 2 bytes each
    QString emoji;  // 4 bytes and two UTF-16 units each
    for (int i = 0; i < 70; ++i) {
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    // The half pair before the extension is dropped, leaving 10 whole pairs.
    const QString cutPair = QStringLiteral("x") + emoji.left(21) + QStringLiteral(".txt");  // ends in half a pair
    const QString lone = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b.txt");
    const QString marks = QStringLiteral("a") + QString(200, QChar(0x0301));  // one character of 401 bytes
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");                  // 4 bytes
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // with a skin tone: 8 bytes
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // 18 bytes
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // regional indicators: 8 bytes
    struct Case {
        QString offered;
        QString saved;
    };
    // Dot-only and empty names take the folder's own name, numbered on each repeat, and paths keep
    // only their last part. The 280-byte emoji stem keeps 62 (248 bytes) before .png, and a
    // leading half pair becomes _ followed by 63 (253 bytes). The marks keep a plus 125 marks plus
    // .txt, 255 bytes.
    const std::vector<Case> cases = {
        {"..", "Downloads"},
        {".", "Downloads (1)"},
        {"", "Downloads (2)"},
        {"a/../b", "b"},
        {"line\nfeed.txt", "line_feed.txt"},
        {"../../.bashrc", ".bashrc"},
        {longName, QString(251, QChar(u'a')) + ".txt"},
        {longUtf8, QString(125, QChar(u'\u00e9')) + ".pdf"},
        {emoji + ".png", emoji.left(2 * 62) + ".png"},
        {emoji.left(1) + emoji, "_" + emoji.left(2 * 63)},
        {cutPair, "x" + emoji.left(20) + ".txt"},
        {lone, "a_b.txt"},
        {QString(QChar(0xD83D)) + ".txt", "_.txt"},
        {marks + ".txt", "a" + QString(125, QChar(0x0301)) + ".txt"},
        {"report.pdf", "report (1).pdf"},
        // 257 bytes: an emoji after an ASCII prefix does not fit and goes whole.
        {QString(253, QChar(u'p')) + grin, QString(253, QChar(u'p'))},
        // The normal limit reached inside emoji: each is kept whole or left out whole.
        {QString(252, QChar(u'q')) + grin + ".md", QString(252, QChar(u'q')) + ".md"},
        // The thumb alone would fit, with its skin tone it does not: the two go together.
        {QString(246, QChar(u'r')) + thumbs + ".md", QString(246, QChar(u'r')) + ".md"},
        {QString(240, QChar(u's')) + family + ".md", QString(240, QChar(u's')) + ".md"},
        {QString(243, QChar(u't')) + flag + flag, QString(243, QChar(u't')) + flag},
        {QString(251, QChar(u'u')) + grin, QString(251, QChar(u'u')) + grin},
    };
    for (const Case& c : cases) {
        const QString key = start(c.offered, 3);
        service->streamFileBlockEvent(block(key, "abc"));
        service->streamFileBlockEvent(block(key, {}, true));
        const auto record = service->getAvailableFilesMap()[key];
        EXPECT_EQ(record->path, downloads + "/" + c.saved) << c.offered.toStdString();
        EXPECT_EQ(readAll(record->path), "abc");
        // By the table, 253 bytes plus 4 is 257, so the 4 go. 246 plus 8 plus .md is 257, so both
        // parts go together. 251 plus 4 is exactly 255 and stays.
        EXPECT_LE(QFileInfo(record->path).fileName().toUtf8().size(), 255);
    }
    EXPECT_EQ(readAll(downloads + "/report.pdf"), "old");
    // There is one file per row plus the old report.pdf, so no partial file remains.
    EXPECT_EQ(downloadsContent().size(), qsizetype(cases.size()) + 1);
    // Nothing was written next to the Downloads folder.
    EXPECT_EQ(QDir(downloads + "/..").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"Downloads"});
}

TEST_F(FileServiceReceiveTest, WrongLengthsAndDiskFaultsKeepNothing)
{
    // Each row ends a 10-byte receive that got 5 bytes. Either 6 more make 11, an end block leaves
    // it at 5, writes fail with ENOSPC, the final rename fails after all 10, or the receiver stops
    // it.
    enum class Fault { TooMany, TooFew, FullDisk, FailedRename, Stopped };
    struct Case {
        Fault fault;
        QString error;  // the row's text; empty: none
        // This counts aborts sent to the hub; the rows that end after the hub's own end block
        // expect none.
        int aborts;
    };
    const std::vector<Case> cases = {
        {Fault::TooMany, "receive failed: The file arrived larger than offered.", 1},
        {Fault::TooFew, "receive failed: The file arrived incomplete.", 0},
        {Fault::FullDisk, "receive failed: Error: Insufficient storage available.", 1},
        {Fault::FailedRename, "receive failed: The file could not be saved.", 0},
        {Fault::Stopped, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        link->clear();
        consumer.calls.clear();
        ReceivedFileWriter::resetDiskOps();
        if (c.fault == Fault::FullDisk) {
            // Every write returns -1 with ENOSPC, so the row expects the insufficient-storage text
            // and one abort.
            ReceivedFileWriter::diskOps().write = [](int, const char*, unsigned long) -> long {
                errno = ENOSPC;
                return -1;
            };
        }
        if (c.fault == Fault::FailedRename) {
            // All data is written, but the final rename fails with EIO, so the end block yields
            // "could not be saved" and no file appears.
            ReceivedFileWriter::diskOps().renameNoReplace = [](const QByteArray&, const QByteArray&) {
                errno = EIO;
                return -1;
            };
        }
        const QString key = start("data.bin", 10);
        service->streamFileBlockEvent(block(key, "12345"));
        switch (c.fault) {
        case Fault::TooMany:
            service->streamFileBlockEvent(block(key, "678901"));
            break;
        case Fault::TooFew:
            service->streamFileBlockEvent(block(key, {}, true));
            break;
        case Fault::FullDisk:
            service->streamFileBlockEvent(block(key, "67890"));
            break;
        case Fault::FailedRename:
            service->streamFileBlockEvent(block(key, "67890"));
            service->streamFileBlockEvent(block(key, {}, true));
            break;
        case Fault::Stopped:
            service->stopTransfer(key);
            break;
        }
        // Whatever comes later is dropped.
        service->streamFileBlockEvent(block(key, "67890"));
        service->streamFileBlockEvent(block(key, {}, true));
        EXPECT_TRUE(downloadsContent().isEmpty()) << downloadsContent().join(",").toStdString();
        EXPECT_FALSE(consumer.calls.contains("downloaded"));
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(consumer.calls.contains(c.error)) << consumer.calls.join(" | ").toStdString();
        }
        EXPECT_EQ(link->sent(Sent::Abort).size(), c.aborts);
        // Stopping removes the record, while other faults keep it, so it is removed here before
        // the next row.
        if (c.fault == Fault::Stopped) {
            EXPECT_FALSE(service->getAvailableFilesMap().contains(key));
        } else {
            service->removeAvailableFileByKey(key);
        }
    }
}

TEST_F(FileServiceReceiveTest, OffersAreBoundedAndADisconnectEndsDownloads)
{
    // This fills the offers up to the bound; the next new id is then dropped and the count stays
    // at kMaxOfferedFiles.
    for (int i = 0; i < FileService::kMaxOfferedFiles; ++i) {
        service->streamFileReadyEvent(std::make_shared<File>("f.txt", 1, QUuid::createUuid(), QStringList{}));
    }
    service->streamFileReadyEvent(std::make_shared<File>("one-too-many.txt", 1, QUuid::createUuid(), QStringList{}));
    EXPECT_EQ(service->getAvailableFilesMap().size(), FileService::kMaxOfferedFiles);
    // A repeated offer replaces its record and does not count twice.
    const auto first = service->getAvailableFilesList().first();
    // The same id with a new name replaces the record even with the list full.
    service->streamFileReadyEvent(std::make_shared<File>("again.txt", 1, first->id, QStringList{}));
    EXPECT_EQ(service->getAvailableFilesMap()[first->fileKey()]->name, "again.txt");

    // Emptying the full list lets the offer inside start get past the bound.
    service->resetFileLists();
    const QString key = start("partial.bin", 10);
    service->streamFileBlockEvent(block(key, "12345"));
    EXPECT_EQ(downloadsContent().size(), 1);  // the temporary file
    // The end of the stream removes the half-received file, and later blocks and an end block for
    // the same key create nothing.
    service->streamDidEnd("gone");
    EXPECT_TRUE(downloadsContent().isEmpty());
    service->streamFileBlockEvent(block(key, "67890"));
    service->streamFileBlockEvent(block(key, {}, true));
    EXPECT_TRUE(downloadsContent().isEmpty());
}

}  // namespace
