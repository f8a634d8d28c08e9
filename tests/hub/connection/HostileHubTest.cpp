// A hub that stops reading while it keeps asking for echoes and keeps sending large users lists,
// on the TLS test hub: what waits for the hub stays bounded, the connection ends through the
// delegates' streamDidEnd once the output makes no progress or passes its cap, and what the hub
// sent before the end has been handled.
#include "hub/commands/ConnectedUsersCommand.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "session/ConnectedUser.h"
#include "session/UserManager.h"
#include "support/HostileHub.h"
#include "support/HubSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace std::chrono_literals;
using testsupport::HostileHub;
using testsupport::HubFrame;

namespace {

// Reading lists of 5,000 participants takes a sanitizer build on a loaded machine many seconds.
constexpr auto kLargeListTime = 2min;

class Recorder : public ClientDataStreamDelegate {
public:
    void streamDidEnd(const QString& reason) override
    {
        ends.append(reason);
        journal.append(QStringLiteral("end"));
    }
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>&) override
    {
        updates.append(users.size());
        journal.append(QString::number(users.size()));
    }
    QStringList ends;
    QList<qsizetype> updates;
    QStringList journal;
};

class HostileHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 1, false, false, false);
        Message::registerConsumer(log);
        ASSERT_TRUE(hub.listen());
        ASSERT_TRUE(testsupport::joinTestHub(hub));
        connection = ClientDataStream::currentInstance();
        connection->registerDelegate(recorder);
    }
    void TearDown() override
    {
        hub.stopFlood();
        testsupport::leaveTestHub();
        ClientDataStream::setOutputLimits(ClientDataStream::kDefaultOutputStallTime, ClientDataStream::kDefaultOutputCapBytes);
        testsupport::resetLoggerAndDefaults();
    }

    HostileHub hub;
    std::shared_ptr<ClientDataStream> connection;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
};

struct OutputCase {
    const char* title;
    std::chrono::milliseconds stallTime;
    qint64 capBytes;
    int fillFrames;   // frames of 1 MiB the client sends once the hub has stopped reading
    int extraFrames;  // and once the hub's list has been handled
    const char* reason;
    const char* logged;
};

class HostileHubOutput : public HostileHubTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(HostileHubOutput, EndsTheConnectionWithWaitingBytesBounded)
{
    const OutputCase& c = GetParam();
    ClientDataStream::setOutputLimits(c.stallTime, c.capBytes);
    const QByteArray picture = HubFrame{0x7F000001, QByteArray(1024 * 1024, 'p')}.encoded();
    hub.floodEchoRequests(200, 10ms);
    // Pictures or a file keep the sockets full, as while presenting.
    for (int i = 0; i < c.fillFrames; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    // A list the hub sends meanwhile is read and handed on.
    hub.send(HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(3)});
    qint64 mostWaitingInLanes = 0;
    const auto sample = [&] { mostWaitingInLanes = std::max(mostWaitingInLanes, connection->getOutputDataLength()); };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sample();
        return !recorder->ends.isEmpty() || (!recorder->updates.isEmpty() && connection->coalescedEchoCount() > 100);
    }));
    for (int i = 0; i < c.extraFrames; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sample();
        return !recorder->ends.isEmpty();
    }));
    EXPECT_EQ(recorder->ends, QStringList{QString::fromLatin1(c.reason)});
    EXPECT_TRUE(log->contains(QString::fromLatin1(c.logged))) << log->lines().join('\n').toStdString();
    // Echoes were asked for by the hundred; their answers never piled up.
    EXPECT_GT(connection->coalescedEchoCount(), 100);
    EXPECT_LE(mostWaitingInLanes, qint64(c.fillFrames + c.extraFrames) * picture.size() + 2 * 33);
    EXPECT_EQ(recorder->updates, QList<qsizetype>{3});
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileHubOutput,
    ::testing::Values(
        OutputCase{"NoProgressForTheStallTime", 600ms, ClientDataStream::kDefaultOutputCapBytes, 32, 0,
                   "CDS output; the hub took nothing for too long", "[Error] ClientDataStream: Output to the hub stalled: "},
        OutputCase{"OverTheCap", 60s, 16 * 1024 * 1024, 12, 16, "CDS output; over its limit while the hub was not reading",
                   "[Error] ClientDataStream: Output to the hub over its limit: "}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.title); });

// 5,000 participants resent as they are: the list is cut to 1,000 once, reported once, and a
// resent list that did not change is not handed on at all.
TEST_F(HostileHubTest, LargeListIsCutAndReportedOnceAndAResentListCostsNothing)
{
    const QByteArray list = HostileHub::usersList(5000);
    for (int i = 0; i < 5; ++i) {
        hub.send(HubFrame{HostileHub::kConnectedUsers, list});
    }
    hub.send(HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(5000, {}, 1)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->updates.size() == 2; }, kLargeListTime))
        << "handed on: " << recorder->journal.join(' ').toStdString();
    EXPECT_EQ(recorder->updates, (QList<qsizetype>{1001, 1001}));
    EXPECT_EQ(log->lines().filter(QStringLiteral("participants over the limit")),
              QStringList{QStringLiteral("[Warn] ConnectedUsersCommand: 3999 participants over the limit of 1000 left out")});
    const auto users = UserManager::getInstance()->connectedUsers();
    EXPECT_EQ(users.front()->uniqueId(), HostileHub::kOwnID);
    EXPECT_EQ(users.back()->username(), QStringLiteral("Participant 999 v1"));
}

// A list large enough to be read on a worker keeps its place: the frames behind it, and the end
// of the connection, come after it.
TEST_F(HostileHubTest, LargeListKeepsItsPlaceAmongTheFramesAndBeforeTheEnd)
{
    const QByteArray large = HostileHub::usersList(5000);
    ASSERT_GE(large.size(), ConnectedUsersCommand::kReadAwayBytes);
    hub.send({HubFrame{HostileHub::kConnectedUsers, large}, HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(3)}});
    hub.closeClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->ends.isEmpty(); }, kLargeListTime))
        << "handed on: " << recorder->journal.join(' ').toStdString();
    EXPECT_EQ(recorder->journal, (QStringList{"1001", "3", "end"}));
}

// An output given up while reading is held (a list still being read elsewhere): the end waits for
// the hold and for the frames that arrived meanwhile.
TEST_F(HostileHubTest, GivingUpTheOutputWaitsForAListStillBeingRead)
{
    const std::function<bool()> release = connection->streamDelegate()->holdReading();
    const HubFrame list{HostileHub::kConnectedUsers, HostileHub::usersList(3)};
    hub.send(list);
    // The list has reached the client before the output is given up.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return connection->streamDelegate()->inputStream()->bytesAvailable() >= list.encoded().size(); }));
    ClientDataStream::setOutputLimits(ClientDataStream::kDefaultOutputStallTime, 1);
    const QByteArray picture = HubFrame{0x7F000001, QByteArray(1024 * 1024, 'p')}.encoded();
    for (int i = 0; i < 4; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->contains(QStringLiteral("Output to the hub over its limit: ")); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder->journal.isEmpty()) << recorder->journal.join(' ').toStdString();
    EXPECT_TRUE(release());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->ends.isEmpty(); }));
    EXPECT_EQ(recorder->journal, (QStringList{"3", "end"}));
}

}  // namespace
