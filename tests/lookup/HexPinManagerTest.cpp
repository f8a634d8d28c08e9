/*
 * Tests HexPinManager, which fetches a hub's stand-alone info document over HTTP and reports the
 * hub's port and certificate hash, or a failure, to a HexPinConsumer. The fixture points the
 * manager at a local server through setHubInfoPortForTesting and resets the port to 0 in TearDown,
 * so later tests see the product port 80. request() runs one lookup, releases the manager and
 * demands exactly one outcome. The cases cover a good document and what gets printed, broken
 * documents, a timeout, bad addresses, nothing listening, reuse after a failure, and the shared
 * instance.
 */
#include "LookupFixture.h"

#include "lookup/HexPinManager.h"
#include "support/LookupReplies.h"

using testsupport::LocalHttpServer;

namespace {

// Records each callback as "port hash" or "failed", so a test compares a single string.
class RecordingHexPinConsumer : public HexPinConsumer {
public:
    void receivedStandAloneHubData(qint64 port, const QString& hash) override
    {
        outcomes << QStringLiteral("%1 %2").arg(port).arg(hash);
    }
    void failedToReceiveHexPinData() override { outcomes << "failed"; }
    QStringList outcomes;
};

const QString kHash = QStringLiteral("00112233445566778899aabbccddeeff00112233");

class HexPin : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        LookupFixture::SetUp();
        ASSERT_TRUE(server.listen());
        // Sends hub info requests to the local server's port; TearDown puts it back to 0.
        HexPinManager::setHubInfoPortForTesting(server.port());
        consumer = std::make_shared<RecordingHexPinConsumer>();
    }
    void TearDown() override
    {
        HexPinManager::setHubInfoPortForTesting(0);
        LookupFixture::TearDown();
    }

    // One request on `manager` to its end; returns the one outcome.
    QString request(std::shared_ptr<HexPinManager> manager, const QString& address = QStringLiteral("127.0.0.1"))
    {
        // Earlier outcomes are cleared first. After the manager is released, any second outcome
        // fails the size check; value(0) returns an empty string if nothing arrived.
        consumer->outcomes.clear();
        manager->requestHubInfo(address, consumer);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !consumer->outcomes.isEmpty(); }));
        releaseAndWait(manager);
        EXPECT_EQ(consumer->outcomes.size(), 1) << consumer->outcomes.join(" | ").toStdString();
        return consumer->outcomes.value(0);
    }
    QString request(const QString& address = QStringLiteral("127.0.0.1"))
    {
        return request(std::make_shared<HexPinManager>(), address);
    }

    LocalHttpServer server;
    std::shared_ptr<RecordingHexPinConsumer> consumer;
};

TEST_F(HexPin, HubAnswersItsPortAndHash)
{
    // The extra version element is printed once as an unknown element and does not stop parsing.
    const QByteArray document = testsupport::hubInfoDocument("<port>8443</port><version>5.1</version><hash>" + kHash.toUtf8() + "</hash>");
    server.setReply(LocalHttpServer::Reply::ok(document));
    EXPECT_EQ(request(), "8443 " + kHash);

    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/StandAloneInfo/info.xml");
    EXPECT_EQ(sent.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_EQ(printedCount("unknown element version"), 1);
    // The document is printed whole but for the hub's certificate hash.
    QString printedDocument = QString::fromUtf8(document);
    // Expected printout: the received document with the hash replaced by its masked form.
    printedDocument.replace("<hash>" + kHash + "</hash>", "<hash>" + Message::maskSecret(kHash) + "</hash>");
    EXPECT_EQ(printedCount("----------- StandAloneHubData RECEIVE --------\n" + printedDocument), 1);
}

TEST_F(HexPin, UnusableDocumentsReportFailureOnce)
{
    struct Case {
        const char* name;
        LocalHttpServer::Reply reply;
        QString outcome;
    };
    const QByteArray hash = "<hash>" + kHash.toUtf8() + "</hash>";
    // Of two port elements the later wins. A port of 0, a non-number, a port above 65535, a
    // missing port, an empty hash, broken XML, a non-hub document, an error status or a dropped
    // connection each give one "failed".
    const std::vector<Case> cases = {
        {"later port wins", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>1</port><port>9000</port>" + hash)),
         "9000 " + kHash},
        {"port 0", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>0</port>" + hash)), "failed"},
        {"port not a number", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>abc</port>" + hash)), "failed"},
        {"port out of range", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>70000</port>" + hash)), "failed"},
        {"no port element", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<sport>1</sport>" + hash)), "failed"},
        {"no hash", LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>8443</port><hash></hash>")), "failed"},
        {"not XML", LocalHttpServer::Reply::ok("<hubinfo><port>8443</port>" + hash), "failed"},
        {"not hub information", LocalHttpServer::Reply::ok("<html>port</html>"), "failed"},
        {"error page", LocalHttpServer::Reply::ok("", 404), "failed"},
        {"closed without answer", [] {
             LocalHttpServer::Reply r;
             r.mode = LocalHttpServer::Reply::Mode::CloseAtOnce;
             return r;
         }(),
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        EXPECT_EQ(request(), c.outcome);
    }
}

TEST_F(HexPin, ConnectionFailuresReportFailureOnce)
{
    // No answer within the time-out.
    LocalHttpServer::Reply silent;
    silent.mode = LocalHttpServer::Reply::Mode::NoAnswer;
    server.setReply(silent);
    auto manager = std::make_shared<HexPinManager>();
    // A 300 ms timeout against a server that never answers.
    manager->setTimeoutInterval(std::chrono::milliseconds(300));
    EXPECT_EQ(request(std::move(manager)), "failed");

    // Addresses that form no URL.
    EXPECT_EQ(request(""), "failed");
    // A path and query after the address make it unusable as a hub address.
    EXPECT_EQ(request("10.0.0.1/elsewhere?"), "failed");

    // Nothing listening.
    server.close();
    EXPECT_EQ(request(), "failed");
}

// The same manager first reports a failure and then serves a successful request; request()
// releases it only after the second.
TEST_F(HexPin, OneManagerServesARetryAfterAFailure)
{
    auto manager = std::make_shared<HexPinManager>();
    server.setReply(LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>0</port>")));
    consumer->outcomes.clear();
    manager->requestHubInfo("127.0.0.1", consumer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !consumer->outcomes.isEmpty(); }));
    EXPECT_EQ(consumer->outcomes, QStringList{"failed"});

    server.setReply(LocalHttpServer::Reply::ok(testsupport::hubInfoDocument("<port>8443</port><hash>" + kHash.toUtf8() + "</hash>")));
    EXPECT_EQ(request(std::move(manager)), "8443 " + kHash);
}

TEST_F(HexPin, ProductPortAndSharedInstance)
{
    HexPinManager::setHubInfoPortForTesting(0);
    // With the override at 0, hubInfoPort falls back to 80.
    EXPECT_EQ(HexPinManager::hubInfoPort(), 80);

    HexPinManager::destroy();
    EXPECT_EQ(HexPinManager::instance(), nullptr);
    // getInstance creates the shared instance after destroy and returns the same pointer on a
    // second call.
    const auto first = HexPinManager::getInstance();
    EXPECT_EQ(HexPinManager::getInstance(), first);
    HexPinManager::destroy();
    EXPECT_EQ(HexPinManager::instance(), nullptr);
}

}  // namespace
