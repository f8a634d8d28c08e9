/*
 * Tests the File record in two forms. Built from a local path, it reads name, size and permissions
 * from disk and starts with a new id and no transfer state. Built from an offered name, length, id
 * and recipients, it is placed directly inside the downloads folder under a cleaned name. The
 * static name, size and permission helpers are checked on odd and missing paths.
 */
#include "files/File.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

TEST(FileTest, LocalFileRecord)
{
    // The nested folder is made with mkpath, which also succeeds when the folder already exists,
    // so reruns work.
    const QString dir = testsupport::scratchDir() + QStringLiteral("/file-record");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/report.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const File record(path);
    EXPECT_EQ(record.name, QStringLiteral("report.pdf"));
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.length, 1234u);
    EXPECT_EQ(record.permissions, 511);
    EXPECT_FALSE(record.dir);
    EXPECT_FALSE(record.id.isNull());
    EXPECT_TRUE(record.targetUsers.isEmpty());
    EXPECT_FALSE(record.downloading || record.downloaded || record.sending || record.sent || record.extBlocked);
    EXPECT_TRUE(record.fileData.isEmpty());
    EXPECT_EQ(record.transferredProgress, 0.0);
    // Two records of the same path are two files.
    EXPECT_NE(File(path).fileKey(), record.fileKey());
    // The key is the id as text without braces, upper-cased: 32 hex digits and 4 hyphens make 36
    // characters.
    EXPECT_EQ(record.fileKey(), record.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(record.fileKey().size(), 36);

    // With a trailing slash the record is a folder, named after the last non-empty path segment.
    const File folder(dir + QStringLiteral("/"));
    EXPECT_TRUE(folder.dir);
    EXPECT_EQ(folder.name, QStringLiteral("file-record"));

    // A path with nothing on disk still yields a record, with length 0.
    const File missing(dir + QStringLiteral("/missing.txt"));
    EXPECT_EQ(missing.name, QStringLiteral("missing.txt"));
    EXPECT_EQ(missing.length, 0u);
    EXPECT_EQ(missing.permissions, 511);
    EXPECT_FALSE(missing.dir);
}

TEST(FileTest, OfferedFileStaysInsideDownloads)
{
    struct Case {
        QString offered;
        QString name;
    };
    // Directory parts of an offered name are dropped, and each control character becomes one
    // underscore, DEL and C1 ones included. Names that reduce to nothing, "." or ".." fall back to
    // "Downloads". Spaces, "..." and non-ASCII letters are kept.
    const std::vector<Case> cases = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("a/b.txt"), QStringLiteral("b.txt")},
        {QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("folder/"), QStringLiteral("folder")},
        {QStringLiteral(""), QStringLiteral("Downloads")},
        {QStringLiteral("."), QStringLiteral("Downloads")},
        {QStringLiteral(".."), QStringLiteral("Downloads")},
        {QStringLiteral("a/.."), QStringLiteral("Downloads")},
        {QStringLiteral("/"), QStringLiteral("Downloads")},
        {QStringLiteral("///"), QStringLiteral("Downloads")},
        {QStringLiteral("bad\nname\t.txt"), QStringLiteral("bad_name_.txt")},
        {QString::fromUtf8("nul\0x", 5), QStringLiteral("nul_x")},
        {QString::fromUtf8("del\x7f\xc2\x85.txt"), QStringLiteral("del__.txt")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(" spaced name .txt"), QStringLiteral(" spaced name .txt")},
        {QString::fromUtf8("Bericht März.pdf"), QString::fromUtf8("Bericht März.pdf")},
    };
    const QString downloads = File::downloadsFolder();
    ASSERT_FALSE(downloads.isEmpty());
    // A fixed id lets the key be compared with literal upper-case text.
    const QUuid id = QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered.toStdString());
        const File offered(c.offered, 4096, id, {QStringLiteral("U1"), QStringLiteral("U2")});
        EXPECT_EQ(offered.name, c.name);
        EXPECT_EQ(offered.path, downloads + QLatin1Char('/') + c.name);
        // Comparing absolute parent folders proves no offered name climbs out of the downloads
        // folder.
        EXPECT_EQ(QFileInfo(offered.path).absolutePath(), QFileInfo(downloads).absoluteFilePath());
        EXPECT_EQ(offered.length, 4096u);
        EXPECT_EQ(offered.id, id);
        EXPECT_EQ(offered.fileKey(), QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"));
        EXPECT_EQ(offered.targetUsers, QStringList({QStringLiteral("U1"), QStringLiteral("U2")}));
        EXPECT_FALSE(offered.dir);
        EXPECT_EQ(offered.permissions, 511);
    }
}

TEST(FileTest, ClassUtilities)
{
    EXPECT_EQ(File::getFileName(QStringLiteral("/a/b/c.txt")), QStringLiteral("c.txt"));
    // Trailing slashes are ignored, so the last real segment is returned.
    EXPECT_EQ(File::getFileName(QStringLiteral("/a/b//")), QStringLiteral("b"));
    EXPECT_EQ(File::getFileName(QStringLiteral("plain")), QStringLiteral("plain"));
    // The root path has no segment, so it comes back unchanged.
    EXPECT_EQ(File::getFileName(QStringLiteral("/")), QStringLiteral("/"));
    // A missing file reads as size 0.
    EXPECT_EQ(File::getFileSize(QStringLiteral("/no/such/file")), 0u);
    EXPECT_EQ(File::getPermissions(QStringLiteral("/no/such/file")), 511);
}

}  // namespace
