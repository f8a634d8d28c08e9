// File transfer end to end: the real main window on Xvfb with a window manager, its connected
// screen joined to the TLS test hub, which answers every file echo; the pointer is moved and
// clicked through the X server. Sending a file and a folder to two participants, and receiving
// files whose names came from the hub. HOME is the test run's own (see main.cpp).
#include "app/ConnectedWindowOnX.h"

#include "files/File.h"
#include "files/FileBlock.h"
#include "files/FileTransferConsumer.h"
#include "files/ui/FileTransferButton.h"
#include "files/ui/FileTransferPlugin.h"
#include "files/ui/FileTransferRows.h"
#include "files/ui/FileTransferViewController.h"
#include "support/HubSession.h"
#include "plugins/ui/PluginGroupView.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <zip.h>

namespace {

using testsupport::HubFrame;

// Command IDs of hub frames. The frame handler matches kEcho, the test sends kFileReady frames
// itself, and it finds the client's frames by the other IDs.
constexpr quint32 kEcho = 0x02000010;
constexpr quint32 kStartFile = 0x30000000;
constexpr quint32 kFileBlock = 0x30000001;
constexpr quint32 kFileReady = 0x30000002;
constexpr quint32 kRequestFile = 0x30000003;
constexpr quint32 kAbortFile = 0x30000004;

// The participant IDs that SetUp joins as Ann and Bo, in that order. Each start-file frame must
// list them in the same order.
const QByteArray kAnn = "00112233-4455-6677-8899-AABBCCDDEEFF";
const QByteArray kBo = "0A0B0C0D-0E0F-1011-1213-141516171819";
// The opening of every XML payload the client sends. %1 takes the root element, such as
// QNCFileStart, QNCFileRequest or QNCFileAbort.
const QString kXmlHead = QStringLiteral("<?xml version=\"1.0\"?><%1 xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The same seed always gives the same bytes. fillRange writes size/4 words, so 5 MiB takes 1310720
// words and 150000 bytes take 37500.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders such as Photos/2024 are made first. The result is true only when the
    // file opened and every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every path under the folder, hidden ones too, relative to it.
QSet<QString> tree(const QString& folder)
{
    QSet<QString> found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Each path is relative to the folder, such as Downloads/.bashrc when the folder is HOME.
        found.insert(QDir(folder).relativeFilePath(it.next()));
    }
    return found;
}

// A zip archive's entries and their contents, read back with libzip.
QMap<QString, QByteArray> readZip(const QByteArray& archive)
{
    QMap<QString, QByteArray> entries;
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip does not free the buffer, so archive must outlive zip. A null source
    // skips the open.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        // When the open fails, the source still belongs to the caller and is freed here. After a
        // successful open, zip_close releases it.
        if (source) {
            zip_source_free(source);
        }
        zip_error_fini(&error);
        return entries;
    }
    // Entries whose stat fails are left out. Each content buffer is sized by the entry's
    // uncompressed size.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, i, 0, &stat) != 0) {
            continue;
        }
        QByteArray content(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        if (zip_file_t* file = zip_fopen_index(zip, i, 0)) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromUtf8(stat.name), content);
    }
    zip_close(zip);
    zip_error_fini(&error);
    return entries;
}

// The send progress the file service reports, by file key.
class SendProgress : public FileTransferConsumer {
public:
    void newFilesAvailableToDownload(const QList<std::shared_ptr<File>>&) override {}
    // Only send-side reports are kept. ended is OR-ed with eof, so once a key has reached its end
    // it stays true even if a later report lacks eof.
    void fileUpdateProgressBar(bool sending, const QString& fileKey, double progress, bool eof) override
    {
        if (sending) {
            last[fileKey] = progress;
            ended[fileKey] = ended.value(fileKey) || eof;
        }
    }
    void fileDownloaded(const QString&) override {}
    void fileUnhideProgressBar(const QString&) override {}
    // Failures are recorded in both directions, keeping the last message for each file key.
    void fileTransferFailed(bool, const QString& fileKey, const QString& message) override { failed[fileKey] = message; }

    QMap<QString, double> last;
    QMap<QString, bool> ended;
    QMap<QString, QString> failed;
};

class FileTransferOnX : public ConnectedWindowOnX {
protected:
    void SetUp() override
    {
        ConnectedWindowOnX::SetUp();
        // The base may skip the test (for example, with no X server) or fail, and then nothing
        // more is set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The hub returns every echo with the flag byte set.
        hub.setFrameHandler([](testsupport::TestHub& h, const HubFrame& frame) {
            // The reply copies the payload and sets the first byte to 1. Empty payloads and ones
            // whose first byte is not 0 get no answer.
            if (frame.commandID == kEcho && !frame.payload.isEmpty() && frame.payload[0] == 0) {
                QByteArray reply = frame.payload;
                reply[0] = 1;
                h.send(HubFrame{kEcho, reply});
            }
        });
        // Downloads starts absent, so the file count and the home-tree difference in the receive
        // test begin from nothing.
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
        QDir(downloads).removeRecursively();
        // Me may send and receive, while Ann and Bo may only receive, so the sheet later offers
        // exactly two receivers. FileMaxSize is 1 GiB, far above the 5 MiB file.
        ASSERT_TRUE(join("<SupportsFileTransfer>true</SupportsFileTransfer><FileMaxSize>1073741824</FileMaxSize>",
                         user(kOwnId, "Me", "SendFiles ReceiveFiles") + user(kAnn, "Ann", "ReceiveFiles") +
                             user(kBo, "Bo", "ReceiveFiles")));
    }

    void TearDown() override
    {
        // The consumer is unregistered before the progress member is destroyed with the fixture.
        // The service may already be gone, hence the check.
        if (const auto service = FileService::currentInstance()) {
            service->unregisterConsumer(&progress);
        }
        // The seams hold lambdas that capture test locals such as picks, source and opened, so
        // they are reset before those locals go out of scope.
        FileTransferViewController::resetSeams();
        ConnectedWindowOnX::TearDown();
    }

    FileTransferViewController& sheet() { return *window().fileTransferViewController; }

    // The bar's Share Files tile, once it is on the screen.
    PluginGroupView* shareTile()
    {
        for (const auto& view : window().pluginSheetViewController->myPluginGroupViews) {
            // Null entries and tiles not yet shown are skipped, so the result stays null until the
            // Share Files tile is visible.
            if (view && view->myPluginGroupButton->myPluginID == FileTransferPlugin::pluginID() && view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }

    void openSheet()
    {
        // A failed ASSERT here only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(testsupport::waitUntil([&] { return shareTile() != nullptr; }, kLimit));
        EXPECT_EQ(shareTile()->myPluginGroupText->text(), QStringLiteral("Share Files"));
        ASSERT_TRUE(pluginBarOpen());
        click(shareTile()->myPluginGroupButton);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sheet().isSheetVisible(); }, kLimit));
    }

    static QByteArray offer(const QByteArray& fileId, const QByteArray& escapedName, qint64 length)
    {
        // escapedName is inserted as given, so it must already be XML text. The only target is the
        // client's own ID.
        return "<targetUsers><guid>" + kOwnId + "</guid></targetUsers><fileName>" + escapedName +
               "</fileName><fileLength>" + QByteArray::number(length) + "</fileLength><fileId>" + fileId + "</fileId>";
    }

    QString downloads;
    SendProgress progress;
};

TEST_F(FileTransferOnX, AFileAndAFolderGoToTwoParticipants)
{
    // A 5 MiB file and a folder, handed over by the picker.
    const QString source = testsupport::scratchDir() + QStringLiteral("/send-") +
                           QString::number(QRandomGenerator::global()->generate());
    // A fixed seed keeps the content the same on every run. The file is compared later by hash,
    // after reassembly from blocks.
    const QByteArray big = randomBytes(5 * 1024 * 1024, 23);
    ASSERT_TRUE(writeFile(source + QStringLiteral("/data & more.bin"), big));
    ASSERT_TRUE(writeFile(source + QStringLiteral("/Photos/beach.txt"), "sand"));
    ASSERT_TRUE(writeFile(source + QStringLiteral("/Photos/2024/sea.txt"), "waves"));
    // Counts how often the picker runs; one click on the drop button must call it once.
    int picks = 0;
    FileTransferViewController::seams().pickFiles = [&](QWidget*, FileTransferViewController::PickKind) {
        ++picks;
        return std::optional<QStringList>(
            QStringList{source + QStringLiteral("/data & more.bin"), source + QStringLiteral("/Photos")});
    };
    // The consumer is registered before anything is sent so that every progress report is caught.
    // TearDown unregisters it.
    FileService::getInstance()->registerConsumer(&progress);

    ASSERT_NO_FATAL_FAILURE(openSheet());
    click(sheet().fileTransferDropButton());
    // Two receivers means Ann and Bo; Me is not offered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet().receivers().size() == 2; }, kLimit));
    EXPECT_EQ(picks, 1);
    // One outgoing entry is for the file and one for the folder.
    EXPECT_EQ(FileService::getInstance()->getOutgoingFilesMap().size(), 2);
    // Both participants are ticked from the start; unticking one leaves Send on, unticking both
    // turns it off.
    const QList<FileTransferButton*> boxes = sheet().receivers();
    EXPECT_TRUE(boxes[0]->isChecked() && boxes[1]->isChecked());
    EXPECT_TRUE(sheet().sendButton()->isEnabled());
    click(boxes[0]);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes[0]->isChecked(); }, kLimit));
    EXPECT_TRUE(sheet().sendButton()->isEnabled());
    click(boxes[1]);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet().sendButton()->isEnabled(); }, kLimit));
    // Both boxes are ticked again, since the start-file check below needs both participants as
    // targets.
    for (FileTransferButton* box : boxes) {
        click(box);
        ASSERT_TRUE(testsupport::waitUntil([&] { return box->isChecked(); }, kLimit));
    }
    click(sheet().sendButton());

    // Both files reach 100 and their rows go; the sheet is back at its receive view.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return progress.ended.size() == 2 && !progress.ended.values().contains(false); }, kLimit));
    // The streamed message is evaluated only when the expectation fails, when failed holds at
    // least one entry.
    EXPECT_TRUE(progress.failed.isEmpty()) << progress.failed.first().toStdString();
    for (auto it = progress.last.cbegin(); it != progress.last.cend(); ++it) {
        EXPECT_DOUBLE_EQ(it.value(), 100.0) << it.key().toStdString();
        EXPECT_EQ(sheet().sendRow(it.key()), nullptr);
    }
    // The outgoing map empties only after both transfers finish.
    ASSERT_TRUE(testsupport::waitUntil([&] { return FileService::getInstance()->getOutgoingFilesMap().isEmpty(); },
                                       kLimit));
    EXPECT_TRUE(sheet().fileTransferDropButton()->isVisible());
    EXPECT_FALSE(sheet().sendButton()->isVisible());
    // The end block of each file has reached the hub.
    const auto endBlocks = [&] {
        int ends = 0;
        for (const HubFrame& f : framesWithID(kFileBlock)) {
            // A byte of 1 at index 16 marks a file's last block. Payloads of 16 bytes or fewer are
            // not counted.
            ends += f.payload.size() > 16 && f.payload.at(16) == 1;
        }
        return ends;
    };
    // Blocks can still be reaching the hub after the client reports 100, so the count is awaited.
    ASSERT_TRUE(testsupport::waitUntil([&] { return endBlocks() == 2; }, kLimit));

    // One start-file per file, to both participants, names escaped.
    const QList<HubFrame> starts = framesWithID(kStartFile);
    // There are two frames, one per item rather than one per receiver, since both targets share
    // each frame.
    ASSERT_EQ(starts.size(), 2);
    QMap<QString, QString> nameById;
    for (const HubFrame& start : starts) {
        const QString xml = QString::fromUtf8(start.payload);
        SCOPED_TRACE(xml.toStdString());
        EXPECT_TRUE(xml.startsWith(kXmlHead.arg(QStringLiteral("QNCFileStart"))));
        // Both IDs appear in one targetUsers element, Ann first, as joined.
        EXPECT_TRUE(xml.contains(QStringLiteral("<targetUsers><guid>%1</guid><guid>%2</guid></targetUsers>")
                                     .arg(QString::fromLatin1(kAnn), QString::fromLatin1(kBo))));
        const auto field = [&](const QString& name) {
            // The capture is the text between the element's tags. A missing element yields an
            // empty string, which would become an empty fileId key.
            const auto match = QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(name)).match(xml);
            return match.hasMatch() ? match.captured(1) : QString();
        };
        nameById.insert(field(QStringLiteral("fileId")), field(QStringLiteral("fileName")));
        // The name is compared as it stands in XML, with & escaped. The expected length is
        // 5242880.
        if (field(QStringLiteral("fileName")) == QLatin1String("data &amp; more.bin")) {
            EXPECT_EQ(field(QStringLiteral("fileLength")), QString::number(big.size()));
        }
    }
    // The folder travels as Photos.zip, so the set must hold exactly the escaped file name and the
    // zip name.
    ASSERT_EQ(QSet<QString>(nameById.cbegin(), nameById.cend()),
              (QSet<QString>{QStringLiteral("data &amp; more.bin"), QStringLiteral("Photos.zip")}));

    // The blocks reassemble byte-exact; the folder's zip reads back.
    QMap<QString, QByteArray> received;
    for (const HubFrame& frame : framesWithID(kFileBlock)) {
        const auto block = FileBlock::fromPayload(frame.payload);
        ASSERT_TRUE(block && block->fileData);
        ASSERT_TRUE(nameById.contains(block->fileId)) << block->fileId.toStdString();
        // Blocks are appended in the order the hub received them, so a byte-exact match also
        // requires in-order delivery.
        received[block->fileId] += *block->fileData;
    }
    for (auto it = nameById.cbegin(); it != nameById.cend(); ++it) {
        if (it.value() == QLatin1String("Photos.zip")) {
            // Entry names are relative to the folder: beach.txt and 2024/sea.txt carry no Photos/
            // prefix.
            const QMap<QString, QByteArray> entries = readZip(received[it.key()]);
            EXPECT_EQ(entries.value(QStringLiteral("beach.txt")), QByteArray("sand"));
            EXPECT_EQ(entries.value(QStringLiteral("2024/sea.txt")), QByteArray("waves"));
            for (const QString& name : entries.keys()) {
                // No entry may name an absolute path or step up with ..
                EXPECT_FALSE(name.startsWith(QLatin1Char('/')) || name.contains(QStringLiteral(".."))) << name.toStdString();
            }
            // The start-file's length is the zip's own.
            for (const HubFrame& start : starts) {
                // The start frame for the zip is found by its fileId, and its length must equal
                // the bytes actually received.
                if (start.payload.contains("<fileId>" + it.key().toLatin1() + "</fileId>")) {
                    EXPECT_TRUE(start.payload.contains("<fileLength>" + QByteArray::number(received[it.key()].size()) +
                                                       "</fileLength>"));
                }
            }
        } else {
            // Comparing digests means a mismatch prints two 32-byte hashes rather than 5 MiB of
            // data.
            EXPECT_EQ(sha256(received[it.key()]), sha256(big));
        }
    }
}

TEST_F(FileTransferOnX, OfferedFilesDownloadInsideDownloadsOpenAndStop)
{
    const QByteArray bashrcId = "0A0B0C0D-1111-2222-3333-444455556666";
    const QByteArray planId = "1A2B3C4D-5555-6666-7777-888899990000";
    // Each file is 150000 bytes, and each seed fixes its content.
    const QByteArray bashrc = randomBytes(150000, 5);
    const QByteArray plan = randomBytes(150000, 6);
    // The first name tries to climb out of Downloads. The second is XML-escaped markup that must
    // reach the row decoded but unrendered.
    const QByteArray bashrcOffer = offer(bashrcId, "../../.bashrc", bashrc.size());
    const QByteArray planOffer = offer(planId, "&lt;i&gt;plan &amp; notes.txt", plan.size());
    QStringList opened;
    // The seam records paths instead of opening them, so the test can check what Open passes on.
    FileTransferViewController::seams().open = [&](const QString& path) { opened << path; };

    // The tile must exist before the offers arrive, so that its indicator counts them.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shareTile() != nullptr; }, kLimit));
    hub.send(HubFrame{kFileReady, "<QNCFileReady><fileStartInfo>" + bashrcOffer + "</fileStartInfo></QNCFileReady>"});
    hub.send(HubFrame{kFileReady, "<QNCFileReady><fileStartInfo>" + planOffer + "</fileStartInfo></QNCFileReady>"});
    // Both offers are counted on the tile before the sheet is opened.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shareTile()->myPluginIndicatorCountText->text() == "2"; }, kLimit));
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet().receivedRow(planId) && sheet().receivedRow(bashrcId); },
                                       kLimit));
    // The hub's names as plain text: the markup shows as written, the path is gone.
    EXPECT_EQ(sheet().receivedRow(planId)->nameField->text(), QStringLiteral("<i>plan & notes.txt"));
    // With PlainText, the <i> stays as visible characters rather than italics.
    EXPECT_EQ(sheet().receivedRow(planId)->nameField->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet().receivedRow(bashrcId)->nameField->text(), QStringLiteral(".bashrc"));

    // Download: the request names the file, the hub delivers, the file lands in Downloads only.
    const QString home = QDir::homePath();
    // A snapshot of HOME taken before the download, so that every path the download adds can be
    // found.
    const QSet<QString> before = tree(home);
    // The answer is registered before the click, so the request is met as soon as it reaches the
    // hub.
    hub.replyTo(kRequestFile, testsupport::fileDelivery(bashrcId, bashrcOffer, bashrc));
    click(sheet().receivedRow(bashrcId)->downloadButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const ReceivedFileRow* row = sheet().receivedRow(bashrcId);
            return row && row->state() == ReceivedFileRow::State::Saved;
        },
        kLimit));
    // A single click must produce exactly one request.
    ASSERT_EQ(framesWithID(kRequestFile).size(), 1);
    EXPECT_EQ(framesWithID(kRequestFile).first().payload,
              (kXmlHead.arg(QStringLiteral("QNCFileRequest")) + "<fileId>" + bashrcId + "</fileId></QNCFileRequest>")
                  .toUtf8());
    const QString saved = downloads + QStringLiteral("/.bashrc");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256(file.readAll()), sha256(bashrc));
    // Downloads counts as new because SetUp removed it. Nothing else under HOME may appear.
    EXPECT_EQ(tree(home) - before, (QSet<QString>{QStringLiteral("Downloads"), QStringLiteral("Downloads/.bashrc")}));
    // The parent of HOME is where the ../.. in the offered name would lead.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(home).absolutePath() + QStringLiteral("/.bashrc")));

    // Open hands the saved file's path to the opener.
    click(sheet().receivedRow(bashrcId)->openButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }, kLimit));
    EXPECT_EQ(opened, QStringList{saved});

    // Stop halfway: the abort names the file (first groups swapped as the hub orders them), no
    // temporary file stays.
    hub.replyTo(kRequestFile, testsupport::fileDelivery(planId, planOffer, plan.left(64000), false));
    click(sheet().receivedRow(planId)->downloadButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto file = FileService::getInstance()->getAvailableFilesMap().value(planId);
            // Progress above zero means a partial file already exists in Downloads.
            return file && file->transferredProgress > 0;
        },
        kLimit));
    // QDir::Hidden is needed to see .bashrc, and the partial file makes the count two.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 2);  // .bashrc and the partial file
    click(sheet().receivedRow(planId)->removeButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kAbortFile).isEmpty(); }, kLimit));
    // There is exactly one abort frame. The planId group 1A2B3C4D appears in it as 4D3C2B1A, while
    // the other groups are unchanged.
    EXPECT_EQ(framesWithID(kAbortFile),
              (QList<HubFrame>{HubFrame{kAbortFile, (kXmlHead.arg(QStringLiteral("QNCFileAbort")) +
                                                     "<fileId>4D3C2B1A-5555-6666-7777-888899990000</fileId>"
                                                     "</QNCFileAbort>")
                                                        .toUtf8()}}));
    // The partial file is deleted, leaving only the finished download.
    EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".bashrc")});
    // Removing the row also drops the offer from the service's available files.
    EXPECT_FALSE(FileService::getInstance()->getAvailableFilesMap().contains(planId));
}

}  // namespace
