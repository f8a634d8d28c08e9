// The file-transfer sheet offscreen, with a recording hub link behind the file service and the
// picker, free space, readability and opener answered in advance.
#include "FileServiceFixture.h"

#include "files/ui/FileTransferButton.h"
#include "files/ui/FileTransferRows.h"
#include "files/ui/FileTransferViewController.h"
#include "logging/Message.h"
#include "platform/Fonts.h"
#include "session/ConnectedUser.h"
#include "session/UserManager.h"
#include "support/HostileHub.h"
#include "support/TestEnvironment.h"
#include "ui/ImageDecoder.h"
#include "ui/ShellColors.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace filetests;

namespace {

class FileTransferSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        useScratchHome();
        FileTransferViewController::resetSeams();
        FileTransferViewController::seams().open = [this](const QString& path) { opened.append(path); };
        FileService::installInstance(service);
        service->registerConsumer(&sheet);
        setUsers(2);
        window.resize(800, 700);
    }
    void TearDown() override
    {
        FileService::installInstance(nullptr);
        UserManager::destroy();
        FileTransferViewController::resetSeams();
    }

    // The own user and `others` more.
    void setUsers(int others)
    {
        ConnectedUserList users{std::make_shared<ConnectedUser>("ME", "", "Me", QByteArray(), false)};
        for (int i = 0; i < others; ++i) {
            users.append(std::make_shared<ConnectedUser>(QStringLiteral("U%1").arg(i + 1), "",
                                                         QStringLiteral("User %1").arg(i + 1), QByteArray(), false));
        }
        UserManager::getInstance()->privateConnectedUsersEvent(users);
    }
    // An offer from the hub; the sheet lays its list out at the next turn of the event loop, which
    // runs here unless `later`.
    QString offer(const QString& name, quint64 length, bool later = false, QUuid id = QUuid::createUuid())
    {
        service->streamFileReadyEvent(std::make_shared<File>(name, length, id, QStringList{"ME"}));
        if (!later) {
            QCoreApplication::processEvents();
        }
        return id.toString(QUuid::WithoutBraces).toUpper();
    }
    QStringList queue(const QStringList& names, qint64 size = 10)
    {
        const QString dir = freshDir("queue");
        QStringList paths;
        for (const QString& name : names) {
            writeFile(dir + "/" + name, size);
            paths.append(dir + "/" + name);
        }
        service->queueFilesByPaths(paths);
        return paths;
    }
    // Top edges (Qt coordinates) of the list's rows, top to bottom.
    QList<int> tops() const
    {
        QList<int> found;
        for (QWidget* row : sheet.rows()) {
            found.append(row->y());
        }
        return found;
    }

    QWidget window;
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<FileService> service = std::make_shared<FileService>(link);
    FileTransferViewController sheet{&window};
    QStringList opened;
};

TEST_F(FileTransferSheetTest, DocumentHeightAndRowsTopDown)
{
    sheet.openModal();
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_TRUE(sheet.sendButton()->isHidden());
    EXPECT_TRUE(sheet.rows().isEmpty());  // nothing offered: no title

    // 10 users and 2 offers: 40 x 10 + 40 x 2 + 100, more than the list's own height.
    setUsers(9);
    offer("a.txt", 1);
    offer("b.txt", 1);
    EXPECT_EQ(sheet.documentView()->height(), 580);
    EXPECT_EQ(tops(), (QList<int>{24, 62, 107}));  // "Received Files" 24 below the top, rows 54 and 45 apart

    // The send view: 133 more.
    queue({"one.txt", "two.txt"});
    sheet.prepareForSendFiles();
    EXPECT_EQ(sheet.documentView()->height(), 580 + 133);
    // "Files to Share" 27 below the top; file rows; "Select Recipients" 24 below the last file
    // row; recipient rows 19 below their title and 53 apart.
    const QList<int> send = tops();
    ASSERT_EQ(send.size(), 1 + 2 + 1 + 9);
    EXPECT_EQ(send.mid(0, 3), (QList<int>{27, 65, 110}));
    EXPECT_EQ(send[3], 110 + 40 + 24);
    EXPECT_EQ(send[4], send[3] + 24 + 19);
    EXPECT_EQ(send[5], send[4] + 53);
    EXPECT_FALSE(sheet.sendButton()->isHidden());
    // Close and Send side by side with a gap between them.
    EXPECT_LT(sheet.closeButton()->geometry().right() + 1, sheet.sendButton()->geometry().left());
    EXPECT_EQ(sheet.pluginScrollViewTopConstraint(), 8);

    // Small lists take the list's own height; a receive view built straight after a send view
    // still adds the 133.
    setUsers(2);
    const int sendListHeight = sheet.fileTransferSheetScrollView()->height();
    service->resetFileLists();
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(sheet.documentView()->height(), sendListHeight + 133);
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(sheet.documentView()->height(), sheet.fileTransferSheetScrollView()->height());
}

TEST_F(FileTransferSheetTest, SendingChecksAndTheSendButton)
{
    link->roomMax = 1000;
    link->blocked = "exe";
    FileTransferViewController::seams().readable = [](const QString& path) { return !path.endsWith("secret.txt"); };
    struct Case {
        QString name;
        qint64 size;
        QString warning;
    };
    const std::vector<Case> cases = {
        {"fine.txt", 1000, ""},
        {"large.txt", 1001, "Maximum size exceeded"},
        {"large.exe", 1001, "Maximum size exceeded"},
        {"secret.txt", 10, "You don't have permissions to view this file"},
        {"setup.exe", 10, "Blocked file type"},
    };
    sheet.openModal();
    for (const Case& c : cases) {
        queue({c.name}, c.size);
    }
    sheet.prepareForSendFiles();
    for (const auto& file : service->getOutgoingFilesList()) {
        const Case& c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == file->name; });
        FileToSendRow* row = sheet.sendRow(file->fileKey());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->warningField ? row->warningField->text() : QString(), c.warning) << c.name.toStdString();
        EXPECT_EQ(file->extBlocked, !c.warning.isEmpty());
        EXPECT_EQ(row->removeButton->accessibleName(), "Remove file from list");
    }
    // One unmarked file and a ticked recipient: Send is enabled; untick both: disabled.
    ASSERT_EQ(sheet.receivers().size(), 2);
    EXPECT_TRUE(sheet.sendButton()->isEnabled());
    for (FileTransferButton* box : sheet.receivers()) {
        box->click();
        EXPECT_EQ(box->accessibleName(), "Unchecked");
        EXPECT_EQ(box->imageName(), "FileTransferCheckedOff");
    }
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    sheet.receivers().first()->click();
    EXPECT_TRUE(sheet.sendButton()->isEnabled());
    // Without an unmarked file Send stays off.
    for (const auto& file : service->getOutgoingFilesList()) {
        if (file->name == "fine.txt") {
            sheet.removeFileFromListToSend(sheet.sendRow(file->fileKey())->removeButton);
        }
    }
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
}

// The limit is the room's maximum file size when it has one, the server's otherwise (a room's 0 is
// no limit of its own, not no limit at all).
TEST_F(FileTransferSheetTest, TheSizeLimitIsTheRoomsOrElseTheServers)
{
    struct Case {
        qint64 room;
        qint64 server;
        qint64 size;
        bool exceeded;
    };
    const Case cases[] = {
        {1000, 5000, 1000, false}, {1000, 5000, 1001, true}, {500, 5000, 501, true},
        {0, 5000, 5000, false},    {0, 5000, 5001, true},    {0, 0, 0, false},
        {0, 0, 1, true},
    };
    sheet.openModal();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("room %1, server %2, size %3").arg(c.room).arg(c.server).arg(c.size).toStdString());
        service->resetFileLists();
        link->roomMax = c.room;
        link->serverMax = c.server;
        queue({"file.txt"}, c.size);
        sheet.prepareForSendFiles();
        const auto files = service->getOutgoingFilesList();
        ASSERT_EQ(files.size(), 1);
        FileToSendRow* row = sheet.sendRow(files.first()->fileKey());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->warningField ? row->warningField->text() : QString(),
                  c.exceeded ? QStringLiteral("Maximum size exceeded") : QString());
        EXPECT_EQ(files.first()->extBlocked, c.exceeded);
    }
}

// Names are cut to 35 user-perceived characters on a file-to-send row and to 33 on a received
// one, "..." included.
TEST_F(FileTransferSheetTest, NamesAreCutAtTheirRowsLength)
{
    const auto name = [](int characters) { return QString(characters - 4, QLatin1Char('n')) + QStringLiteral(".txt"); };
    const auto cut = [](int kept) { return QString(kept, QLatin1Char('n')) + QStringLiteral("..."); };
    // A letter and its combining accent are one character.
    const QString accented = QString(30, QLatin1Char('n')) + QStringLiteral("e\u0301.txt");
    struct Case {
        QString name;
        QString sendRow;
        QString receivedRow;
    };
    const Case cases[] = {
        {name(33), name(33), name(33)}, {name(34), name(34), cut(30)}, {name(35), name(35), cut(30)},
        {name(36), cut(32), cut(30)},   {accented, accented, cut(30)},
    };
    sheet.openModal();
    QStringList offered;
    for (const Case& c : cases) {
        offered.append(offer(c.name, 1));
    }
    for (qsizetype i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        ASSERT_NE(sheet.receivedRow(offered[i]), nullptr);
        EXPECT_EQ(sheet.receivedRow(offered[i])->nameField->text(), cases[i].receivedRow);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        service->resetFileLists();
        queue({c.name});
        sheet.prepareForSendFiles();
        const auto files = service->getOutgoingFilesList();
        ASSERT_EQ(files.size(), 1);
        ASSERT_NE(sheet.sendRow(files.first()->fileKey()), nullptr);
        EXPECT_EQ(sheet.sendRow(files.first()->fileKey())->nameField->text(), c.sendRow);
    }
}

// A row judges what would go out: a pipe, a device or a system file that tells no size is no file
// to send (read, it would hold the sender for good or arrive empty), and a link goes under its
// target's name, so the blocked types see that name as well as the link's. Send starts only the
// unmarked file.
TEST_F(FileTransferSheetTest, RowsJudgeWhatWouldBeSent)
{
    link->blocked = "exe";
    const QString dir = freshDir("special");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.txt").constData(), 0600), 0);
    writeFile(dir + "/setup.exe", 10);
    writeFile(dir + "/plain.txt", 10);
    writeFile(dir + "/fine.txt", 10);
    ASSERT_TRUE(QFile::link(dir + "/setup.exe", dir + "/notes.txt"));
    ASSERT_TRUE(QFile::link(dir + "/plain.txt", dir + "/tool.exe"));
    const QString notAFile = "Only files and folders can be sent";
    struct Case {
        QString queued;
        QString sentName;
        QString warning;
    };
    const std::vector<Case> cases = {
        {dir + "/pipe.txt", "pipe.txt", notAFile},
        {"/dev/zero", "zero", notAFile},
        {"/proc/self/status", "status", notAFile},
        {dir + "/notes.txt", "setup.exe", "Blocked file type"},
        {dir + "/tool.exe", "plain.txt", "Blocked file type"},
        {dir + "/fine.txt", "fine.txt", ""},
    };
    sheet.openModal();
    for (const Case& c : cases) {
        ASSERT_TRUE(service->queueFilesByPaths({c.queued}));
    }
    sheet.prepareForSendFiles();
    ASSERT_EQ(service->getOutgoingFilesList().size(), qsizetype(cases.size()));
    for (const auto& file : service->getOutgoingFilesList()) {
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.sentName == file->name; });
        ASSERT_NE(c, cases.end()) << file->name.toStdString();
        FileToSendRow* row = sheet.sendRow(file->fileKey());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->warningField ? row->warningField->text() : QString(), c->warning) << c->queued.toStdString();
        EXPECT_EQ(file->extBlocked, !c->warning.isEmpty()) << c->queued.toStdString();
    }
    sheet.sendButton()->click();
    const QList<Sent> starts = link->sent(Sent::StartFile);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(starts.first().bytes.startsWith("fine.txt|"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !link->sent(Sent::Block).isEmpty() && link->sent(Sent::Block).last().eof; }));
    service->stopAllTransfers();
}

TEST_F(FileTransferSheetTest, SendGoesToTheTickedRecipientsAndTheLastEndShowsTheReceiveView)
{
    sheet.openModal();
    queue({"a.txt", "b.txt"}, 70000);
    sheet.prepareForSendFiles();
    sheet.sendButton()->click();
    EXPECT_TRUE(sheet.sendingFiles());
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    const QList<Sent> starts = link->sent(Sent::StartFile);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0].receivers, (QStringList{"U1", "U2"}));
    EXPECT_EQ(sheet.rows().size(), 3);  // no recipients section while sending

    // The hub answers every echo; the rows go as each file ends.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const Sent& echo : link->sent(Sent::Echo)) {
            service->streamEchoFileTransfer(echoReply(echo.echoId, QByteArray(8, '\0')));
        }
        link->clear();
        return service->getOutgoingFilesMap().isEmpty();
    }));
    EXPECT_FALSE(sheet.sendingFiles());
    EXPECT_TRUE(sheet.sendButton()->isHidden());
    EXPECT_FALSE(sheet.fileTransferDropButton()->isHidden());
}

// A users update keeps each participant's row (and the tick the user gave it) and decodes only
// the pictures it has not seen; a thousand new participants get their rows a batch per turn and
// their pictures from workers.
TEST_F(FileTransferSheetTest, RecipientRowsAreKeptAcrossUsersUpdatesAndPicturesAreReadOnce)
{
    const auto listOf = [](int count, int variant) {
        ConnectedUserList users{std::make_shared<ConnectedUser>("ME", "", "Me", QByteArray(), false)};
        for (int n = 1; n < count; ++n) {
            users.append(std::make_shared<ConnectedUser>(QStringLiteral("user-%1").arg(n), "",
                                                         QStringLiteral("Participant %1 v%2").arg(n).arg(variant),
                                                         testsupport::HostileHub::distinctAvatar(n, 64), false));
        }
        return users;
    };
    const auto rowOf = [&](int index) { return qobject_cast<RecipientRow*>(sheet.receivers()[index]->parentWidget()); };
    UserManager::getInstance()->privateConnectedUsersEvent(listOf(4, 0));
    sheet.openModal();
    queue({"a.txt"});
    sheet.prepareForSendFiles();
    ASSERT_EQ(sheet.receivers().size(), 3);
    RecipientRow* second = rowOf(1);
    second->checkBox->click();  // the user leaves participant 2 out
    ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }));

    const qint64 runs = ImageDecoder::readerRuns();
    UserManager::getInstance()->privateConnectedUsersEvent(listOf(4, 1));
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(rowOf(1), second);
    EXPECT_FALSE(second->checkBox->isChecked());
    EXPECT_EQ(second->nameField->text(), QStringLiteral("Participant 2 v1"));
    EXPECT_EQ(ImageDecoder::readerRuns(), runs) << "pictures already shown are not read again";

    // A thousand participants with new pictures: rows a batch per turn, the pictures after.
    UserManager::getInstance()->privateConnectedUsersEvent(listOf(1001, 2));
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(rowOf(1), second);
    EXPECT_LT(sheet.receivers().size(), 1000);
    // Rows come a time budget per turn of the event loop, and the wait sleeps between turns: under
    // a sanitizer on a loaded machine the thousand take 45 s and more.
    const auto madeRows = [&] { return sheet.receivers().size(); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return madeRows() == 1000; }, std::chrono::minutes(2)))
        << madeRows() << " of the 1,000 rows made";
    ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }, std::chrono::minutes(2)))
        << ImageDecoder::decodesInFlight() << " pictures still being read";
    QCoreApplication::processEvents();
    EXPECT_EQ(ImageDecoder::readerRuns(), runs + 997);
    for (int i = 0; i < 1000; i += 111) {
        const QImage shown = rowOf(i)->avatarView->pixmap().toImage();
        EXPECT_NE(shown.pixelColor(shown.width() / 4, shown.height() * 3 / 4).rgb(), uiDarkBlueColor().rgb())
            << "row " << i << " shows its picture, not the initial";
    }
    // Resent unchanged, the list costs no picture and no row.
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(ImageDecoder::readerRuns(), runs + 997);
    EXPECT_EQ(rowOf(1), second);
}

// More pictures asked for at once than the decoder lets wait: a recipient row whose request was
// dropped shows the initial only until it needs its picture again, when it is painted or
// presented again.
TEST_F(FileTransferSheetTest, ARowWhosePictureWasDroppedAsksAgainWhenItNeedsIt)
{
    const QByteArray others = testsupport::HostileHub::distinctAvatar(0, 300);
    QObject othersContext;
    struct Case {
        const char* need;
        std::function<void(RecipientRow&, const ConnectedUser&)> needs;
    };
    const std::vector<Case> cases = {
        {"painted", [](RecipientRow& row, const ConnectedUser&) { row.show(); }},
        {"presented again", [](RecipientRow& row, const ConnectedUser& user) { row.present(user); }},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].need);
        const int n = 7000 + int(c);
        const ConnectedUser user(QStringLiteral("user-%1").arg(n), "", QStringLiteral("Participant %1").arg(n),
                                 testsupport::HostileHub::distinctAvatar(n, 300), false);
        // Pictures above the main thread's size go to the workers, held until every request is in:
        // the newer ones, the same picture at sizes not asked for before, push the row's out.
        ImageDecoder::holdWorkers(true);
        RecipientRow row(user, 400);
        for (int i = 0; i < ImageDecoder::kMaxWaitingDecodes; ++i) {
            ImageDecoder::avatarNowOrLater(others, 20 + (int(c) * ImageDecoder::kMaxWaitingDecodes + i) / 128.0, 1,
                                           &othersContext, [](const QImage&) {});
        }
        ImageDecoder::holdWorkers(false);
        ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }, std::chrono::minutes(2)));
        QCoreApplication::processEvents();
        const auto showsPicture = [&] {
            const QImage shown = row.avatarView->pixmap().toImage();
            return shown.pixelColor(shown.width() / 4, shown.height() * 3 / 4).rgb() != uiDarkBlueColor().rgb();
        };
        EXPECT_FALSE(showsPicture()) << "the dropped request brings nothing";
        cases[c].needs(row, user);
        EXPECT_TRUE(testsupport::waitUntil(showsPicture));
    }
}

// File transfer ending while recipient rows are still being made a batch per turn: the rows not
// yet made go with the list, later turns make none, and a list built again is whole.
TEST_F(FileTransferSheetTest, RowsStillToBeMadeGoWhenFileTransferEnds)
{
    setUsers(1000);
    sheet.openModal();
    queue({"a.txt"});
    sheet.prepareForSendFiles();
    ASSERT_LT(sheet.receivers().size(), 1000) << "rows are still to be made";

    link->supports = false;
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_TRUE(sheet.receivers().isEmpty());
    const qsizetype shown = sheet.rows().size();
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(sheet.rows().size(), shown) << "no row is made for a list that is gone";
    EXPECT_TRUE(sheet.receivers().isEmpty());

    link->supports = true;
    sheet.openModal();
    const auto madeRows = [&] { return sheet.receivers().size(); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return madeRows() == 1000; }, std::chrono::minutes(2)))
        << madeRows() << " of the 1,000 rows made";
    EXPECT_EQ(sheet.rows().size(), 1 + 1 + 1 + 1000);  // two titles, the file, the recipients
}

TEST_F(FileTransferSheetTest, ReceivedRowsFollowTheirStates)
{
    sheet.openModal();
    const QString roomy = offer("roomy.pdf", 100);
    const QString tight = offer("tight.bin", 100);
    const QString script = offer("install.sh", 3);
    FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(100); };
    sheet.requestDownloadFile(sheet.receivedRow(roomy)->downloadButton);
    EXPECT_EQ(sheet.receivedRow(roomy)->state(), ReceivedFileRow::State::Downloading);
    FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(99); };
    sheet.requestDownloadFile(sheet.receivedRow(tight)->downloadButton);
    ReceivedFileRow* row = sheet.receivedRow(tight);
    EXPECT_EQ(row->state(), ReceivedFileRow::State::NoRoom);
    EXPECT_EQ(row->warningField->text(), "Error: Insufficient storage available.");
    EXPECT_TRUE(row->downloadButton->isHidden());
    EXPECT_FALSE(row->removeButton->isHidden());
    EXPECT_EQ(link->sent(Sent::Request).size(), 1);

    // Blocks move the bar; the end block saves the file and the row offers Open.
    service->streamStartFileEvent(std::make_shared<File>("roomy.pdf", 100, QUuid(roomy), QStringList{}));
    service->streamFileBlockEvent(block(roomy, QByteArray(50, 'x')));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet.receivedRow(roomy)->progressBar->value() == 50; }));
    service->streamFileBlockEvent(block(roomy, QByteArray(50, 'y')));
    service->streamFileBlockEvent(block(roomy, {}, true));
    row = sheet.receivedRow(roomy);
    EXPECT_EQ(row->state(), ReceivedFileRow::State::Saved);
    EXPECT_FALSE(row->openButton->isHidden());
    EXPECT_TRUE(row->downloadButton->isHidden());
    EXPECT_TRUE(row->progressBar->isHidden());
    EXPECT_EQ(row->openButton->accessibleName(), "Open File");
    sheet.openFile(row->openButton);
    EXPECT_EQ(opened, QStringList{FileService::downloadsFolder() + "/roomy.pdf"});

    // A script opens its folder, never itself.
    FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(1000); };
    sheet.requestDownloadFile(sheet.receivedRow(script)->downloadButton);
    service->streamStartFileEvent(std::make_shared<File>("install.sh", 3, QUuid(script), QStringList{}));
    service->streamFileBlockEvent(block(script, "ls\n"));
    service->streamFileBlockEvent(block(script, {}, true));
    sheet.openFile(sheet.receivedRow(script)->openButton);
    EXPECT_EQ(opened.last(), FileService::downloadsFolder());

    // A failed download shows its error; a rebuild keeps the states; no write access: no buttons.
    const QString failing = offer("failing.bin", 4);
    sheet.requestDownloadFile(sheet.receivedRow(failing)->downloadButton);
    service->streamStartFileEvent(std::make_shared<File>("failing.bin", 4, QUuid(failing), QStringList{}));
    service->streamFileBlockEvent(block(failing, "12345"));
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(sheet.receivedRow(failing)->state(), ReceivedFileRow::State::Error);
    EXPECT_EQ(sheet.receivedRow(failing)->warningField->text(), "The file arrived larger than offered.");
    EXPECT_EQ(sheet.receivedRow(roomy)->state(), ReceivedFileRow::State::Saved);
    EXPECT_EQ(sheet.receivedRow(tight)->state(), ReceivedFileRow::State::NoRoom);

    FileTransferViewController::seams().downloadsWritable = [] { return false; };
    sheet.updateFileTransferConfiguration(nullptr);
    EXPECT_EQ(sheet.receivedRow(roomy), nullptr);
    const QList<QWidget*> rows = sheet.rows();
    auto* readOnly = qobject_cast<ReceivedFileRow*>(rows.last());
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->state(), ReceivedFileRow::State::NoWriteAccess);
    EXPECT_EQ(readOnly->downloadButton, nullptr);
    EXPECT_EQ(readOnly->warningField->text(), "You don't have write permissions in Downloads folder");

    // Stop forgets the offer and tells the hub.
    sheet.stopTransfer(readOnly->removeButton);
    EXPECT_EQ(link->sent(Sent::Abort).size(), 2);  // the failed download's, and this one
    EXPECT_EQ(service->getAvailableFilesMap().size(), 3);
}

// A burst of offers is laid out once; offers, users updates and a send view in between keep the
// rows made before, with their states; an offer made again under its key gets a row of its own,
// and a stopped offer's row goes.
TEST_F(FileTransferSheetTest, ReceivedRowsAreKeptAndABurstOfOffersIsLaidOutOnce)
{
    sheet.openModal();
    int rebuilds = 0;
    QObject::connect(&sheet, &FileTransferViewController::listRebuilt, &sheet, [&] { ++rebuilds; });
    QStringList keys;
    for (int i = 0; i < 200; ++i) {
        keys.append(offer(QStringLiteral("photo-%1.jpg").arg(i), 10, true));
    }
    EXPECT_EQ(rebuilds, 0) << "nothing is laid out before the event loop turns";
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet.rows().size() == 1 + 200; }));
    EXPECT_EQ(rebuilds, 1);
    QList<QPointer<ReceivedFileRow>> made;
    for (const QString& key : keys) {
        made.append(sheet.receivedRow(key));
    }
    sheet.requestDownloadFile(made[3]->downloadButton);
    ASSERT_EQ(made[3]->state(), ReceivedFileRow::State::Downloading);

    const QString late = offer("late.txt", 1);
    setUsers(5);
    sheet.updateFileTransferConfiguration(nullptr);
    queue({"a.txt"});
    sheet.prepareForSendFiles();
    for (QWidget* row : sheet.rows()) {
        EXPECT_EQ(qobject_cast<ReceivedFileRow*>(row), nullptr) << "the send view lists no offer";
    }
    for (const auto& file : service->getOutgoingFilesList()) {
        service->removeOutgoingFileByKey(file->fileKey());
    }
    sheet.updateFileTransferConfiguration(nullptr);
    for (int i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(sheet.receivedRow(keys[i]), made[i]) << "offer " << i << " keeps its row";
    }
    EXPECT_EQ(made[3]->state(), ReceivedFileRow::State::Downloading);
    // Every offer listed once, in the service's order, below the title.
    const auto listed = [&] {
        QList<QWidget*> expected;
        for (const auto& file : service->getAvailableFilesList()) {
            expected.append(sheet.receivedRow(file->fileKey()));
        }
        return expected;
    };
    EXPECT_EQ(sheet.rows().mid(1), listed());

    offer("renamed.txt", 10, false, QUuid(keys[0]));
    EXPECT_EQ(made[0], nullptr) << "the row of the offer made before goes";
    ASSERT_NE(sheet.receivedRow(keys[0]), nullptr);
    EXPECT_EQ(sheet.receivedRow(keys[0])->nameField->text(), "renamed.txt");
    sheet.stopTransfer(made[1]->removeButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(made[1], nullptr);
    EXPECT_EQ(sheet.receivedRow(keys[1]), nullptr);
    EXPECT_EQ(sheet.rows().mid(1), listed());
    EXPECT_EQ(sheet.rows().size(), 1 + 200);
    EXPECT_EQ(sheet.receivedRow(keys[2]), made[2]);
}

// The rows of the pixels of a colour kind in a picture (`red`: the warning's; else dark text).
static std::pair<int, int> inkRows(const QImage& image, bool red)
{
    int first = image.height();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 40; x < 300; ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool isRed = c.red() > 150 && c.green() < 110 && c.blue() < 110;
            const bool isDark = c.red() < 90 && c.green() < 90 && c.blue() < 90;
            if (red ? isRed : isDark) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
    }
    return {first, last};
}

// A row's red status line sits below the file name, never over it, in every state that shows
// one (a name with descenders and long messages included).
TEST_F(FileTransferSheetTest, RowStatusNeverCoversTheName)
{
    platform::Fonts::registerTypefaces();
    const File file("gypsy jpg quay.pdf", 10, QUuid::createUuid(), QStringList{});
    const QString notSent = QString::fromUtf8("Not sent, cannot store: caf\uFFFD.txt");
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"no room", [&] { auto* r = new ReceivedFileRow(file, true, 400); r->setState(ReceivedFileRow::State::NoRoom); return r; }},
        {"error", [&] { auto* r = new ReceivedFileRow(file, true, 400); r->setState(ReceivedFileRow::State::Error, "The file arrived larger than offered."); return r; }},
        {"no write access", [&] { return new ReceivedFileRow(file, false, 400); }},
        {"send failed", [&] { auto* r = new FileToSendRow(file, QString(), 400); r->setState(FileToSendRow::State::Failed, notSent); return r; }},
        {"marked", [&] { return new FileToSendRow(file, "File type blocked", 400); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> row(c.make());
        row->setAttribute(Qt::WA_DontShowOnScreen);
        QPalette white = row->palette();
        white.setColor(QPalette::Window, Qt::white);
        row->setPalette(white);
        row->setAutoFillBackground(true);
        row->show();
        const QImage shot = row->grab().toImage();
        const auto [nameTop, nameBottom] = inkRows(shot, false);
        const auto [warningTop, warningBottom] = inkRows(shot, true);
        ASSERT_GE(nameBottom, 0) << c.what;
        ASSERT_GE(warningBottom, 0) << c.what;
        EXPECT_LT(nameBottom, warningTop) << c.what;
        EXPECT_LT(warningBottom, row->height() - 1) << c.what;
    }
}

TEST_F(FileTransferSheetTest, DropsQueueLocalFilesInOneCall)
{
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::setDebugSettings(true, 0, true, false, false);
    Message::registerConsumer(log);
    sheet.openModal();
    const QString dir = freshDir("drop");
    QList<QUrl> urls;
    for (const QString name : {"a.txt", "b.txt", "c.txt"}) {
        writeFile(dir + "/" + name, 5);
        urls.append(QUrl::fromLocalFile(dir + "/" + name));
    }
    FileTransferDropButton* target = sheet.fileTransferDropButton();
    const auto drag = [&](const QList<QUrl>& dragged) {
        QMimeData data;
        data.setUrls(dragged);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            EXPECT_EQ(target->backgroundColor(), FileTransferDropButton::dragColor());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            EXPECT_EQ(target->backgroundColor(), target->originalColor());
        }
        return accepted;
    };
    EXPECT_FALSE(drag({QUrl("http://example.invalid/a.txt")}));
    EXPECT_TRUE(service->getOutgoingFilesMap().isEmpty());
    ASSERT_TRUE(drag(urls));
    EXPECT_EQ(service->getOutgoingFilesMap().size(), 3);
    EXPECT_EQ(log->lines().filter("FileService.queueFilesByPaths()").size(), 1);
    EXPECT_FALSE(sheet.sendButton()->isHidden());

    // The picker queues each chosen item on its own.
    log->clear();
    FileTransferViewController::seams().pickFiles = [&](QWidget*, FileTransferViewController::PickKind) {
        return std::optional<QStringList>(QStringList{dir + "/a.txt", dir + "/b.txt"});
    };
    sheet.fileDropButtonClickAction();
    EXPECT_EQ(service->getOutgoingFilesMap().size(), 5);
    EXPECT_EQ(log->lines().filter("FileService.queueFilesByPaths()").size(), 2);
}

TEST_F(FileTransferSheetTest, AScreenReaderReachesThePickersChoices)
{
    // The picker's menu is a popup, which screen readers never see: its choices are actions of
    // the drop area, each running the picker for its kind after the reader's call has returned.
    using PickKind = FileTransferViewController::PickKind;
    sheet.openModal();
    const QString dir = freshDir("reader");
    std::optional<PickKind> asked;
    FileTransferViewController::seams().pickFiles = [&](QWidget*, PickKind kind) {
        asked = kind;
        const QString path = dir + QStringLiteral("/%1.txt").arg(static_cast<int>(kind));
        writeFile(path, 10);
        return std::optional<QStringList>(QStringList{path});
    };
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(sheet.fileTransferDropButton());
    ASSERT_TRUE(area && area->actionInterface());
    EXPECT_EQ(area->role(), QAccessible::Button);
    EXPECT_EQ(area->text(QAccessible::Name), QStringLiteral("Drop files here or click to choose"));
    QAccessibleActionInterface* actions = area->actionInterface();
    struct Case {
        QString action;
        QString label;
        PickKind kind;
    };
    const Case cases[] = {
        {QStringLiteral("chooseFiles"), QStringLiteral("Choose Files…"), PickKind::Files},
        {QStringLiteral("chooseFolder"), QStringLiteral("Choose a Folder…"), PickKind::Folder},
        {QAccessibleActionInterface::pressAction(), QString(), PickKind::Ask},
    };
    int queued = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(actions->actionNames().contains(c.action)) << c.action.toStdString();
        if (!c.label.isEmpty()) {
            EXPECT_EQ(actions->localizedActionName(c.action), c.label);
        }
        asked.reset();
        actions->doAction(c.action);
        EXPECT_FALSE(asked) << c.action.toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return asked.has_value(); }, std::chrono::seconds(5)))
            << c.action.toStdString();
        EXPECT_EQ(*asked, c.kind) << c.action.toStdString();
        EXPECT_EQ(service->getOutgoingFilesMap().size(), ++queued);
        EXPECT_FALSE(sheet.sendButton()->isHidden());
    }
}

}  // namespace
