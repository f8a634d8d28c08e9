/*
 * Tests the account helpers: which paths may hold a user's picture, when a picture file's bytes
 * are returned, and that the system reports a login name, full name and host name. The read tests
 * write their files under the test scratch folder, so they leave the real account untouched.
 */
#include "platform/AccountInfo.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using platform::AccountInfo;

namespace {

TEST(AccountInfoTest, PictureCandidatesNeverLeaveTheIconFolder)
{
    EXPECT_EQ(AccountInfo::pictureCandidates(QStringLiteral("amy"), QStringLiteral("/home/amy")),
              (QStringList{"/var/lib/AccountsService/icons/amy", "/home/amy/.face"}));
    // Each of these logins is empty, a dot name, or holds a slash; the expected result then keeps
    // only the home folder's .face, with no icon-folder path built from the login.
    for (const char* login : {"", ".", "..", "../etc", "a/b"}) {
        EXPECT_EQ(AccountInfo::pictureCandidates(QString::fromLatin1(login), QStringLiteral("/home/amy")),
                  QStringList{"/home/amy/.face"})
            << login;
    }
    // With neither a login nor a home folder, no path is offered.
    EXPECT_TRUE(AccountInfo::pictureCandidates(QString(), QString()).isEmpty());
}

TEST(AccountInfoTest, PictureFileIsReadOnlyWhenItIsAPlainFileWithinTheLimit)
{
    const QString dir = testsupport::scratchDir() + QStringLiteral("/account");
    QDir().mkpath(dir);
    QFile small(dir + QStringLiteral("/small"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("picture");
    small.close();
    EXPECT_EQ(AccountInfo::readPictureFile(small.fileName()), QByteArray("picture"));

    QFile big(dir + QStringLiteral("/big"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over kMaxPictureBytes, so the size limit alone is what rejects this file.
    ASSERT_TRUE(big.resize(AccountInfo::kMaxPictureBytes + 1));
    big.close();
    EXPECT_TRUE(AccountInfo::readPictureFile(big.fileName()).isEmpty());

    QFile empty(dir + QStringLiteral("/empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A zero-byte file, a directory and a path that does not exist all give an empty result, the
    // same as an oversized file.
    EXPECT_TRUE(AccountInfo::readPictureFile(empty.fileName()).isEmpty());
    EXPECT_TRUE(AccountInfo::readPictureFile(dir).isEmpty());
    EXPECT_TRUE(AccountInfo::readPictureFile(dir + QStringLiteral("/missing")).isEmpty());
}

TEST(AccountInfoTest, SystemIdentityIsAvailable)
{
    // These depend on the machine running the test having a login, a full name and a host name
    // set.
    EXPECT_FALSE(AccountInfo::loginName().isEmpty());
    EXPECT_FALSE(AccountInfo::fullName().isEmpty());
    EXPECT_FALSE(AccountInfo::localHostName().isEmpty());
}

}  // namespace
