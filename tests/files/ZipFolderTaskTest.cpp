// Folder zipping read back with libzip, and the service's handling of a folder to send.
#include "FileServiceFixture.h"

#include "files/ZipFolderTask.h"
#include "platform/WorkingFolder.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <zip.h>

using namespace filetests;

namespace {

struct Entry {
    QByteArray content;
    mode_t type = 0;
    bool utf8Flag = false;
};

// Every entry of the archive: name -> content and Unix file type; the UTF-8 flag from the
// central directory's general-purpose bits.
QMap<QString, Entry> readZip(const QString& path)
{
    QMap<QString, Entry> entries;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_GUESS));
        Entry entry;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
        entry.type = (attributes >> 16) & S_IFMT;
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
            entry.content.resize(static_cast<qsizetype>(st.size));
            zip_fread(file, entry.content.data(), st.size);
            zip_fclose(file);
        }
        entries.insert(name, entry);
    }
    zip_close(archive);

    QFile raw(path);
    raw.open(QIODevice::ReadOnly);
    const QByteArray bytes = raw.readAll();
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4)) {
        const quint16 flags = qFromLittleEndian<quint16>(bytes.constData() + at + 8);
        const quint16 nameLength = qFromLittleEndian<quint16>(bytes.constData() + at + 28);
        const QString name = QString::fromUtf8(bytes.mid(at + 46, nameLength));
        if (entries.contains(name)) {
            entries[name].utf8Flag = flags & 0x800;
        }
    }
    return entries;
}

class ZipFolderTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        working = freshDir("working");
    }
    // Qt cannot list, so cannot remove, what has a name that is not UTF-8: removed here, newest
    // first.
    void TearDown() override
    {
        for (auto it = rawPaths.rbegin(); it != rawPaths.rend(); ++it) {
            ::remove(it->constData());
        }
    }

    // A file (or, with `folder`, a folder) whose name is the raw bytes given.
    void writeRawNamed(const QString& dir, const QByteArray& rawName, bool folder = false)
    {
        const QByteArray path = QFile::encodeName(dir) + '/' + rawName;
        rawPaths.push_back(path);
        if (folder) {
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
            return;
        }
        FILE* f = std::fopen(path.constData(), "wb");
        ASSERT_NE(f, nullptr) << path.toStdString();
        std::fputs("data", f);
        std::fclose(f);
    }

    QString working;
    std::vector<QByteArray> rawPaths;
};

TEST_F(ZipFolderTaskTest, FolderContentsAtTheRootLinksKeptAsLinks)
{
    const QString root = freshDir("tree");
    const QString outside = freshDir("outside");
    const QString folder = root + "/Photos";
    QDir().mkpath(folder + "/sub/deeper");
    const QMap<QString, QByteArray> files = {
        {"top.txt", "top"},
        {"sub/inner.bin", QByteArray("\x00\x01\x02", 3)},
        {QString::fromUtf8("sub/Grüße ñ.txt"), "umlauts"},
        {"it's; $(touch pwned).txt", "quotes"},
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(folder + "/" + it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
    ASSERT_TRUE(QFile::link(outside, folder + "/outside-link"));

    ZipFolderTask task(working);
    const QString zipPath = task.zipFolder(folder + "/");
    ASSERT_FALSE(zipPath.isEmpty());
    EXPECT_EQ(QFileInfo(zipPath).fileName(), "Photos.zip");
    EXPECT_TRUE(zipPath.startsWith(working + "/"));

    const QMap<QString, Entry> entries = readZip(zipPath);
    EXPECT_EQ(entries.keys(), (QStringList{"it's; $(touch pwned).txt", "outside-link", "sub/",
                                           QString::fromUtf8("sub/Grüße ñ.txt"), "sub/deeper/", "sub/inner.bin", "top.txt"}));
    for (auto it = files.begin(); it != files.end(); ++it) {
        EXPECT_EQ(entries[it.key()].content, it.value()) << it.key().toStdString();
        EXPECT_EQ(entries[it.key()].type, S_IFREG);
    }
    EXPECT_EQ(entries["sub/"].type, S_IFDIR);
    EXPECT_EQ(entries["outside-link"].type, S_IFLNK);
    EXPECT_EQ(entries["outside-link"].content, QFile::encodeName(outside));
    EXPECT_TRUE(entries[QString::fromUtf8("sub/Grüße ñ.txt")].utf8Flag);
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(working + "/pwned"));

    // Two folders of one name never share a zip; an empty folder still makes a valid zip.
    const QString twin = freshDir("twin") + "/Photos";
    QDir().mkpath(twin);
    const QString twinZip = task.zipFolder(twin);
    ASSERT_FALSE(twinZip.isEmpty());
    EXPECT_NE(twinZip, zipPath);
    EXPECT_EQ(QFileInfo(twinZip).fileName(), "Photos.zip");
    EXPECT_TRUE(readZip(twinZip).isEmpty());
    EXPECT_EQ(readZip(zipPath).size(), 7);
}

// Names that are not UTF-8 cannot be stored (the listing of the folder does not even show them):
// the task names each, a folder so named once for its whole content.
TEST_F(ZipFolderTaskTest, NamesThatAreNotUtf8AreNamedAsLeftOut)
{
    const QString folder = freshDir("odd") + "/Odd";
    QDir().mkpath(folder + "/sub");
    writeFile(folder + "/fine.txt", 10);
    writeRawNamed(folder, "caf\xe9.txt");
    writeRawNamed(folder + "/sub", "\xff\xfe");
    writeRawNamed(folder, "dir\xc3", true);

    ZipFolderTask task(working);
    const QString zipPath = task.zipFolder(folder);
    ASSERT_FALSE(zipPath.isEmpty());
    QStringList leftOut = task.leftOut();
    leftOut.sort();
    EXPECT_EQ(leftOut, (QStringList{QString::fromUtf8("caf\uFFFD.txt"), QString::fromUtf8("dir\uFFFD"),
                                    QString::fromUtf8("sub/\uFFFD\uFFFD")}));
    EXPECT_EQ(readZip(zipPath).keys(), (QStringList{"fine.txt", "sub/"}));
    // The list is the last run's: a clean folder leaves nothing out.
    const QString clean = freshDir("clean");
    writeFile(clean + "/a.txt", 5);
    EXPECT_FALSE(task.zipFolder(clean).isEmpty());
    EXPECT_TRUE(task.leftOut().isEmpty());
}

TEST_F(ZipFolderTaskTest, ReadFailureFailsTheZipAndLeavesNothing)
{
    const QString folder = freshDir("unreadable");
    writeFile(folder + "/a.bin", 1000);
    writeFile(folder + "/b.bin", 1000);
    ZipFolderTask task(working);
    task.setOpener([](const QString& path) -> std::unique_ptr<QIODevice> {
        if (path.endsWith("b.bin")) {
            return nullptr;
        }
        auto file = std::make_unique<QFile>(path);
        file->open(QIODevice::ReadOnly);
        return file;
    });
    EXPECT_TRUE(task.zipFolder(folder).isEmpty());
    EXPECT_TRUE(QDir(working).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(ZipFolderTask(working).zipFolder(folder + "/missing").isEmpty());
}

TEST_F(ZipFolderTaskTest, ServiceSendsTheZipOrMarksTheFolder)
{
    auto link = std::make_shared<RecordingLink>();
    auto owner = std::make_shared<FileService>(link);
    FileService& service = *owner;
    RecordingConsumer consumer;
    service.registerConsumer(&consumer);
    const QString a = freshDir("a") + "/Photos";
    const QString b = freshDir("b") + "/Photos";
    const QString broken = freshDir("c") + "/Broken";
    const QString incomplete = freshDir("d") + "/Incomplete";
    for (const QString& folder : {a, b, broken, incomplete}) {
        QDir().mkpath(folder);
        writeFile(folder + "/picture.jpg", 70000, qHash(folder));
    }
    writeRawNamed(incomplete, "caf\xe9.txt");
    const QString workingFolder = working;
    service.setZipper([workingFolder](const QString& folder, std::shared_ptr<const std::atomic<bool>> cancelled) {
        ZipFolderTask task(workingFolder);
        task.setCancelFlag(std::move(cancelled));
        const QString zipPath = folder.endsWith("Broken") ? QString() : task.zipFolder(folder);
        return ZippedFolder{zipPath, task.leftOut()};
    });
    ASSERT_TRUE(service.queueFilesByPaths({a, b, broken, incomplete}));
    ASSERT_TRUE(service.sendFiles({"U1"}));
    const QString notSent = QString::fromUtf8("send failed: Not sent, cannot store: caf\uFFFD.txt");
    ASSERT_TRUE(testsupport::waitUntil([&] { return link->sent(Sent::StartFile).size() == 2
                                                    && consumer.calls.contains("send failed: The folder could not be zipped")
                                                    && consumer.calls.contains(notSent); }))
        << consumer.calls.join(", ").toStdString() << " starts " << link->sent(Sent::StartFile).size();
    // Both Photos folders go, each as its own Photos.zip; the broken one and the one that would
    // arrive incomplete stay queued and marked, and nothing is left of the latter's zip.
    QSet<QString> zipPaths;
    for (const auto& file : service.getOutgoingFilesList()) {
        if (file->name == "Broken" || file->name == "Incomplete") {
            EXPECT_TRUE(file->extBlocked);
            EXPECT_FALSE(file->sending);
            continue;
        }
        EXPECT_EQ(file->name, "Photos.zip");
        EXPECT_FALSE(file->dir);
        EXPECT_GT(file->length, 70000u);
        zipPaths.insert(file->path);
    }
    EXPECT_EQ(zipPaths.size(), 2);
    for (const Sent& start : link->sent(Sent::StartFile)) {
        EXPECT_TRUE(start.bytes.startsWith("Photos.zip|"));
    }
    // The blocks of each file reassemble into its zip; the zip itself is gone once sent.
    ASSERT_TRUE(testsupport::waitUntil([&] { return link->sent(Sent::Block).size() == 6; }));
    QMap<QString, QByteArray> sentZips;
    for (const Sent& block : link->sent(Sent::Block)) {
        sentZips[block.key] += block.bytes.mid(4);
    }
    for (auto it = sentZips.begin(); it != sentZips.end(); ++it) {
        const QString copy = freshDir("sent") + "/copy.zip";
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(it.value());
        out.close();
        EXPECT_EQ(readZip(copy)["picture.jpg"].content.size(), 70000);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::none_of(zipPaths.begin(), zipPaths.end(), [](const QString& p) { return QFileInfo::exists(p); });
    }));
    service.stopAllTransfers();
}

}  // namespace

namespace {

// A tree of `folders` x `files` empty files, made cheaply.
QString largeTree(const QString& name, int folders, int files)
{
    const QString root = freshDir(name) + QStringLiteral("/Tree");
    for (int d = 0; d < folders; ++d) {
        const QString dir = root + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < files; ++f) {
            QFile(dir + QStringLiteral("/f%1").arg(f)).open(QIODevice::WriteOnly);
        }
    }
    return root;
}

}  // namespace

// A cancel during the walk of a large tree stops it at the next entry: no file of the tree is
// read and nothing of the zip is left.
TEST_F(ZipFolderTaskTest, ACancelDuringTheWalkOfALargeTreeStopsAtTheNextEntry)
{
    constexpr int kEntries = 100 * 200 + 100;
    const QString tree = largeTree("walk", 100, 200);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    ZipFolderTask task(working);
    task.setCancelFlag(cancelled);
    qsizetype walked = 0;
    task.setWalkObserver([&](qsizetype entries) {
        walked = entries;
        if (entries == 100) {
            cancelled->store(true);
        }
    });
    int opened = 0;
    task.setOpener([&](const QString&) -> std::unique_ptr<QIODevice> {
        ++opened;
        return nullptr;
    });
    EXPECT_TRUE(task.zipFolder(tree).isEmpty());
    EXPECT_EQ(walked, 100) << "of " << kEntries;
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(QDir(working).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Zips go to the run's working folder on disk, under the user's cache folder, and each goes once
// its file was sent; the run's folder goes at exit.
TEST_F(ZipFolderTaskTest, AZipIsWrittenToTheWorkingFolderOnDiskAndGoesOnceSent)
{
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        platform::WorkingFolder::remove();
        qputenv("XDG_CACHE_HOME", cacheBefore);
    });
    const QString cache = freshDir("cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    ASSERT_TRUE(platform::WorkingFolder::create());
    const QString run = platform::WorkingFolder::path();
    ASSERT_TRUE(run.startsWith(cache + QStringLiteral("/")));

    auto link = std::make_shared<RecordingLink>();
    auto service = std::make_shared<FileService>(link);
    const QString folder = freshDir("sent") + QStringLiteral("/Photos");
    QDir().mkpath(folder);
    const QByteArray picture = writeFile(folder + QStringLiteral("/picture.jpg"), 150000, 3);
    ASSERT_TRUE(service->queueFilesByPaths({folder}));
    ASSERT_TRUE(service->sendFiles({"U1"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return link->sent(Sent::StartFile).size() == 1; }));
    const QString zipPath = service->getOutgoingFilesList().first()->path;
    EXPECT_TRUE(zipPath.startsWith(run + QStringLiteral("/"))) << zipPath.toStdString();
    EXPECT_TRUE(zipPath.endsWith(QStringLiteral("/Photos.zip")));
    // The hub answers every echo: the file goes, and so does its zip.
    int answered = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const Sent& echo : link->sent(Sent::Echo).mid(answered)) {
            service->streamEchoFileTransfer(echoReply(echo.echoId, echo.bytes));
            ++answered;
        }
        const QList<Sent> blocks = link->sent(Sent::Block);
        return !blocks.isEmpty() && blocks.last().eof;
    }));
    QByteArray sent;
    for (const Sent& block : link->sent(Sent::Block)) {
        sent += block.bytes.mid(4);
    }
    const QString copy = freshDir("copy") + QStringLiteral("/copy.zip");
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(sent);
    out.close();
    EXPECT_EQ(readZip(copy)["picture.jpg"].content, picture);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return QDir(run).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty();
    }));
    service->stopAllTransfers();
    platform::WorkingFolder::remove();
    EXPECT_FALSE(QFileInfo::exists(run));
}

// The service goes (Disconnect drops it) while a zip or a block read is stuck: the teardown
// returns at once; the worker ends on its own later and removes what it made.
TEST_F(ZipFolderTaskTest, TheServiceGoesWithoutWaitingForItsWorkers)
{
    enum class Teardown { Destroy, LastReference };
    for (const Teardown teardown : {Teardown::Destroy, Teardown::LastReference}) {
        SCOPED_TRACE(teardown == Teardown::Destroy ? "destroy" : "last reference");
        auto link = std::make_shared<RecordingLink>();
        auto service = std::make_shared<FileService>(link);
        struct Stuck {
            std::mutex mutex;
            std::condition_variable wake;
            bool inside = false;
            bool released = false;
            bool sawCancel = false;
        };
        auto stuck = std::make_shared<Stuck>();
        const QString workingFolder = working;
        // A zip that writes part of its file, then waits on a read that does not answer.
        service->setZipper([stuck, workingFolder](const QString&, std::shared_ptr<const std::atomic<bool>> cancelled) {
            const QString zip = workingFolder + QStringLiteral("/zip-stuck/Photos.zip");
            QDir().mkpath(QFileInfo(zip).absolutePath());
            QFile partial(zip);
            partial.open(QIODevice::WriteOnly);
            partial.write("PK");
            partial.close();
            std::unique_lock lock(stuck->mutex);
            stuck->inside = true;
            stuck->wake.notify_all();
            stuck->wake.wait_for(lock, std::chrono::seconds(10), [&] { return stuck->released; });
            stuck->sawCancel = cancelled->load();
            stuck->inside = false;
            return ZippedFolder{zip, {}};
        });
        const QString folder = freshDir("stuck") + QStringLiteral("/Photos");
        QDir().mkpath(folder);
        FileService::installInstance(service);
        ASSERT_TRUE(service->queueFilesByPaths({folder}));
        ASSERT_TRUE(service->sendFiles({"U1"}));
        {
            std::unique_lock lock(stuck->mutex);
            ASSERT_TRUE(stuck->wake.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->inside; }));
        }
        if (teardown == Teardown::Destroy) {
            FileService::destroy();
            service.reset();
        } else {
            FileService::installInstance(nullptr);
            service.reset();
        }
        // Back from the teardown while the worker is still stuck.
        {
            std::lock_guard lock(stuck->mutex);
            EXPECT_TRUE(stuck->inside);
            stuck->released = true;
        }
        stuck->wake.notify_all();
        ASSERT_TRUE(testsupport::waitUntil([&] { return FileService::waitForWorkers(std::chrono::milliseconds(0)); }));
        EXPECT_TRUE(stuck->sawCancel);
        // The zip it left is removed once its worker has reported (the service is gone).
        EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(working + QStringLiteral("/zip-stuck")); }));
        EXPECT_TRUE(link->sent(Sent::StartFile).isEmpty());
    }
}

// A zip whose sender cannot read it fails the send, and goes with it.
TEST_F(ZipFolderTaskTest, AZipThatCannotBeReadGoesWithTheFailedSend)
{
    auto link = std::make_shared<RecordingLink>();
    auto service = std::make_shared<FileService>(link);
    RecordingConsumer consumer;
    service->registerConsumer(&consumer);
    const QString holder = working + QStringLiteral("/zip-unreadable");
    // What the zipper hands over is no file that can be read.
    service->setZipper([holder](const QString&, std::shared_ptr<const std::atomic<bool>>) {
        QDir().mkpath(holder + QStringLiteral("/Photos.zip"));
        return ZippedFolder{holder + QStringLiteral("/Photos.zip"), {}};
    });
    const QString folder = freshDir("unreadable-zip") + QStringLiteral("/Photos");
    QDir().mkpath(folder);
    ASSERT_TRUE(service->queueFilesByPaths({folder}));
    ASSERT_TRUE(service->sendFiles({"U1"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains("send failed: The file could not be read."); }))
        << consumer.calls.join(", ").toStdString();
    service->stopAllTransfers();
    EXPECT_FALSE(QFileInfo::exists(holder));
}

namespace {

// Lists every folder as the system does, except the folders whose paths end with one of `locked`.
ZipFolderTask::Lister listerLocking(const QStringList& locked)
{
    return [locked](const QString& folder) -> std::optional<QList<QByteArray>> {
        for (const QString& end : locked) {
            if (folder.endsWith(end)) {
                return std::nullopt;
            }
        }
        QList<QByteArray> names;
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            names.append(QFile::encodeName(name));
        }
        return names;
    };
}

// Opens every file except those whose paths end with one of `unreadable`.
ZipFolderTask::Opener openerFailing(const QStringList& unreadable)
{
    return [unreadable](const QString& path) -> std::unique_ptr<QIODevice> {
        for (const QString& end : unreadable) {
            if (path.endsWith(end)) {
                return nullptr;
            }
        }
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return file;
    };
}

}  // namespace

// A folder the user may not list, and a file the user may not open, are named: the folder would
// otherwise arrive as an empty folder, and the file failed the zip naming nothing. (Tests may run
// as root, where a mode of 000 denies nothing: the listing and the opening are injected.)
TEST_F(ZipFolderTaskTest, FoldersThatCannotBeListedAndFilesThatCannotBeOpenedAreNamed)
{
    const QString folder = freshDir("partly") + "/Partly";
    QDir().mkpath(folder + "/locked/inner");
    QDir().mkpath(folder + "/open");
    writeFile(folder + "/a.txt", 10);
    writeFile(folder + "/b.txt", 10);
    writeFile(folder + "/open/c.txt", 10);
    writeFile(folder + "/locked/inner/d.txt", 10);
    struct Case {
        QStringList locked;
        QStringList unreadable;
        bool zipped;
        QStringList leftOut;
    };
    const std::vector<Case> cases = {
        {{}, {}, true, {}},
        {{"/locked"}, {}, true, {"locked"}},
        {{"/locked/inner", "/open"}, {}, true, {"locked/inner", "open"}},
        {{"/Partly"}, {}, true, {"Partly"}},
        // Every file that cannot be opened is named, and none is compressed.
        {{}, {"/b.txt", "/open/c.txt"}, false, {"b.txt", "open/c.txt"}},
        {{"/locked"}, {"/a.txt"}, false, {"a.txt", "locked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locked.join(',').toStdString() + " | " + c.unreadable.join(',').toStdString());
        const QString working = freshDir("working");
        ZipFolderTask task(working);
        task.setLister(listerLocking(c.locked));
        task.setOpener(openerFailing(c.unreadable));
        const QString zipPath = task.zipFolder(folder);
        EXPECT_EQ(!zipPath.isEmpty(), c.zipped);
        QStringList leftOut = task.leftOut();
        leftOut.sort();
        EXPECT_EQ(leftOut, c.leftOut);
        if (!c.zipped) {
            EXPECT_TRUE(QDir(working).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        }
    }
}

// A folder is sent only whole and under a name the room accepts: one that cannot be wholly read
// stays queued, marked, its row naming what is missing; its zip is judged by the blocked types
// as any file, and nothing of it is left.
TEST_F(ZipFolderTaskTest, AFolderGoesOnlyWholeAndAsAnAcceptedType)
{
    struct Case {
        QString blocked;
        QStringList locked;
        QStringList unreadable;
        QString failure;  // empty: sent
    };
    const std::vector<Case> cases = {
        {"exe", {}, {}, ""},
        {"exe, zip", {}, {}, "send failed: Blocked file type"},
        {"exe", {"/sub"}, {}, "send failed: Not sent, cannot store: sub"},
        {"exe", {}, {"/sub/b.bin"}, "send failed: Not sent, cannot store: sub/b.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        auto link = std::make_shared<RecordingLink>();
        link->blocked = c.blocked;
        auto service = std::make_shared<FileService>(link);
        RecordingConsumer consumer;
        service->registerConsumer(&consumer);
        const QString folder = freshDir("whole") + "/Photos";
        QDir().mkpath(folder + "/sub");
        writeFile(folder + "/a.bin", 100);
        writeFile(folder + "/sub/b.bin", 100);
        const QString workingFolder = working;
        QStringList zips;
        std::mutex zipsMutex;
        service->setZipper([&, workingFolder](const QString& path, std::shared_ptr<const std::atomic<bool>> cancelled) {
            ZipFolderTask task(workingFolder);
            task.setCancelFlag(std::move(cancelled));
            task.setLister(listerLocking(c.locked));
            task.setOpener(openerFailing(c.unreadable));
            const QString zipPath = task.zipFolder(path);
            std::lock_guard lock(zipsMutex);
            zips << zipPath;
            return ZippedFolder{zipPath, task.leftOut()};
        });
        ASSERT_TRUE(service->queueFilesByPaths({folder}));
        ASSERT_TRUE(service->sendFiles({"U1"}));
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !link->sent(Sent::Block).isEmpty() && link->sent(Sent::Block).last().eof; }));
            EXPECT_TRUE(link->sent(Sent::StartFile).first().bytes.startsWith("Photos.zip|"));
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains(c.failure); }))
                << consumer.calls.join(", ").toStdString();
            EXPECT_TRUE(link->sent(Sent::StartFile).isEmpty());
            const auto file = service->getOutgoingFilesList().first();
            EXPECT_TRUE(file->extBlocked);
            EXPECT_FALSE(file->sending);
        }
        service->stopAllTransfers();
        std::lock_guard lock(zipsMutex);
        for (const QString& zip : zips) {
            EXPECT_TRUE(zip.isEmpty() || !QFileInfo::exists(zip)) << zip.toStdString();
        }
    }
}
