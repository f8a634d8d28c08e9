/*
 * Tests the file-transfer commands made by CommandFactory. The start, block, request and abort
 * writers are compared byte for byte with frames built by hand around an 8-byte little-endian
 * header. The start, ready and block readers hand what they parse to the delegates of
 * TwoRecorders. Start and ready offers give each delegate its own File, while one FileBlock is
 * shared by both. Before refusing anything, a reader prints an incoming stream-event line and, for
 * XML, a detail line with the payload, so refusal cases check only the lines after those two.
 * Received names are cut down to plain names inside the downloads folder.
 */
#include "hub/commands/FileIOCommands.h"

#include "files/File.h"
#include "files/FileBlock.h"
#include "hub/commands/RecordingCommandConnection.h"
#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"
#include "LoggedCommandTest.h"
#include "SessionEventRecorder.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace {

using sessiontest::TwoRecorders;

// Opening of every document a writer produces: the declaration and the root start tag with two
// namespace attributes, with %1 taking the root name.
const QString kHead = "<?xml version=\"1.0\"?><%1 xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
const QString kFileId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Frame header: the command id and then the payload length, each as four little-endian bytes.
QByteArray header(quint32 id, quint32 length)
{
    QByteArray h(8, '\0');
    qToLittleEndian(id, h.data());
    qToLittleEndian(length, h.data() + 4);
    return h;
}

// Expected writer frame: the header carrying the UTF-8 length of the whole document, then the
// document closed with the root's end tag.
QByteArray xmlFrame(quint32 id, const QString& root, const QString& body)
{
    const QByteArray xml = (kHead.arg(root) + body + "</" + root + ">").toUtf8();
    return header(id, xml.size()) + xml;
}

// A received offer: the root (or fileStartInfo) content around the given children.
QByteArray startPayload(const QString& children)
{
    return ("<?xml version=\"1.0\"?><QNCFileStart>" + children + "</QNCFileStart>").toUtf8();
}

class FileCommandsTest : public LoggedCommandTest {};

TEST_F(FileCommandsTest, StartFileWriterTable)
{
    struct Case {
        const char* name;
        QString fileName;
        quint64 length;
        QStringList receivers;
        QString body;
    };
    const QString id = kFileId;
    // Body order is recipients, name, length, identifier. The identifier set from lower-case text
    // is written in upper case, and '&', '<' and '>' in the name become entities once. The largest
    // 64-bit length is written in full, and no recipients still gives an empty targetUsers
    // element.
    const std::vector<Case> cases = {
        {"two recipients in order", "report.pdf", 1234,
         {"11111111-2222-3333-4444-555555555555", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},
         "<targetUsers><guid>11111111-2222-3333-4444-555555555555</guid>"
         "<guid>AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE</guid></targetUsers>"
         "<fileName>report.pdf</fileName><fileLength>1234</fileLength><fileId>" + id + "</fileId>"},
        {"no recipients: an empty element", "a.txt", 0, {},
         "<targetUsers></targetUsers><fileName>a.txt</fileName><fileLength>0</fileLength><fileId>" + id + "</fileId>"},
        {"name escaped once, full 64-bit length", "Q&A <draft>.txt", 18446744073709551615ull, {},
         "<targetUsers></targetUsers><fileName>Q&amp;A &lt;draft&gt;.txt</fileName>"
         "<fileLength>18446744073709551615</fileLength><fileId>" + id + "</fileId>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileStartParameters p;
        p.file = std::make_shared<File>(QStringLiteral("/nonexistent/") + c.fileName);
        p.file->name = c.fileName;
        p.file->length = c.length;
        p.file->id = QUuid::fromString(kFileId.toLower());
        p.receivers = c.receivers;
        log->clear();
        EXPECT_EQ(command(CommandEnum::kQNC_FILEIO_STARTFILE)->buildOutgoing(p),
                  xmlFrame(0x30000000, "QNCFileStart", c.body));
        EXPECT_EQ(log->lines().first(), "[Stream Event]{Outgoing} kQNC_FILEIO_STARTFILE");
    }
    // Parameters without a file give no frame.
    EXPECT_FALSE(command(CommandEnum::kQNC_FILEIO_STARTFILE)->buildOutgoing(FileStartParameters()));
}

TEST_F(FileCommandsTest, BlockWriterFrame)
{
    for (const bool eof : {false, true}) {
        FileSendBlocksParameters p;
        p.uuid = "00112233-4455-6677-8899-aabbccddeeff";
        p.bytes = QByteArray("0123456789");
        p.isEOF = eof;
        log->clear();
        const auto frame = command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->buildOutgoing(p);
        ASSERT_TRUE(frame.has_value());
        // 35 bytes: the 8-byte header plus 27 of payload, which is 16 GUID bytes, one end-of-file
        // byte and the 10 data bytes.
        EXPECT_EQ(frame->size(), 35);
        // On the wire the first three GUID groups are in reverse byte order compared with the
        // text, and the last two are as written.
        EXPECT_EQ(*frame, header(0x30000001, 27) + QByteArray::fromHex("33221100554477668899AABBCCDDEEFF")
                              + QByteArray(1, eof ? '\x01' : '\x00') + "0123456789");
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} kQNC_FILEIO_FILEBLOCK"});
    }
    FileSendBlocksParameters bad;
    bad.uuid = "not a guid";
    // Text that is not a GUID gives no frame.
    EXPECT_FALSE(command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->buildOutgoing(bad));
}

TEST_F(FileCommandsTest, AbortSwapsTheGuidGroupsRequestDoesNot)
{
    // The abort writer reverses the first three groups two characters at a time and keeps the
    // rest: AABBCCDD becomes DDCCBBAA, EEFF becomes FFEE and 1122 becomes 2211. The request writer
    // sends the text unchanged.
    const QString id = "AABBCCDD-EEFF-1122-3344-556677889900";
    const QString swapped = "DDCCBBAA-FFEE-2211-3344-556677889900";

    RequestFileParameters request;
    request.fileID = id;
    EXPECT_EQ(command(CommandEnum::kQNC_FILEIO_REQUESTFILE)->buildOutgoing(request),
              xmlFrame(0x30000003, "QNCFileRequest", "<fileId>" + id + "</fileId>"));

    FileAbortParameters abort;
    abort.fileID = id;
    EXPECT_EQ(command(CommandEnum::kQNC_FILEIO_ABORT)->buildOutgoing(abort),
              xmlFrame(0x30000004, "QNCFileAbort", "<fileId>" + swapped + "</fileId>"));
    // Swapping twice gives the first text back.
    abort.fileID = swapped;
    EXPECT_EQ(command(CommandEnum::kQNC_FILEIO_ABORT)->buildOutgoing(abort),
              xmlFrame(0x30000004, "QNCFileAbort", "<fileId>" + id + "</fileId>"));

    // An empty text, a lone first group and a last group with non-hex characters each give no
    // frame.
    for (const QString& bad : {QString(), QString("AABBCCDD"), QString("AABBCCDD-EEFF-1122-3344-5566778899XX")}) {
        abort.fileID = bad;
        EXPECT_FALSE(command(CommandEnum::kQNC_FILEIO_ABORT)->buildOutgoing(abort)) << bad.toStdString();
    }
}

TEST_F(FileCommandsTest, ClientOnlyAndHubOnlyDirectionsOnlyLog)
{
    // Reading a request or abort and writing a ready notice only print their stream-event line; no
    // delegate is called.
    TwoRecorders targets;
    command(CommandEnum::kQNC_FILEIO_REQUESTFILE)->handleIncoming("<QNCFileRequest/>");
    command(CommandEnum::kQNC_FILEIO_ABORT)->handleIncoming("<QNCFileAbort/>");
    EXPECT_FALSE(command(CommandEnum::kQNC_FILEIO_FILEREADY)->buildOutgoing(Parameters()));
    EXPECT_TRUE(targets.journal->isEmpty());
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kQNC_FILEIO_REQUESTFILE",
                                         "[Stream Event]{Incoming} kQNC_FILEIO_ABORT",
                                         "[Stream Event]{Outgoing} kQNC_FILEIO_FILEREADY"}));
}

TEST_F(FileCommandsTest, StartFileReaderBuildsOneFilePerDelegate)
{
    TwoRecorders targets;
    // The offer repeats fileName, so the later one wins. Recipients are gathered from guid and
    // user children of both targetUsers elements in document order. The unknown element is
    // skipped, a leading '+' on the length is accepted, and the lower-case identifier reads back
    // in upper case.
    const QByteArray payload = startPayload(
        "<targetUsers><guid>11111111-2222-3333-4444-555555555555</guid><user>U2</user></targetUsers>"
        "<fileName>first.txt</fileName><somethingElse>x</somethingElse><fileName>second.txt</fileName>"
        "<fileLength>+4096</fileLength><fileId>" + kFileId.toLower() + "</fileId>"
        "<targetUsers><guid>U3</guid></targetUsers>");
    command(CommandEnum::kQNC_FILEIO_STARTFILE)->handleIncoming(payload);

    EXPECT_EQ(*targets.journal, (QStringList{"A:streamStartFileEvent", "B:streamStartFileEvent"}));
    ASSERT_EQ(targets.a->startFiles.size(), 1u);
    ASSERT_EQ(targets.b->startFiles.size(), 1u);
    const auto& a = targets.a->startFiles[0];
    const auto& b = targets.b->startFiles[0];
    // Each delegate gets its own File with equal fields, so a change one delegate makes to its
    // File does not reach the other.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->name, "second.txt");
    EXPECT_EQ(a->length, 4096u);
    EXPECT_EQ(a->fileKey(), kFileId);
    EXPECT_EQ(a->targetUsers, (QStringList{"11111111-2222-3333-4444-555555555555", "U2", "U3"}));
    EXPECT_EQ(a->path, File::downloadsFolder() + "/second.txt");
    EXPECT_EQ(std::tie(b->name, b->length, b->id, b->targetUsers, b->path),
              std::tie(a->name, a->length, a->id, a->targetUsers, a->path));
    EXPECT_EQ(log->lines().first(), "[Stream Event]{Incoming} kQNC_FILEIO_STARTFILE");
    EXPECT_EQ(log->lines()[1], "[Stream Event]{Extra Detail} " + QString::fromUtf8(payload));
}

TEST_F(FileCommandsTest, ReceivedNamesStayPlainNamesInsideDownloads)
{
    // Only the last path part is kept: traversal and absolute paths lose their directories, a
    // trailing slash is dropped and a tab becomes an underscore. A name of '..' is left as
    // 'Downloads', the same value an empty name gives further on.
    const std::vector<std::pair<QString, QString>> cases = {
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"/etc/passwd", "passwd"},
        {"..", "Downloads"},
        {"evil/", "evil"},
        {"tab\there", "tab_here"},
    };
    for (const auto& [sent, kept] : cases) {
        SCOPED_TRACE(sent.toStdString());
        TwoRecorders targets;
        command(CommandEnum::kQNC_FILEIO_STARTFILE)
            ->handleIncoming(startPayload("<fileName>" + sent + "</fileName><fileId>" + kFileId + "</fileId>"));
        ASSERT_EQ(targets.a->startFiles.size(), 1u);
        const auto& file = targets.a->startFiles[0];
        EXPECT_EQ(file->name, kept);
        // Whatever name was sent, the file's directory is the downloads folder itself.
        EXPECT_EQ(QFileInfo(file->path).absolutePath(), QDir(File::downloadsFolder()).absolutePath());
    }
}

TEST_F(FileCommandsTest, StartFileReaderRefusals)
{
    struct Case {
        const char* name;
        QByteArray payload;
        QStringList printed;  // lines after the incoming event and its detail
    };
    const QString id = "<fileId>" + kFileId + "</fileId>";
    // Only a missing root name has a line of its own. Every other refusal prints the generic parse
    // error: malformed text, a document type declaration, a missing or non-GUID identifier, a
    // negative length, one past the 64-bit maximum, a length with letters, nesting 40 deep and
    // 20000 recipients.
    const std::vector<Case> cases = {
        {"root name missing", "<?xml version=\"1.0\"?><QNCFileOffer><fileId>x</fileId></QNCFileOffer>",
         {"StartFileCommand: 'QNCFileStart' not found in XML"}},
        {"malformed", "<QNCFileStart><fileName>a</QNCFileStart>", {"StartFileCommand: Error parsing XML"}},
        {"document type refused", "<!DOCTYPE QNCFileStart [<!ENTITY x \"y\">]><QNCFileStart/>",
         {"StartFileCommand: Error parsing XML"}},
        {"no identifier", startPayload("<fileName>a</fileName>"), {"StartFileCommand: Error parsing XML"}},
        {"identifier not a GUID", startPayload("<fileId>1234</fileId>"), {"StartFileCommand: Error parsing XML"}},
        {"negative length", startPayload("<fileLength>-1</fileLength>" + id), {"StartFileCommand: Error parsing XML"}},
        {"length over 64 bits", startPayload("<fileLength>18446744073709551616</fileLength>" + id),
         {"StartFileCommand: Error parsing XML"}},
        {"length with letters", startPayload("<fileLength>12kB</fileLength>" + id),
         {"StartFileCommand: Error parsing XML"}},
        {"nested too deep", startPayload(QString("<a>").repeated(40) + QString("</a>").repeated(40) + id),
         {"StartFileCommand: Error parsing XML"}},
        {"too many recipients",
         startPayload("<targetUsers>" + QString("<guid>u</guid>").repeated(20000) + "</targetUsers>" + id),
         {"StartFileCommand: Error parsing XML"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRecorders targets;
        log->clear();
        command(CommandEnum::kQNC_FILEIO_STARTFILE)->handleIncoming(c.payload);
        EXPECT_TRUE(targets.journal->isEmpty());
        // The first two lines are the incoming event and its detail, so the comparison starts
        // after them.
        EXPECT_EQ(log->lines().mid(2), c.printed);
    }

    // Not UTF-8: the incoming line names nil and nothing more happens.
    TwoRecorders targets;
    log->clear();
    command(CommandEnum::kQNC_FILEIO_STARTFILE)->handleIncoming(QByteArray("<QNCFileStart>\xFF</QNCFileStart>"));
    EXPECT_TRUE(targets.journal->isEmpty());
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kQNC_FILEIO_STARTFILE",
                                         "[Stream Event]{Extra Detail} nil"}));
}

TEST_F(FileCommandsTest, MissingNameAndLengthKeepTheirStartValues)
{
    TwoRecorders targets;
    // An empty name and an empty length element leave the values a new File starts with,
    // 'Downloads' and 0, and an empty guid adds no recipient.
    command(CommandEnum::kQNC_FILEIO_STARTFILE)
        ->handleIncoming(startPayload("<fileName></fileName><fileLength/><targetUsers><guid/></targetUsers>"
                                      "<fileId>" + kFileId + "</fileId>"));
    ASSERT_EQ(targets.a->startFiles.size(), 1u);
    const auto& file = targets.a->startFiles[0];
    EXPECT_EQ(file->name, "Downloads");
    EXPECT_EQ(file->length, 0u);
    EXPECT_TRUE(file->targetUsers.isEmpty());
}

TEST_F(FileCommandsTest, FileReadyReadsOnlyFileStartInfo)
{
    TwoRecorders targets;
    // Two fileStartInfo elements: the later one's name and length replace the first's, recipients
    // from both add up, and the identifier from the first stays because the second has none.
    // fileName at the root or inside other is not read.
    const QByteArray payload =
        ("<QNCFileReady><fileName>root-level.txt</fileName>"
         "<fileStartInfo><targetUsers><guid>U1</guid></targetUsers><fileName>one.txt</fileName>"
         "<fileLength>10</fileLength><fileId>" + kFileId + "</fileId></fileStartInfo>"
         "<other><fileName>ignored.txt</fileName></other>"
         "<fileStartInfo><targetUsers><guid>U2</guid></targetUsers><fileName>two.txt</fileName>"
         "<fileLength>20</fileLength></fileStartInfo></QNCFileReady>")
            .toUtf8();
    command(CommandEnum::kQNC_FILEIO_FILEREADY)->handleIncoming(payload);
    EXPECT_EQ(*targets.journal, (QStringList{"A:streamFileReadyEvent", "B:streamFileReadyEvent"}));
    ASSERT_EQ(targets.b->readyFiles.size(), 1u);
    const auto& file = targets.b->readyFiles[0];
    // As with the start offer, each delegate gets its own File.
    EXPECT_NE(file.get(), targets.a->readyFiles[0].get());
    EXPECT_EQ(file->name, "two.txt");
    EXPECT_EQ(file->length, 20u);
    EXPECT_EQ(file->fileKey(), kFileId);
    EXPECT_EQ(file->targetUsers, (QStringList{"U1", "U2"}));

    // Only under the root, not inside fileStartInfo: nothing to read, so no identifier.
    targets.journal->clear();
    // Without fileStartInfo no identifier is read, so no event is raised.
    log->clear();
    command(CommandEnum::kQNC_FILEIO_FILEREADY)
        ->handleIncoming(("<QNCFileReady><fileName>a</fileName><fileId>" + kFileId + "</fileId></QNCFileReady>").toUtf8());
    EXPECT_TRUE(targets.journal->isEmpty());

    // Missing root name or malformed: nothing raised, nothing printed beyond the incoming event.
    for (const QByteArray& bad : {QByteArray("<QNCFileStart/>"), QByteArray("<QNCFileReady><a></QNCFileReady>")}) {
        // Both print only the incoming line and its detail.
        log->clear();
        command(CommandEnum::kQNC_FILEIO_FILEREADY)->handleIncoming(bad);
        EXPECT_TRUE(targets.journal->isEmpty());
        EXPECT_EQ(log->lines().size(), 2);
    }
}

// A block read while the delegates still handle the one before (an event loop turned inside a
// handler) gets an object of its own: the outer handler goes on with its block as it was.
TEST_F(FileCommandsTest, BlockReadInsideAHandlerLeavesTheOuterBlockAsItWas)
{
    // Calls a function the test sets for each block, which lets the handler feed a second block to
    // the reader before it returns.
    class Nesting : public ClientDataStreamDelegate {
    public:
        std::function<void(const FileBlock&)> onBlock;
        void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block) override { onBlock(*block); }
    };
    const auto connection = RecordingCommandConnection::install();
    const auto nesting = std::make_shared<Nesting>();
    connection->registry.registerDelegate(nesting);
    const QByteArray guid = QByteArray::fromHex("33221100554477668899AABBCCDDEEFF");
    // Block layout: 16 GUID bytes, an end-of-file byte, a four-byte length and the data; the outer
    // block is not the end, the inner one is.
    const QByteArray outer = guid + QByteArray(1, '\x00') + QByteArray::fromHex("05000000") + "outer";
    const QByteArray inner = guid + QByteArray(1, '\x01') + QByteArray::fromHex("05000000") + "inner";
    QStringList seen;
    nesting->onBlock = [&](const FileBlock& block) {
        seen.append(QString::fromLatin1(*block.fileData) + (*block.isEOF ? "/end" : ""));
        if (seen.size() == 1) {
            command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->handleIncoming(inner);
            // Read again after the nested call; it must still show the outer data without the end
            // mark.
            seen.append(QString::fromLatin1(*block.fileData) + (*block.isEOF ? "/end" : ""));
        }
    };
    command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->handleIncoming(outer);
    RecordingCommandConnection::uninstall();
    EXPECT_EQ(seen, (QStringList{"outer", "inner/end", "outer"}));
}

TEST_F(FileCommandsTest, BlockReaderSharesOneBlockAndDropsShortPayloads)
{
    TwoRecorders targets;
    const QByteArray guid = QByteArray::fromHex("33221100554477668899AABBCCDDEEFF");
    const QByteArray payload = guid + QByteArray(1, '\x01') + QByteArray::fromHex("05000000") + "hello";
    command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->handleIncoming(payload);
    EXPECT_EQ(*targets.journal, (QStringList{"A:streamFileBlockEvent", "B:streamFileBlockEvent"}));
    ASSERT_EQ(targets.a->blocks.size(), 1u);
    // Unlike File offers, both delegates get the same FileBlock object.
    EXPECT_EQ(targets.a->blocks[0].get(), targets.b->blocks[0].get());
    const FileBlock& block = *targets.a->blocks[0];
    // The wire GUID bytes read back as upper-case text with the first three groups reversed again.
    EXPECT_EQ(block.fileId, "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(block.isEOF, true);
    EXPECT_EQ(block.dataLength, 5);
    EXPECT_EQ(block.fileData, QByteArray("hello"));

    // The smallest block is the 21-byte header alone; one byte less is dropped with a line.
    targets.journal->clear();
    // 21 bytes, the header with no data, still raises the event for both delegates.
    command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->handleIncoming(payload.left(21));
    EXPECT_EQ(targets.journal->size(), 2);
    // 0, 16 and 20 bytes are each under the 21-byte header and are dropped with a warning.
    for (const qsizetype size : {0, 16, 20}) {
        targets.journal->clear();
        log->clear();
        command(CommandEnum::kQNC_FILEIO_FILEBLOCK)->handleIncoming(payload.left(size));
        EXPECT_TRUE(targets.journal->isEmpty());
        EXPECT_EQ(log->lines(),
                  (QStringList{"[Stream Event]{Incoming} kQNC_FILEIO_FILEBLOCK",
                               QString("[Warn] FileIOFileBlockCommand: File block of %1 bytes is shorter than its "
                                       "21-byte header; dropped")
                                   .arg(size)}));
    }
}

}  // namespace
