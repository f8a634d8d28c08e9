// The sending half of the file service against a recording hub link: the block plan and its echo
// window, marks and rights, stopping a send, and files that cannot be read or are no files.
#include "FileServiceFixture.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace filetests;

namespace {

constexpr quint64 kBlock = 64000;

QByteArray u64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

quint32 dataLength(const QByteArray& content)
{
    return qFromLittleEndian<quint32>(content.constData());
}

class FileServiceSendTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetLoggerAndDefaults(); }

    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<FileService> service = std::make_shared<FileService>(link);
    RecordingConsumer consumer;
};

// Answers echoes one at a time, only once the sender has sent everything the window allows, so
// each block records how many echoes had come back when it left.
void driveEchoes(FileService& service, RecordingLink& link, quint64 blocks)
{
    int answered = 0;
    for (;;) {
        const quint64 data = std::min<quint64>(blocks, answered + 5);
        const quint64 expected = data + (static_cast<qint64>(answered) > static_cast<qint64>(blocks) - 5 ? 1 : 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return quint64(link.sent(Sent::Block).size()) == expected; }))
            << "blocks " << link.sent(Sent::Block).size() << " expected " << expected;
        if (link.sent(Sent::Block).last().eof) {
            return;
        }
        const QByteArray echoId = link.sent(Sent::Echo).first().echoId;
        // Replies that are too short or carry another key change nothing.
        service.streamEchoFileTransfer(echoReply(echoId, u64(1)).left(16));
        QByteArray otherKey = echoId;
        otherKey[5] = static_cast<char>(otherKey[5] ^ 0x55);
        service.streamEchoFileTransfer(echoReply(otherKey, u64(1)));
        link.echoesAnswered = ++answered;
        service.streamEchoFileTransfer(echoReply(echoId, u64(answered)));
    }
}

TEST_F(FileServiceSendTest, BlockPlanFollowsTheEchoWindow)
{
    const QList<quint64> lengths = {0, kBlock, kBlock + 1, 3, 5 * kBlock, 6 * kBlock};
    for (const quint64 length : lengths) {
        SCOPED_TRACE(length);
        link->clear();
        consumer.calls.clear();
        service->registerConsumer(&consumer);
        const QString path = freshDir("plan") + "/data.bin";
        const QByteArray content = writeFile(path, static_cast<qint64>(length), static_cast<quint32>(length));
        ASSERT_TRUE(service->queueFilesByPaths({path}));
        const QString key = service->getOutgoingFilesList().first()->fileKey();
        ASSERT_TRUE(service->sendFiles({"U1", "U2"}));

        const quint64 blocks = (length + kBlock - 1) / kBlock;
        driveEchoes(*service, *link, blocks);
        ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains("sent 100.00 eof"); }));

        const QList<Sent> sent = link->sent();
        ASSERT_EQ(sent.first().kind, Sent::StartFile);
        EXPECT_EQ(sent.first().receivers, (QStringList{"U1", "U2"}));
        EXPECT_EQ(sent.first().bytes, "data.bin|" + QByteArray::number(length));
        QByteArray reassembled;
        quint64 i = 0;
        for (qsizetype at = 1; at < sent.size(); ++at) {
            const Sent& s = sent[at];
            ASSERT_EQ(s.kind, Sent::Block);
            EXPECT_EQ(s.key, key);
            if (i == blocks) {
                // The end block: four zero bytes, after at least n - 4 echoes; nothing follows.
                EXPECT_TRUE(s.eof);
                EXPECT_EQ(s.bytes, QByteArray(4, '\0'));
                EXPECT_EQ(s.echoesAnswered, std::max<qint64>(0, qint64(blocks) - 4));
                EXPECT_EQ(at, sent.size() - 1);
                break;
            }
            EXPECT_FALSE(s.eof);
            EXPECT_EQ(dataLength(s.bytes), std::min(kBlock, length - i * kBlock));
            EXPECT_EQ(s.echoesAnswered, std::max<qint64>(0, qint64(i) - 4)) << "block " << i;
            reassembled += s.bytes.mid(4);
            // Each data block is followed by its echo: the file-transfer tag and i + 1.
            ASSERT_LT(at + 1, sent.size());
            const Sent& echo = sent[++at];
            ASSERT_EQ(echo.kind, Sent::Echo);
            EXPECT_EQ(echo.echoId.size(), 16);
            EXPECT_EQ(static_cast<quint8>(echo.echoId[0]), 0xFF);
            EXPECT_EQ(echo.bytes, u64(i + 1));
            ++i;
        }
        EXPECT_EQ(i, blocks);
        EXPECT_TRUE(reassembled == content);
        EXPECT_EQ(consumer.calls.first(), "unhide");
        EXPECT_EQ(consumer.calls.last(), "sent 100.00 eof");
        EXPECT_EQ(consumer.calls.size(), qsizetype(blocks) + 2);
        EXPECT_FALSE(service->isSending(key));
        service->removeOutgoingFileByKey(key);
    }
    // A finished send needs no abort when its row goes.
    EXPECT_TRUE(link->sent(Sent::Abort).isEmpty());
}

// The sender does not wait for the main thread: its reports may all be read there after the end
// was sent. Each tells of its own block, and the end is told once, last.
TEST_F(FileServiceSendTest, EachProgressReportTellsOfItsOwnBlock)
{
    service->registerConsumer(&consumer);
    const QString path = freshDir("reports") + "/data.bin";
    writeFile(path, static_cast<qint64>(2 * kBlock));
    ASSERT_TRUE(service->queueFilesByPaths({path}));
    // Two blocks fit the echo window: the sender sends them and the end with no echo answered.
    ASSERT_TRUE(service->sendFiles({"U1"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (link->sent(Sent::Block).size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();  // the main thread stays busy: no report is read yet
    }
    ASSERT_EQ(link->sent(Sent::Block).size(), 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.size() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(consumer.calls, (QStringList{"unhide", "sent 50.00", "sent 100.00", "sent 100.00 eof"}));
}

TEST_F(FileServiceSendTest, BlockedExtensions)
{
    struct Case {
        QString list;
        QString name;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {" exe , Bat ,dmg ", "setup.EXE", true},  {" exe , Bat ,dmg ", "disk.dmg", true},
        {" exe , Bat ,dmg ", "run.bat", false},   {" exe , Bat ,dmg ", "README", false},
        {" exe , Bat ,dmg ", "disk.dmg.backup", false},
        {"", "name.", true},                       {"", "name.txt", false},
    };
    for (const Case& c : cases) {
        link->blocked = c.list;
        EXPECT_EQ(service->checkIfBlocked(c.name), c.blocked) << c.list.toStdString() << " " << c.name.toStdString();
    }
    // Queueing marks a blocked file; Send passes over a marked file.
    link->blocked = "exe";
    const QString dir = freshDir("blocked");
    writeFile(dir + "/setup.exe", 10);
    writeFile(dir + "/notes.txt", 10);
    ASSERT_TRUE(service->queueFilesByPaths({dir + "/setup.exe", dir + "/notes.txt"}));
    ASSERT_TRUE(service->sendFiles({"U1"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !link->sent(Sent::Block).isEmpty() && link->sent(Sent::Block).last().eof; }));
    const QList<Sent> starts = link->sent(Sent::StartFile);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(starts.first().bytes.startsWith("notes.txt|"));
}

TEST_F(FileServiceSendTest, SendTwiceStartsOnlyTheNewFilesAndRightsAreChecked)
{
    const QString dir = freshDir("twice");
    writeFile(dir + "/a.txt", 5);
    writeFile(dir + "/b.txt", 7);
    ASSERT_TRUE(service->queueFilesByPaths({dir + "/a.txt"}));
    ASSERT_TRUE(service->sendFiles({"U1"}));
    ASSERT_TRUE(service->queueFilesByPaths({dir + "/b.txt"}));
    ASSERT_TRUE(service->sendFiles({"U2"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return link->sent(Sent::Block).size() == 4; }));
    const QList<Sent> starts = link->sent(Sent::StartFile);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_TRUE(starts[0].bytes.startsWith("a.txt|"));
    EXPECT_EQ(starts[1].receivers, QStringList{"U2"});
    EXPECT_TRUE(starts[1].bytes.startsWith("b.txt|"));

    // A role without the right queues and sends nothing.
    link->clear();
    link->maySend = false;
    writeFile(dir + "/c.txt", 3);
    EXPECT_FALSE(service->queueFilesByPaths({dir + "/c.txt"}));
    EXPECT_FALSE(service->queueFilesByPaths({}));
    EXPECT_FALSE(service->sendFiles({"U1"}));
    EXPECT_TRUE(link->sent().isEmpty());
}

TEST_F(FileServiceSendTest, StoppingMidSendEndsTheSenderWithoutAnEndBlock)
{
    enum class Stop { Remove, Reset, Destroy };
    for (const Stop stop : {Stop::Remove, Stop::Reset, Stop::Destroy}) {
        SCOPED_TRACE(static_cast<int>(stop));
        auto link = std::make_shared<RecordingLink>();
        auto service = std::make_shared<FileService>(link);
        const QString path = freshDir("stop") + "/big.bin";
        writeFile(path, 6 * kBlock);
        ASSERT_TRUE(service->queueFilesByPaths({path}));
        const QString key = service->getOutgoingFilesList().first()->fileKey();
        ASSERT_TRUE(service->sendFiles({"U1"}));
        // Five blocks go out; the sixth waits for an echo that never comes.
        ASSERT_TRUE(testsupport::waitUntil([&] { return link->sent(Sent::Block).size() == 5; }));
        const QByteArray echoId = link->sent(Sent::Echo).first().echoId;
        switch (stop) {
        case Stop::Remove:
            service->removeOutgoingFileByKey(key);
            break;
        case Stop::Reset:
            service->resetFileLists();
            break;
        case Stop::Destroy:
            service.reset();  // cancels the sender without waiting: it sends nothing more
            break;
        }
        if (service) {
            EXPECT_FALSE(service->isSending(key));
            EXPECT_TRUE(service->getOutgoingFilesList().isEmpty());
            // A late echo wakes nothing.
            service->streamEchoFileTransfer(echoReply(echoId, u64(1)));
            service->stopAllTransfers();
        }
        const QList<Sent> blocks = link->sent(Sent::Block);
        EXPECT_EQ(blocks.size(), 5);
        EXPECT_FALSE(blocks.last().eof);
        // The hub hears of the stop, except when the whole service goes (the connection goes too).
        EXPECT_EQ(link->sent(Sent::Abort).size(), stop == Stop::Destroy ? 0 : 1);
    }
}

TEST_F(FileServiceSendTest, UnreadableFileAbortsWithAnErrorInsteadOfSpinning)
{
    // A pipe, a device or a system file that tells no size is no file to send: read, a pipe holds
    // the sender until a writer comes, a device never ends, a system file would arrive empty.
    enum class Fault { Vanished, Shortened, ReplacedByPipe, Device, SystemFile };
    for (const Fault fault : {Fault::Vanished, Fault::Shortened, Fault::ReplacedByPipe, Fault::Device, Fault::SystemFile}) {
        SCOPED_TRACE(static_cast<int>(fault));
        link->clear();
        consumer.calls.clear();
        service->registerConsumer(&consumer);
        QString path = freshDir("fault") + "/data.bin";
        writeFile(path, 3 * kBlock);
        if (fault == Fault::Device) {
            path = "/dev/zero";
        } else if (fault == Fault::SystemFile) {
            path = "/proc/self/status";
        }
        ASSERT_TRUE(service->queueFilesByPaths({path}));
        if (fault == Fault::Vanished || fault == Fault::ReplacedByPipe) {
            QFile::remove(path);
        } else if (fault == Fault::Shortened) {
            QFile::resize(path, kBlock + 10);
        }
        if (fault == Fault::ReplacedByPipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        // A sender held by the pipe is let go when the test ends, whatever it found.
        const auto release = qScopeGuard([&] {
            if (fault == Fault::ReplacedByPipe) {
                ::close(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK));
                service->stopAllTransfers();
            }
        });
        ASSERT_TRUE(service->sendFiles({"U1"}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !link->sent(Sent::Abort).isEmpty(); }))
            << consumer.calls.join(", ").toStdString();
        service->stopAllTransfers();
        EXPECT_EQ(link->sent(Sent::Block).size(), fault == Fault::Shortened ? 1 : 0);
        EXPECT_TRUE(consumer.calls.contains("send failed: The file could not be read."));
        EXPECT_FALSE(consumer.calls.join(',').contains("eof"));
        const QString key = service->getOutgoingFilesList().first()->fileKey();
        service->removeOutgoingFileByKey(key);
    }
}

}  // namespace
