/*
 * Runs the PIN lookup manager against a local TLS HTTP server whose reply each test sets. The
 * lookup helper starts one manager, waits for the consumer's first callback, drops the manager
 * through releaseAndWait and then requires exactly one callback in all. Tests then check the
 * outcome's kind, message and debug text, the exact SOAP request, and the logged lines with the
 * PIN and certificate hash masked. Cases cover parsing of replies, an unknown PIN, time-outs and
 * refused or unformable connections, server choice under auto-discovery, and a lookup with no
 * consumer.
 */
#include "LookupFixture.h"

#include "lookup/PinLookupManager.h"
#include "lookup/UserMessageTexts.h"
#include "support/LookupReplies.h"

#include <QNetworkReply>

using lookuptest::certificates;
using testsupport::KeyValues;
using testsupport::LocalHttpServer;

namespace {

// Stores each callback as a Call in arrival order; fields a callback does not supply stay empty,
// so tests can compare message and debug text for every kind.
class RecordingPinConsumer : public PinLookupConsumer {
public:
    enum class Kind { Received, Invalid, Failed };
    struct Call {
        Kind kind;
        std::shared_ptr<HUBConnectionData> hubData;
        QString message;
        QString debugMsg;
    };
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        calls.push_back({Kind::Received, std::move(hubData), {}, {}});
    }
    void invalidPINEntered() override { calls.push_back({Kind::Invalid, nullptr, {}, {}}); }
    void pinLookupFailed(const QString& message, const QString& debugMsg) override
    {
        calls.push_back({Kind::Failed, nullptr, message, debugMsg});
    }
    std::vector<Call> calls;
};

// Messages shared by many cases: transport problems give the first, replies that cannot be used
// give the second.
const QString kCannotConnect = userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS);
const QString kBadInfo = userMessageText(MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS);

// Two IPAddress pairs: the record must keep both, in reply order. IsRoomMode "True" must read as
// true.
const KeyValues kHub = {
    {"IPAddress", "10.0.0.5"},     {"IPAddress", "10.0.0.6"},    {"ServicePort", "8443"},
    {"CertificateHash", "0a1b2c"}, {"ClientHostName", "room-1"}, {"ClientVersion", "4.2.1"},
    {"IsRoomMode", "True"},
};

// Trust settings passed to the lookup; the default is no pinned key and trusted certificates only.
struct Trust {
    QString key;
    bool clientOnlyAllowsTrustedCertificates = true;
};

class PinLookup : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        LookupFixture::SetUp();
        consumer = std::make_shared<RecordingPinConsumer>();
    }

    // Serves with the given certificate and points the settings at this server, with
    // auto-discovery off.
    void serve(const testsupport::TestCertificate& certificate)
    {
        ASSERT_TRUE(server.listenTls(certificate.certificate(), certificate.privateKey()));
        settings.setUseAutoDiscovery("no");
        settings.setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
    }

    // Runs one lookup to its end: the consumer has been told and the manager let go.
    void lookup(const QString& pin, const Trust& trust = {}, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        // A new manager for each lookup; the time-out must be set before the request starts.
        auto manager = std::make_shared<PinLookupManager>();
        manager->setTimeoutInterval(timeout);
        manager->requestHUBDataWithPin(pin, settings, trust.key, trust.clientOnlyAllowsTrustedCertificates, consumer);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !consumer->calls.empty(); }));
        // The single-callback assert comes after the release, so a second callback sent while the
        // manager winds down would fail it.
        releaseAndWait(manager);
        ASSERT_EQ(consumer->calls.size(), 1u);
    }

    // Meaningful only after lookup(), which has asserted exactly one call.
    const RecordingPinConsumer::Call& outcome() const { return consumer->calls.front(); }

    LocalHttpServer server;
    UserAppSettings settings;
    std::shared_ptr<RecordingPinConsumer> consumer;
};

TEST_F(PinLookup, ResolvesToAHubRecordWithAnExactRequest)
{
    serve(certificates().trustedLeaf);
    server.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub)));
    // Holds each XML special that is escaped, plus é as two UTF-8 bytes.
    const QString pin = QString::fromUtf8("12<3&4'\xC3\xA9");
    lookup(pin);

    ASSERT_EQ(outcome().kind, RecordingPinConsumer::Kind::Received);
    const auto& record = *outcome().hubData;
    EXPECT_EQ(record.serverIPAddresses(), (QStringList{"10.0.0.5", "10.0.0.6"}));
    EXPECT_EQ(record.serverServicePort(), 8443);
    EXPECT_EQ(record.serverCertificateHash(), "0a1b2c");
    EXPECT_EQ(record.serverClientHostName(), "room-1");
    EXPECT_EQ(record.serverClientVersion(), "4.2.1");
    EXPECT_TRUE(record.serverIsRoomMode());
    EXPECT_EQ(record.pin(), pin);

    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().front();
    // The special characters are escaped and é is sent as its raw UTF-8 bytes, not as a character
    // reference.
    const QByteArray expectedBody = QByteArray(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<LookupPin xmlns=\"http://zorvo.com/plexa/ccservice/\"><Pin>12&lt;3&amp;4&apos;\xC3\xA9</Pin></LookupPin>"
        "</s:Body></s:Envelope>");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/Plexa/CCService.asmx");
    EXPECT_EQ(request.body, expectedBody);
    EXPECT_EQ(request.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expectedBody.size()));
    // Content-Length must appear once, not twice.
    EXPECT_EQ(request.headerCount("Content-Length"), 1);
    EXPECT_EQ(request.header("SOAPAction"), "http://zorvo.com/plexa/ccservice/LookupPin");

    // Both lines printed whole but for the PIN and the hub's certificate hash, which together give
    // the hub's login token.
    const QString pinText = QString::fromUtf8("12&lt;3&amp;4&apos;\xC3\xA9");
    QString sent = QString::fromUtf8(expectedBody);
    // Builds the expected log text by masking the escaped PIN in the sent body and the hash value
    // in the reply.
    sent.replace("<Pin>" + pinText + "</Pin>", "<Pin>" + Message::maskSecret(pinText) + "</Pin>");
    QString received = QString::fromUtf8(testsupport::lookupPinReply(kHub));
    received.replace("<Value>0a1b2c</Value>", "<Value>" + Message::maskSecret("0a1b2c") + "</Value>");
    // The SEND header is followed by a newline and the RECEIVE header is not.
    EXPECT_EQ(printedCount("----------- Pin Lookup SEND --------\n" + sent), 1);
    EXPECT_EQ(printedCount("----------- Pin Lookup RECEIVE --------" + received), 1);
}

TEST_F(PinLookup, ReplyOutcomes)
{
    struct Case {
        const char* name;
        LocalHttpServer::Reply reply;
        RecordingPinConsumer::Kind kind;
        QString message;
        QString debug;
    };
    // Ten bytes over the reply cap; such a reply is treated as a connection failure, not as bad
    // data.
    const QByteArray big(BaseLookupManager::kMaxReplyBytes + 10, 'x');
    // "word elsewhere" and "no response element" contain CertificateHash only as text, and still
    // fail: keys are matched as keys. Status 500 with a good body still yields a record. An empty
    // pair list means an unknown PIN, reported with no message.
    const std::vector<Case> cases = {
        {"no response element", LocalHttpServer::Reply::ok("<html>CertificateHash</html>"), RecordingPinConsumer::Kind::Failed,
         kBadInfo, "Pin info lookup failure - LookupPinResponse command not found"},
        {"no hub for the PIN", LocalHttpServer::Reply::ok(testsupport::lookupPinReply({})), RecordingPinConsumer::Kind::Invalid,
         {}, {}},
        {"not XML", LocalHttpServer::Reply::ok("<LookupPinResponse>CertificateHash"), RecordingPinConsumer::Kind::Failed, kBadInfo,
         "Pin info lookup failure - unable to construct XML document from HUB provided data payload"},
        {"pair missing, word elsewhere",
         LocalHttpServer::Reply::ok(testsupport::lookupPinReply(
             {{"IPAddress", "10.0.0.5"}, {"ServicePort", "1"}, {"ClientHostName", "CertificateHash"}, {"IsRoomMode", "x"}})),
         RecordingPinConsumer::Kind::Failed, kBadInfo,
         "Pin info lookup failure - key/value pairs missing from HUB provided XML payload: CertificateHash"},
        {"document too short", LocalHttpServer::Reply::ok("<LookupPinResponse><CertificateHash/></LookupPinResponse>"),
         RecordingPinConsumer::Kind::Failed, kBadInfo,
         "Pin info lookup failure - key/value pairs missing from HUB provided XML payload: IPAddress ServicePort "
         "CertificateHash ClientHostName IsRoomMode"},
        {"error status with a good body", LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub), 500),
         RecordingPinConsumer::Kind::Received, {}, {}},
        {"reply over the cap", LocalHttpServer::Reply::ok(big), RecordingPinConsumer::Kind::Failed, kCannotConnect,
         "Enterprise Server Connection Error"},
        // The same reply read as another encoding: what the checks of its bytes see is not what would be read.
        {"another encoding declared",
         LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub).replace("encoding=\"utf-8\"", "encoding=\"UTF-7\"")),
         RecordingPinConsumer::Kind::Failed, kBadInfo,
         "Pin info lookup failure - unable to construct XML document from HUB provided data payload"},
    };
    serve(certificates().trustedLeaf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        consumer->calls.clear();
        server.setReply(c.reply);
        // Each case reuses the same server and a cleared consumer.
        lookup("123456");
        EXPECT_EQ(outcome().kind, c.kind);
        EXPECT_EQ(outcome().message, c.message);
        // An empty expected debug makes startsWith true, so for Received and Invalid the debug
        // text goes unchecked.
        EXPECT_TRUE(outcome().debugMsg.startsWith(c.debug)) << outcome().debugMsg.toStdString();
    }
}

// An empty address is no address to connect to: the lookup fails as with unusable values.
TEST_F(PinLookup, OnlyAnEmptyAddressIsRefused)
{
    serve(certificates().trustedLeaf);
    // Drops the second IPAddress and blanks the first, so the reply carries exactly one address
    // and it is empty.
    KeyValues pairs = kHub;
    pairs.removeAt(1);
    pairs[0].second = "";
    server.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply(pairs)));
    lookup("123456");
    ASSERT_EQ(outcome().kind, RecordingPinConsumer::Kind::Failed);
    EXPECT_EQ(outcome().message, kBadInfo);
    EXPECT_EQ(outcome().debugMsg,
              "Pin info lookup failure - invalid values detected in HUB provided XML payload: an empty hub address");
}

TEST_F(PinLookup, TransportFailures)
{
    serve(certificates().trustedLeaf);
    const QString live = server.hostAndPort();

    // Silent and slow servers are cut off by the time-out.
    for (const auto mode : {LocalHttpServer::Reply::Mode::NoAnswer, LocalHttpServer::Reply::Mode::Drip}) {
        consumer->calls.clear();
        LocalHttpServer::Reply reply = LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub));
        reply.mode = mode;
        server.setReply(reply);
        lookup("123456", {}, std::chrono::milliseconds(400));
        EXPECT_EQ(outcome().kind, RecordingPinConsumer::Kind::Failed);
        EXPECT_EQ(outcome().message, kCannotConnect);
        EXPECT_EQ(outcome().debugMsg,
                  QStringLiteral("Enterprise Server Connection Error %1: The request timed out.").arg(int(QNetworkReply::TimeoutError)));
    }

    // Nothing listening.
    server.close();
    consumer->calls.clear();
    lookup("123456");
    EXPECT_EQ(outcome().message, kCannotConnect);
    EXPECT_TRUE(outcome().debugMsg.startsWith(
        QStringLiteral("Enterprise Server Connection Error %1: ").arg(int(QNetworkReply::ConnectionRefusedError))))
        << outcome().debugMsg.toStdString();

    // No URL forms from the address.
    consumer->calls.clear();
    settings.setUserSuppliedEnterpriseServeAddress("");
    lookup("123456");
    EXPECT_EQ(outcome().message, kCannotConnect);
    EXPECT_EQ(outcome().debugMsg, "Problem connecting to Web Service:\n\nhttps:///Plexa/CCService.asmx");
    Q_UNUSED(live);
}

TEST_F(PinLookup, ServerChoiceFollowsTheAutoDiscoverySetting)
{
    serve(certificates().trustedLeaf);
    server.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub)));
    // Auto-discovery on with no detected address: the request still reaches the server through the
    // user-supplied address.
    settings.setUseAutoDiscovery("Yes");
    settings.setLastDetectedAutoDiscoveryEnterpriseServerAddress("");
    lookup("1");
    EXPECT_EQ(outcome().kind, RecordingPinConsumer::Kind::Received);

    consumer->calls.clear();
    settings.setUseAutoDiscovery("yes");
    // With the user address emptied, only the detected address can lead to the server; two
    // requests in total confirm that both lookups went out.
    settings.setLastDetectedAutoDiscoveryEnterpriseServerAddress(server.hostAndPort());
    settings.setUserSuppliedEnterpriseServeAddress("");
    lookup("2");
    EXPECT_EQ(outcome().kind, RecordingPinConsumer::Kind::Received);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(PinLookup, WithoutAConsumerTheRequestStillRuns)
{
    serve(certificates().trustedLeaf);
    server.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply(kHub)));
    auto manager = std::make_shared<PinLookupManager>();
    // With a null consumer, the request is still sent; releaseAndWait then lets the manager finish
    // on its own.
    manager->requestHUBDataWithPin("42", settings, "", true, nullptr);
    releaseAndWait(manager);
    EXPECT_EQ(server.requests().size(), 1);
}

}  // namespace
