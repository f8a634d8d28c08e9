// The login manager's locks, against a fake login manager on a private bus.
#include "platform/LogindLocks.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using platform::LogindLocks;

namespace {

// org.freedesktop.login1.Manager as far as the client uses it. Each lock handed out is the write
// end of a pipe; the fake keeps the read end, which reads end-of-file once the client closes it.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // One Inhibit call: its four arguments as received and the read end of the pipe whose write
    // end went to the caller.
    struct Lock {
        QString what, who, why, mode;
        int readEnd;
    };
    // Kept in call order. The test expects index 0 to be the idle lock and index 1 the first sleep
    // delay.
    std::vector<Lock> locks;
    // Closes each read end still held; the write ends belonged to the client.
    ~FakeLogin() override
    {
        for (const Lock& l : locks) {
            ::close(l.readEnd);
        }
    }
    // poll with a zero timeout does not block. A readable end whose read returns 0 bytes is at
    // end-of-file, so every copy of the write end is closed. A waiting byte or no event gives
    // false.
    bool closed(size_t index) const
    {
        pollfd p{locks.at(index).readEnd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) == 1 && ::read(locks.at(index).readEnd, &c, 1) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int fds[2];
        // O_CLOEXEC keeps the pipe ends out of any child process, where a copy of the write end
        // would keep the lock open.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        locks.push_back({what, who, why, mode, fds[0]});
        QDBusUnixFileDescriptor handed(fds[1]);  // duplicates the descriptor
        ::close(fds[1]);
        return handed;
    }
};

// Emits the manager's PrepareForSleep signal on the fake's connection: true announces sleep, false
// announces waking.
void sendPrepareForSleep(QDBusConnection& bus, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    bus.send(signal);
}

}  // namespace

TEST(LogindLocksTest, HoldsTheIdleLockAndReleasesTheSleepDelayAfterTheTeardown)
{
    testsupport::PrivateBus bus;
    if (!bus.start()) {
        ZP_SKIP_OR_FAIL(bus.error());
    }
    // The fake must hold its object path and the well-known name before the client starts.
    QDBusConnection service = bus.connect(QStringLiteral("fake-login"));
    FakeLogin fake;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    LogindLocks locks(bus.connect(QStringLiteral("client")));
    QStringList order;
    // The handler records the teardown and only then releases the delay lock, so order shows the
    // release waited for willSleep.
    QObject::connect(&locks, &LogindLocks::willSleep, [&] {
        order << QStringLiteral("teardown");
        locks.releaseSleepDelay();
    });
    locks.start();
    // Both locks are requested asynchronously, so start returning does not mean they are held yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return locks.hasIdleInhibitor() && locks.hasSleepDelay(); }));
    ASSERT_EQ(fake.locks.size(), 2u);
    EXPECT_EQ(fake.locks[0].what, QStringLiteral("idle"));
    EXPECT_EQ(fake.locks[0].who, QStringLiteral("Zorvo Plexa"));
    EXPECT_EQ(fake.locks[0].why, QStringLiteral("Full Throttle!"));
    EXPECT_EQ(fake.locks[0].mode, QStringLiteral("block"));
    EXPECT_EQ(fake.locks[1].what, QStringLiteral("sleep"));
    EXPECT_EQ(fake.locks[1].mode, QStringLiteral("delay"));
    EXPECT_FALSE(fake.closed(1));

    sendPrepareForSleep(service, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fake.closed(1); }));
    EXPECT_EQ(order, QStringList{QStringLiteral("teardown")});
    EXPECT_FALSE(fake.closed(0)) << "the idle lock lasts the whole run";

    // Waking takes a new delay lock.
    sendPrepareForSleep(service, false);
    // Waking should cause a third Inhibit call, hence the size of 3.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fake.locks.size() == 3u && locks.hasSleepDelay(); }));
    EXPECT_EQ(fake.locks[2].what, QStringLiteral("sleep"));
    locks.releaseAll();
    // Index 1 was closed already, so releaseAll is expected to close the idle lock and the current
    // delay lock.
    EXPECT_TRUE(testsupport::waitUntil([&] { return fake.closed(0) && fake.closed(2); }));
}

TEST(LogindLocksTest, WithoutALoginManagerOneLineAndTheClientRunsOn)
{
    testsupport::PrivateBus bus;
    if (!bus.start()) {
        ZP_SKIP_OR_FAIL(bus.error());
    }
    // Nothing owns the login manager's name on this bus, so the requests fail and unavailable
    // should become true.
    LogindLocks locks(bus.connect(QStringLiteral("lonely")));
    locks.start();
    EXPECT_TRUE(testsupport::waitUntil([&] { return locks.unavailable(); }));
    EXPECT_FALSE(locks.hasIdleInhibitor());

    // The connection was never opened, so unavailable must be true as soon as start returns,
    // without waiting.
    LogindLocks noBus(QDBusConnection(QStringLiteral("not-connected")));
    noBus.start();
    EXPECT_TRUE(noBus.unavailable());
}

#include "LogindLocksTest.moc"
