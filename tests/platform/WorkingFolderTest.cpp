#include "platform/WorkingFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using platform::WorkingFolder;

namespace {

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

TEST_F(WorkingFolderTest, DefaultPathLiesInTheRuntimeFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(WorkingFolder::path(), QString());
    ASSERT_TRUE(WorkingFolder::create());
    const QString made = WorkingFolder::path();
    EXPECT_TRUE(made.startsWith(runtime + QStringLiteral("/zpWorking-"))) << made.toStdString();
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(QFileInfo(made).permissions() & 0x0077, 0);
    ASSERT_TRUE(WorkingFolder::create());
    EXPECT_EQ(WorkingFolder::path(), made) << "one folder per process";
    WorkingFolder::remove();
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(WorkingFolder::path(), QString());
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
