#include "platform/WorkingFolder.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <atomic>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::WorkingFolder;

namespace {

// Removes a tree as another remover would, going on past whatever fails (what the other one took
// first among it).
void removeTree(const QByteArray& path)
{
    if (DIR* dir = opendir(path.constData())) {
        while (const dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            const QByteArray child = path + '/' + name;
            if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
                removeTree(child);
            }
            if (entry->d_type != DT_DIR) {
                unlink(child.constData());
            }
        }
        closedir(dir);
    }
    rmdir(path.constData());
}

class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        base = testsupport::scratchDir() + QStringLiteral("/wf-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(base));
        folder = base + QStringLiteral("/zpWorking");
    }
    void TearDown() override { QDir(base).removeRecursively(); }

    static mode_t modeOf(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode;
    }

    QString base;
    QString folder;
};

// On disk, in the user's cache folder (a zip may not fit a tmpfs), private at every level made.
TEST_F(WorkingFolderTest, DefaultPathLiesInTheCacheFolderOnDisk)
{
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cacheBefore); });
    const QString cache = base + QStringLiteral("/cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString runs = cache + QStringLiteral("/Zorvo/Plexa/working");
    EXPECT_EQ(WorkingFolder::base(), runs);

    EXPECT_EQ(WorkingFolder::path(), QString());
    ASSERT_TRUE(WorkingFolder::create());
    const QString made = WorkingFolder::path();
    EXPECT_TRUE(made.startsWith(runs + QStringLiteral("/run-"))) << made.toStdString();
    for (const QString& folder : {cache, cache + QStringLiteral("/Zorvo"), cache + QStringLiteral("/Zorvo/Plexa"), runs, made}) {
        EXPECT_TRUE(S_ISDIR(modeOf(folder))) << folder.toStdString();
        EXPECT_EQ(modeOf(folder) & 07777, 0700u) << folder.toStdString();
    }
    ASSERT_TRUE(WorkingFolder::create());
    EXPECT_EQ(WorkingFolder::path(), made) << "one folder per process";
    // The run holds its folder's lock: another process cannot take it.
    EXPECT_NE(QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), made, QStringLiteral("true")}), 0);
    WorkingFolder::remove();
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(WorkingFolder::path(), QString());
}

// A start removes the folders that runs left behind (a killed run's lock went with it), and
// leaves those of clients still running, what symlinks point at, and entries that are not runs'.
TEST_F(WorkingFolderTest, AStartRemovesTheFoldersOfRunsThatEnded)
{
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    const QString killed = folder + QStringLiteral("/run-killed");
    const QString running = folder + QStringLiteral("/run-running");
    const QString unlocked = folder + QStringLiteral("/run-unlocked");
    const QString target = base + QStringLiteral("/target");
    for (const QString& dir : {killed, running, unlocked, target}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile file(dir + QStringLiteral("/partial.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/run-link")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/notes")));
    // Two other runs hold their folders' locks, each a single process; one of them is killed.
    const auto holdLock = [](QProcess& run, const QString& dir) {
        run.start(QStringLiteral("python3"),
                  {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys, time\n"
                                                        "fcntl.flock(os.open(sys.argv[1], os.O_RDONLY), fcntl.LOCK_EX)\n"
                                                        "time.sleep(600)"),
                   dir});
        return run.waitForStarted();
    };
    QProcess killedRun;
    QProcess runningRun;
    ASSERT_TRUE(holdLock(killedRun, killed) && holdLock(runningRun, running));
    const auto stopRunning = qScopeGuard([&] {
        runningRun.kill();
        runningRun.waitForFinished();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), killed, QStringLiteral("true")}) != 0 &&
               QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), running, QStringLiteral("true")}) != 0;
    }));
    killedRun.kill();
    ASSERT_TRUE(killedRun.waitForFinished());

    int lock = -1;
    const QString made = WorkingFolder::createRunFolder(folder, &lock);
    ASSERT_FALSE(made.isEmpty());
    const auto release = qScopeGuard([&] { ::close(lock); });
    EXPECT_EQ(modeOf(made) & 07777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(unlocked));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/partial.zip")));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/run-link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/partial.zip")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/notes")));

    // The new run's folder survives the next start while the run lives, and goes once it ends.
    int nextLock = -1;
    const QString next = WorkingFolder::createRunFolder(folder, &nextLock);
    ASSERT_FALSE(next.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(made));
    ::close(lock);
    ::close(nextLock);
    lock = -1;
    EXPECT_EQ(WorkingFolder::removeLeftovers(folder), 2);
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_FALSE(QFileInfo::exists(next));
}

// A killed run's folder holding what cannot be removed: a link to a read-only file outside, in a
// folder that refuses the link's removal, and (where the test may mount) another place mounted
// inside. Permissions stop nobody running as root, so there the folder is a read-only mount.
// The sweep changes nothing outside, counts only the folders it removed and names the others.
TEST_F(WorkingFolderTest, TheSweepChangesNothingOutsideAndNamesWhatItCouldNotRemove)
{
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    const QString target = base + QStringLiteral("/read-only.txt");
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.close();
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0555), 0);
    const QString elsewhere = base + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QFile kept(elsewhere + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();

    const QString ended = folder + QStringLiteral("/run-ended");
    const QString stuck = folder + QStringLiteral("/run-stuck");
    const QString held = stuck + QStringLiteral("/held");
    const QString mounted = stuck + QStringLiteral("/mounted");
    for (const QString& dir : {ended, held, mounted}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile file(dir + QStringLiteral("/partial.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(target, held + QStringLiteral("/link")));
    const QByteArray heldPath = QFile::encodeName(held);
    const QByteArray mountedPath = QFile::encodeName(mounted);
    const QByteArray elsewherePath = QFile::encodeName(elsewhere);
    const bool root = testsupport::runningAsRoot();
    const auto undo = qScopeGuard([&] {
        if (root) {
            ::umount2(mountedPath.constData(), MNT_DETACH);
            ::umount2(heldPath.constData(), MNT_DETACH);
        }
        chmod(heldPath.constData(), 0700);
    });
    if (root) {
        ASSERT_EQ(::mount(heldPath.constData(), heldPath.constData(), nullptr, MS_BIND, nullptr), 0) << errno;
        const unsigned long readOnly = MS_REMOUNT | MS_BIND | MS_RDONLY;
        ASSERT_EQ(::mount(nullptr, heldPath.constData(), nullptr, readOnly, nullptr), 0) << errno;
        ASSERT_EQ(::mount(elsewherePath.constData(), mountedPath.constData(), nullptr, MS_BIND, nullptr), 0) << errno;
    } else {
        ASSERT_EQ(chmod(heldPath.constData(), 0555), 0);
    }

    Message::setDebugSettings(true, 0, false, false, false);
    const auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(log);
    EXPECT_EQ(WorkingFolder::removeLeftovers(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo(held + QStringLiteral("/link")).isSymLink());
    EXPECT_EQ(modeOf(target) & 07777, 0555u);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/kept.txt")));
    EXPECT_EQ(log->lines().filter(QStringLiteral("Cannot remove ") + stuck + QStringLiteral(": ")).size(), 1)
        << log->lines().join('\n').toStdString();
}

// Another remover (here a thread of the test) takes entries of the folder while it is being
// removed, the folder itself among them: what it took counts as removed, so the folder goes, the
// removal says so, and no line says something could not be removed.
TEST_F(WorkingFolderTest, WhatAnotherRemoverTakesMeanwhileCountsAsRemoved)
{
    Message::setDebugSettings(true, 0, false, false, false);
    const auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(log);
    const QByteArray native = QFile::encodeName(folder);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WorkingFolder::createAt(folder));
        // 40 folders of 100 files and a folder of 20 files each.
        for (int f = 0; f < 40; ++f) {
            const QByteArray sub = native + "/f" + QByteArray::number(f);
            const QByteArray inner = sub + "/inner";
            ASSERT_EQ(mkdir(sub.constData(), 0700), 0);
            ASSERT_EQ(mkdir(inner.constData(), 0700), 0);
            for (int n = 0; n < 120; ++n) {
                const QByteArray file = (n < 100 ? sub : inner) + "/" + QByteArray::number(n);
                const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                close(fd);
            }
        }
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go) {
                std::this_thread::yield();
            }
            removeTree(native);
        });
        go = true;
        const bool removed = WorkingFolder::removeAt(folder);
        other.join();
        EXPECT_TRUE(removed);
        EXPECT_FALSE(QFileInfo::exists(folder));
        QDir(folder).removeRecursively();
    }
    EXPECT_TRUE(log->lines().filter(QStringLiteral("Cannot remove")).isEmpty()) << log->lines().join('\n').toStdString();
    Message::unregisterConsumer(log.get());
}

TEST_F(WorkingFolderTest, CreatesAPrivateFolderAndRemovesItWithItsContents)
{
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    const mode_t mode = modeOf(folder);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 07777, 0700u);

    QDir().mkpath(folder + QStringLiteral("/logs"));
    QFile f(folder + QStringLiteral("/logs/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Creating again keeps what is there.
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/logs/a.txt")));

    WorkingFolder::removeAt(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(WorkingFolderTest, TightensTheModeOfAnExistingFolder)
{
    ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0777), 0);
    chmod(QFile::encodeName(folder).constData(), 0777);
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);
}

TEST_F(WorkingFolderTest, ReplacesASymlinkWithoutTouchingItsTarget)
{
    const QString target = base + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    chmod(QFile::encodeName(target).constData(), 0755);
    QFile keep(target + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QFile::link(target, folder));

    ASSERT_TRUE(WorkingFolder::createAt(folder));
    const mode_t mode = modeOf(folder);
    EXPECT_FALSE(S_ISLNK(mode));
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 07777, 0700u);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/keep.txt")));
    EXPECT_EQ(modeOf(target) & 07777, 0755u);
}

TEST_F(WorkingFolderTest, RemovalDoesNotFollowSymlinks)
{
    const QString target = base + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile keep(target + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    // A link inside the folder is removed as a link.
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/link")));
    WorkingFolder::removeAt(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/keep.txt")));

    // A link in the folder's place is left alone, and so is its target.
    ASSERT_TRUE(QFile::link(target, folder));
    WorkingFolder::removeAt(folder);
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/keep.txt")));
}

TEST_F(WorkingFolderTest, ReplacesAPlainFile)
{
    QFile f(folder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(WorkingFolder::createAt(folder));
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
}

TEST_F(WorkingFolderTest, RefusesAFolderOwnedBySomeoneElse)
{
    ZP_REQUIRE_ROOT("gives the folder to another user");
    ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_FALSE(WorkingFolder::createAt(folder));
    // Nor is it removed.
    WorkingFolder::removeAt(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

}  // namespace
