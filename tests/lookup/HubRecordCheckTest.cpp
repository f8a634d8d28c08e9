// The three readers of a hub description (the PIN lookup, the scheduled-meeting lookup and the
// stand-alone broadcast reply) refuse a record that no connection can be opened from: a service
// port outside 1 to 65535 (0, empty, text, negative, too large) or an empty address. The lookups
// answer through the TLS lookup server on loopback, the broadcast between two network namespaces.
#include "StandAloneFixture.h"

#include "lookup/MeetingIDLookupManager.h"
#include "lookup/PinLookupManager.h"
#include "support/LookupReplies.h"

using lookuptest::certificates;
using lookuptest::kPin;
using testsupport::KeyValues;
using testsupport::LocalHttpServer;

namespace {

const QString kMeetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33a1");

// What one reader made of a reply: the record it handed on, or the failure it reported.
struct Outcome {
    bool accepted = false;
    QString debugMsg;
};

class PinConsumer : public PinLookupConsumer {
public:
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData>) override { done = Outcome{true, {}}; }
    void invalidPINEntered() override { done = Outcome{false, QStringLiteral("invalid PIN")}; }
    void pinLookupFailed(const QString&, const QString& debugMsg) override { done = Outcome{false, debugMsg}; }
    std::optional<Outcome> done;
};

class MeetingConsumer : public MeetingIDLookupPollConsumer {
public:
    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData>) override { done = Outcome{true, {}}; }
    void scheduledMeetingLookupFailed(const QString&, const QString& debugMsg) override { done = Outcome{false, debugMsg}; }
    std::optional<Outcome> done;
};

class HubRecordCheck : public lookuptest::StandAloneFixture {
protected:
    HubRecordCheck() : StandAloneFixture(QByteArray()) {}
    void SetUp() override
    {
        StandAloneFixture::SetUp();
        ASSERT_TRUE(server.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
        settings = std::make_shared<UserAppSettings>();
        settings->setUseAutoDiscovery("no");
        settings->setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
        // Each reply is sent by the test, with the pairs of its case.
        hub.setAnswering(false);
        broadcastConsumer = std::make_shared<PinConsumer>();
        socket->setConsumer(broadcastConsumer);
        ASSERT_TRUE(setUpClient());
    }

    Outcome pinLookup(const KeyValues& pairs)
    {
        server.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply(pairs)));
        auto consumer = std::make_shared<PinConsumer>();
        auto manager = std::make_shared<PinLookupManager>();
        manager->requestHUBDataWithPin(kPin, *settings, QString(), true, consumer);
        EXPECT_TRUE(testsupport::waitUntil([&] { return consumer->done.has_value(); }));
        releaseAndWait(manager);
        return consumer->done.value_or(Outcome{false, QStringLiteral("no answer")});
    }

    Outcome meetingLookup(const KeyValues& pairs)
    {
        server.setReply(LocalHttpServer::Reply::ok(testsupport::meetingInformationReply(kMeetingID, pairs)));
        auto consumer = std::make_shared<MeetingConsumer>();
        auto poll = std::make_shared<MeetingIDLookupPollManager>();
        poll->setClientOnlyAllowsTrustedCertificates(true);
        poll->setConsumer(consumer);
        poll->setUrl(QUrl(QStringLiteral("zorvoplexa://localhost/plexa/connect?meetingId=") + kMeetingID));
        poll->setUserAppSettings(settings);
        poll->setStopped(false);
        poll->performLookup();
        EXPECT_TRUE(testsupport::waitUntil([&] { return consumer->done.has_value(); }));
        poll->stopRequestforHUBData();
        return consumer->done.value_or(Outcome{false, QStringLiteral("no answer")});
    }

    // One request, answered by one reply carrying the pairs; a refused reply leaves the request
    // waiting (the lobby's timer ends it), so the refusal is read from the log.
    Outcome broadcastReply(const KeyValues& pairs)
    {
        const QString refused = QStringLiteral("A hub's discovery reply holds no usable hub data");
        const auto refusals = [&] { return log->lines().filter(refused).size(); };
        const int refusedBefore = refusals();
        const int requestsBefore = hub.requestsRecognised();
        broadcastConsumer->done.reset();
        socket->sendDiscoveryPacket(kPin);
        EXPECT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == requestsBefore + 1; }));
        hub.sendRaw(hub.makeReply(testsupport::pinLookupCompleteDocument(pairs)), QHostAddress("10.77.0.1"));
        EXPECT_TRUE(testsupport::waitUntil([&] { return broadcastConsumer->done || refusals() > refusedBefore; }));
        socket->requestEnded();
        if (broadcastConsumer->done) {
            return *broadcastConsumer->done;
        }
        const QStringList lines = log->lines().filter(refused);
        return Outcome{false, lines.isEmpty() ? QString() : lines.last()};
    }

    LocalHttpServer server;
    std::shared_ptr<UserAppSettings> settings;
    std::shared_ptr<PinConsumer> broadcastConsumer;
};

TEST_F(HubRecordCheck, EveryReaderRefusesAPortOrAddressNoConnectionCanUse)
{
    struct Case {
        const char* name;
        QString address;
        QString port;
        QString problem;  // "" for a record that is handed on
    };
    const std::vector<Case> cases = {
        {"port 8443", "10.0.0.5", "8443", ""},
        {"port 1", "10.0.0.5", "1", ""},
        {"port 65535", "10.0.0.5", "65535", ""},
        {"port 0", "10.0.0.5", "0", "hub service port 0 outside 1 to 65535"},
        {"port empty", "10.0.0.5", "", "hub service port 0 outside 1 to 65535"},
        {"port text", "10.0.0.5", "https", "hub service port 0 outside 1 to 65535"},
        {"port -1", "10.0.0.5", "-1", "hub service port -1 outside 1 to 65535"},
        {"port 65536", "10.0.0.5", "65536", "hub service port 65536 outside 1 to 65535"},
        {"port 70000", "10.0.0.5", "70000", "hub service port 70000 outside 1 to 65535"},
        {"address empty", "", "8443", "an empty hub address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyValues pairs = {{"IPAddress", c.address},      {"ServicePort", c.port},   {"CertificateHash", "0a1b2c"},
                                 {"ClientHostName", "room-1"}, {"ClientVersion", "4.2.1"}, {"IsRoomMode", "False"}};
        const std::vector<std::pair<const char*, Outcome>> outcomes = {
            {"PIN lookup", pinLookup(pairs)},
            {"meeting lookup", meetingLookup(pairs)},
            {"broadcast reply", broadcastReply(pairs)},
        };
        for (const auto& [reader, outcome] : outcomes) {
            SCOPED_TRACE(reader);
            EXPECT_EQ(outcome.accepted, c.problem.isEmpty()) << outcome.debugMsg.toStdString();
            if (!c.problem.isEmpty()) {
                EXPECT_TRUE(outcome.debugMsg.endsWith(QStringLiteral(": ") + c.problem)) << outcome.debugMsg.toStdString();
            }
        }
    }
}

}  // namespace
