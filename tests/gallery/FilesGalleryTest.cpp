// The gallery's file-transfer sheet: offers, a download under way, saved, failed and short of
// room, then files queued for sending.
#include "files/FileServiceFixture.h"
#include "gallery/Legibility.h"

#include "files/ui/FileTransferRows.h"
#include "files/ui/FileTransferViewController.h"
#include "platform/Fonts.h"
#include "session/ConnectedUser.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"
#include "ui/Look.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace filetests;

using gallery::expectLegible;

// Each test gets a shown 800x700 window holding the sheet, and a service over a RecordingLink.
// Members are built in declaration order, so the window exists before the sheet is parented to it,
// and the link before the service that takes it.
class FilesGallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        platform::Fonts::registerTypefaces();
        look::applyApplicationLook();
        useScratchHome();
        FileTransferViewController::resetSeams();
        // The open seam is swapped for one that does nothing, so no call made through it leaves
        // the test.
        FileTransferViewController::seams().open = [](const QString&) {};
        FileService::installInstance(service);
        // The sheet registers as the service's consumer so that the service's events reach it and
        // build its rows.
        service->registerConsumer(&sheet);
        // The offers name "ME" as their receiver, so this user must be among the connected users.
        UserManager::getInstance()->privateConnectedUsersEvent(
            {std::make_shared<ConnectedUser>("ME", "", "Me", QByteArray(), false),
             std::make_shared<ConnectedUser>("U1", "", "Alice", QByteArray(), false),
             std::make_shared<ConnectedUser>("U2", "", "Bob", QByteArray(), false)});
        window.resize(800, 700);
        window.show();
    }
    void TearDown() override
    {
        // Every piece of shared state SetUp changed is undone here, so the next test starts from
        // defaults.
        FileService::installInstance(nullptr);
        UserManager::destroy();
        FileTransferViewController::resetSeams();
    }
    QString offer(const QString& name, quint64 length)
    {
        const QUuid id = QUuid::createUuid();
        service->streamFileReadyEvent(std::make_shared<File>(name, length, id, QStringList{"ME"}));
        // The sheet lays offers out at the next turn of the event loop.
        QCoreApplication::processEvents();
        // The returned key is how receivedRow finds this offer's row.
        return id.toString(QUuid::WithoutBraces).toUpper();
    }

    QWidget window;
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<FileService> service = std::make_shared<FileService>(link);
    FileTransferViewController sheet{&window};
};

TEST_F(FilesGallery, ReceivingAndSending)
{
    sheet.openModal();
    const QString offered = offer("Budget 2027 (final).xlsx", 48000);
    const QString loading = offer("site-photos.zip", 100);
    const QString saved = offer("minutes.pdf", 4);
    const QString failed = offer("failing.bin", 4);
    const QString tight = offer("huge-video.mov", 100);
    // With 1000 bytes free, the three downloads requested next, of 100, 4 and 4 bytes, all fit.
    FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(1000); };
    for (const QString& key : {loading, saved, failed}) {
        sheet.requestDownloadFile(sheet.receivedRow(key)->downloadButton);
    }
    // The site-photos.zip download receives 40 of its 100 bytes and is left under way, so its bar
    // stands at 40.
    service->streamStartFileEvent(std::make_shared<File>("site-photos.zip", 100, QUuid(loading), QStringList{}));
    service->streamFileBlockEvent(block(loading, QByteArray(40, 'x')));
    // The minutes.pdf download receives all 4 bytes, then a closing block, which the wait below
    // expects to leave the row Saved.
    service->streamStartFileEvent(std::make_shared<File>("minutes.pdf", 4, QUuid(saved), QStringList{}));
    service->streamFileBlockEvent(block(saved, "1234"));
    service->streamFileBlockEvent(block(saved, {}, true));
    // The failing.bin download is sent 5 bytes for a length of 4, which the wait below expects to
    // leave the row Error.
    service->streamStartFileEvent(std::make_shared<File>("failing.bin", 4, QUuid(failed), QStringList{}));
    service->streamFileBlockEvent(block(failed, "12345"));
    // Only 10 bytes are free now, fewer than the 100 that huge-video.mov needs, so its row shows a
    // lack of room.
    FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(10); };
    sheet.requestDownloadFile(sheet.receivedRow(tight)->downloadButton);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return sheet.receivedRow(loading)->progressBar->value() == 40 &&
               sheet.receivedRow(saved)->state() == ReceivedFileRow::State::Saved &&
               sheet.receivedRow(failed)->state() == ReceivedFileRow::State::Error;
    }));
    // This offer is never downloaded and stays a plain offer in the picture.
    Q_UNUSED(offered);
    expectLegible(QStringLiteral("file-transfer-receiving"), sheet.fileTransferSheet());

    const QString dir = freshDir("queue");
    QStringList paths;
    for (const QString& name : {QStringLiteral("slides.pdf"), QStringLiteral("notes.txt")}) {
        writeFile(dir + "/" + name, 2000);
        paths << dir + "/" + name;
    }
    // A named pipe is no file to send: its row says so.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/feed").constData(), 0600), 0);
    paths << dir + "/feed";
    service->queueFilesByPaths(paths);
    sheet.prepareForSendFiles();
    expectLegible(QStringLiteral("file-transfer-sending"), sheet.fileTransferSheet());
}

// A role with one file right: the drop target says it may not send, or an offer's row says it
// may not receive.
TEST_F(FilesGallery, ARoleWithOneFileRight)
{
    // The sheet is pictured once with only the send right and once with only the receive right.
    for (const bool maySend : {false, true}) {
        link->maySend = maySend;
        link->mayReceive = !maySend;
        sheet.openModal();
        offer("Budget 2027 (final).xlsx", 48000);
        expectLegible(maySend ? QStringLiteral("file-transfer-send-only") : QStringLiteral("file-transfer-receive-only"),
                      sheet.fileTransferSheet());
        // The file lists are emptied and the sheet is closed, so the next pass opens a sheet with
        // only its own offer.
        service->resetFileLists();
        sheet.fileTransferCloseButtonAction();
    }
}

}  // namespace
