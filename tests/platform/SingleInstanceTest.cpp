// The single-instance election and the link hand-over between two clients.
#include "logging/Message.h"
#include "platform/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>

#include <sys/stat.h>

using platform::SingleInstance;

namespace {

// The counter is static, so each call makes a new folder and tests never see another test's lock
// or socket files.
QString freshFolder()
{
    static int n = 0;
    const QString dir = testsupport::scratchDir() + QStringLiteral("/single-%1").arg(n++);
    QDir().mkpath(dir);
    return dir;
}

// A raw client of the primary's socket, for what a well-behaved secondary never sends.
void sendRaw(const QString& path, const QByteArray& bytes)
{
    // Uses blocking waits with 2-second timeouts, so no event loop is needed. An ASSERT failure
    // here returns only from this helper.
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    // The empty loop waits until every byte has been written or a wait fails.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromServer();
}

}  // namespace

TEST(SingleInstanceTest, SecondProcessHandsItsLinksToTheFirstOrAsksItToRaise)
{
    const QString folder = freshFolder();
    SingleInstance first(QStringLiteral("zp"), folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary) << first.error().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    // Group and other permission bits must all be clear.
    EXPECT_EQ(info.st_mode & 077, 0u) << "socket must be owner-only";

    QSignalSpy links(&first, &SingleInstance::linkReceived);
    QSignalSpy raises(&first, &SingleInstance::raiseRequested);

    SingleInstance second(QStringLiteral("zp"), folder);
    ASSERT_EQ(second.claim(), SingleInstance::Role::Secondary);
    const QString link = QStringLiteral("zorvoplexa://localhost/plexa/connect?pin=123456");
    // The 23-character prefix plus 5000 characters makes 5023 bytes, over the 4096 limit named in
    // the dropped message.
    const QString overLong = QStringLiteral("zorvoplexa://localhost/") + QString(5000, QLatin1Char('x'));
    ASSERT_TRUE(second.sendToPrimary({overLong, link}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return links.size() == 1; }));
    EXPECT_EQ(links[0][0].toString(), link);
    // The over-long link came first in the list, so it is named as link 1, and only the valid link
    // reaches the primary.
    EXPECT_EQ(second.dropped(), QStringList{"link 1: 5023 bytes (at most 4096)"});

    // An empty list asks the primary to raise itself and must not arrive as a link.
    ASSERT_TRUE(second.sendToPrimary({}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return raises.size() == 1; }));
    EXPECT_EQ(links.size(), 1);

    // The primary guards itself too: an over-long line, junk and lines past the 16th are dropped;
    // of the 14 good links read the first three are passed on, the rest reported in one count.
    QByteArray raw = "L" + QByteArray(5000, 'y') + "\nhello\n";
    for (int i = 0; i < 20; ++i) {
        raw += "Lzorvoplexa://localhost/" + QByteArray::number(i) + "\n";
    }
    links.clear();
    QSignalSpy heldBack(&first, &SingleInstance::linksHeldBack);
    sendRaw(first.socketPath(), raw);
    ASSERT_TRUE(testsupport::waitUntil([&] { return heldBack.size() == 1; }));
    // This is 14 good links less the 3 that were passed on.
    EXPECT_EQ(heldBack[0][0].toInt(), 11);
    ASSERT_EQ(links.size(), 3);
    // The last link passed on is the third, which is index 2.
    EXPECT_EQ(links.last()[0].toString(), QStringLiteral("zorvoplexa://localhost/2"));

    // Releasing lets the next process win.
    first.release();
    // release removes the socket file, so the second instance's next claim wins.
    EXPECT_FALSE(QFile::exists(first.socketPath()));
    EXPECT_EQ(second.claim(), SingleInstance::Role::Primary);
}

// A second start names every link it leaves out, in what it returns and in the system log.
TEST(SingleInstanceTest, LinksOverTheLimitsAreNamedNotSilentlyDropped)
{
    testsupport::resetLoggerAndDefaults();
    // Keeps every log entry in memory so the test can check what was logged.
    auto syslogged = std::make_shared<testsupport::RecordingHandler>();
    Message::setLogHandler(syslogged);
    const QString folder = freshFolder();
    SingleInstance first(QStringLiteral("zp"), folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy links(&first, &SingleInstance::linkReceived);
    QSignalSpy heldBack(&first, &SingleInstance::linksHeldBack);
    SingleInstance second(QStringLiteral("zp"), folder);
    ASSERT_EQ(second.claim(), SingleInstance::Role::Secondary);

    // The first link holds a line feed and is refused for it. With the 20 below, the list has 21
    // links.
    QStringList many{QStringLiteral("zorvoplexa://localhost/a\n?token=SECRET")};
    for (int i = 0; i < 20; ++i) {
        many << QStringLiteral("zorvoplexa://localhost/%1").arg(i);
    }
    ASSERT_TRUE(second.sendToPrimary(many));
    // The limit counts links that pass the other checks. Links 2 to 17 are the 16 taken, so links
    // 18 to 21 are left out.
    const QStringList expected{"link 1: holds a line feed", "links 18 to 21: only the first 16 are taken"};
    EXPECT_EQ(second.dropped(), expected);
    // One log entry is written for each dropped message, and only the second one is checked by
    // text.
    ASSERT_EQ(syslogged->entries().size(), 2u);
    EXPECT_EQ(syslogged->entries()[1].message, "Link not handed to the running client: " + expected[1]);
    ASSERT_TRUE(testsupport::waitUntil([&] { return heldBack.size() == 1; }));
    // The 16 links taken, less the 3 passed on.
    EXPECT_EQ(heldBack[0][0].toInt(), 13);
    EXPECT_EQ(links.size(), 3);
    // Resets again so the recording handler is not left installed for later tests.
    testsupport::resetLoggerAndDefaults();
}

TEST(SingleInstanceTest, AStaleSocketAndAStaleLockAreReplaced)
{
    const QString folder = freshFolder();
    // A crashed client left its lock (with a PID that no longer runs) and its socket file.
    {
        // The lock's name must be "<name>.lock" inside the folder. Its text is a PID, a name and
        // this machine's host name.
        QFile lock(folder + QStringLiteral("/zp.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("999999\nzorvoplexa\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    {
        QFile socket(folder + QStringLiteral("/zp.socket"));
        // An empty regular file sits where the listening socket belongs.
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(QStringLiteral("zp"), folder);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary) << instance.error().toStdString();
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);
    SingleInstance later(QStringLiteral("zp"), folder);
    ASSERT_EQ(later.claim(), SingleInstance::Role::Secondary);
    // The raise arriving proves the socket made by claim is live.
    ASSERT_TRUE(later.sendToPrimary({}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return raises.size() == 1; }));
}

TEST(SingleInstanceTest, NoReachablePrimaryAndNoFolderAreReported)
{
    SingleInstance nowhere(QStringLiteral("zp"), freshFolder());
    // Nothing listens in a fresh folder, so sending reports failure.
    EXPECT_FALSE(nowhere.sendToPrimary({QStringLiteral("zorvoplexa://x")}, 200));
    SingleInstance unwritable(QStringLiteral("zp"), QStringLiteral("/proc/no-such-folder"));
    // A folder that cannot be created makes claim return Failed, not Primary.
    EXPECT_EQ(unwritable.claim(), SingleInstance::Role::Failed);
}
