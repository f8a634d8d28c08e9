// The real client's end while the hub's largest payload is still being read: a users list of a
// whole frame's size (64 MiB), which the client reads on its reading thread while the window goes
// on. Quit and a stop signal end the run as ever: status 0, the log marked clean, the working
// folder gone. The read finishes before the application object and the command it reads for go:
// one that went on past them would use the freed command, and the sanitizers stop such an exit.
#include "hub/connection/CDSDelegate.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>

#include <csignal>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kConnectedUsers = 0x20000001;

// A users list of exactly `size` bytes: guests of a few elements each, the last one's name
// filling what is left.
QByteArray usersListOfSize(qsizetype size)
{
    const QByteArray tail = "</Users></QNCConnectedUsers>";
    const QByteArray lastOpen = "<ConnectedUser><username>";
    const QByteArray lastClose = "</username></ConnectedUser>";
    QByteArray list;
    list.reserve(size);
    list += "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>";
    for (int i = 0;; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(7, '0');
        const QByteArray user = "<ConnectedUser><uniqueId>00000000-0000-0000-0000-00000" + n +
                                "</uniqueId><username>Guest " + n +
                                "</username><Role><Name>guest</Name><Id>0</Id><Features>ReceiveFiles</Features></Role>"
                                "</ConnectedUser>";
        if (list.size() + 2 * user.size() + tail.size() > size) {
            break;
        }
        list += user;
    }
    const qsizetype fill = size - list.size() - lastOpen.size() - lastClose.size() - tail.size();
    list += lastOpen + QByteArray(fill, 'x') + lastClose + tail;
    return list;
}

struct EndingCase {
    const char* name;
    int signal;  // sent from outside; 0: Quit from the keyboard
};

class EndingWhileReading : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingWhileReading, TheRunEndsCleanly)
{
    ZP_REQUIRE_NETWORK_NAMESPACES();
    RunningClient::Options options;
    options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
    RunningClient client(options);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    // A link leaves the meeting before there is one: its teardown uses the sharing queue, so the
    // named queues are in use before the first hub command is made, and at exit the commands' table
    // goes before them (as after a return from the lobby).
    ASSERT_TRUE(client.openLink(QStringLiteral("zorvoplexa://localhost/plexa/disconnect")))
        << client.error().toStdString();
    const QString leaving = QStringLiteral("AppDelegate.disconnectAndCloseWindows()");
    ASSERT_TRUE(waitUntil([&] { return client.logText().contains(leaving); }, 30s)) << client.diagnostics().toStdString();
    ASSERT_TRUE(client.join()) << client.error().toStdString();
    const QDir runs(client.home() + QStringLiteral("/.cache/Zorvo/Plexa/working"));
    ASSERT_EQ(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return client.logText().startsWith(QStringLiteral("false\n")); }, 30s));

    // The reading thread logs the list's arrival as it starts reading it.
    const QString arrival = QStringLiteral("[Stream Event]{Incoming} kQNC_CONNECTED_USERS");
    const qsizetype before = client.logText().count(arrival);
    {
        const QByteArray list = usersListOfSize(CDSDelegate::kMaxPayloadLength);
        ASSERT_EQ(list.size(), CDSDelegate::kMaxPayloadLength);
        client.hub().send(HubFrame{kConnectedUsers, list});
    }
    ASSERT_TRUE(waitUntil([&] { return client.logText().count(arrival) > before; }, 120s))
        << client.diagnostics().toStdString();

    if (GetParam().signal != 0) {
        ::kill(pid_t(client.process().processId()), GetParam().signal);
    } else {
        ASSERT_TRUE(client.key(QStringLiteral("ctrl+q")));
    }
    ASSERT_TRUE(client.process().waitForFinished(120000)) << client.diagnostics().toStdString();
    EXPECT_EQ(client.process().exitStatus(), QProcess::NormalExit) << client.diagnostics().toStdString();
    EXPECT_EQ(client.process().exitCode(), 0) << client.diagnostics().toStdString();
    EXPECT_TRUE(client.logText().startsWith(QStringLiteral("true\n"))) << client.logText().left(40).toStdString();
    if (GetParam().signal != 0) {
        EXPECT_TRUE(client.logText().contains(QStringLiteral("Signal %1 received: quitting").arg(GetParam().signal)));
    }
    EXPECT_TRUE(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingWhileReading,
                         ::testing::Values(EndingCase{"quit", 0}, EndingCase{"sigterm", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
