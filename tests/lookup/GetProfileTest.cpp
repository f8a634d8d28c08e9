/*
 * Tests the profile request against a local TLS server. A RecordingProfileConsumer collects each
 * success or failure that a getProfile manager reports, and request() drives one lookup until
 * exactly one callback has arrived. The tests check the configuration filled from a full reply and
 * the SOAP POST that was sent. They also check that unusable replies still yield a default
 * configuration, and that TLS or URL failures raise an alert, log to syslog and reach the consumer
 * once. Through configurationFromReply alone, they check how item texts convert to booleans and
 * numbers.
 */
#include "LookupFixture.h"

#include "lookup/GetProfile.h"
#include "support/LookupReplies.h"

#include <QHostInfo>
#include <QNetworkReply>

using lookuptest::certificates;
using testsupport::KeyValues;
using testsupport::LocalHttpServer;

namespace {

// Records every callback, so a test can check both which path was taken and that only one call
// arrived.
class RecordingProfileConsumer : public GetProfileDelegate {
public:
    void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration) override
    {
        received.push_back(std::move(configuration));
    }
    void getProfileFailed(const QString& message, const QString& debugMsg) override
    {
        failures.push_back({message, debugMsg});
    }
    // Total callbacks of either kind; request() waits for this to pass zero and then requires it
    // to be exactly one.
    std::size_t calls() const { return received.size() + failures.size(); }
    std::vector<std::shared_ptr<ServerConfiguration>> received;
    std::vector<std::pair<QString, QString>> failures;
};

// Boolean values come in differing forms ("true", "True", "TRUE", "1", "+1", "01") to show that
// each counts as true, next to number and text fields that expectFullProfile reads back.
const KeyValues kFullProfile = {
    {"AllowFileTransfer", "true"},
    {"AllowLocalHostConnections", "True"},
    {"AllowReceiveFile", "1"},
    {"AllowRemoteView", "TRUE"},
    {"AllowSendFile", "+1"},
    {"AudioVideoStreamingSupport", "01"},
    {"DisplayPinSize", "6"},
    {"EmailServer", "mail.example.test"},
    {"FileBlockedExtensions", "exe, bat"},
    {"FileMaxSize", "1048576"},
    {"FullScreenRoomMode", "true"},
    {"FullScreenRoomModeBackgroundColor", "#000000"},
    {"FullScreenRoomModeBackgroundURL", "https://example.test/bg.png"},
    {"FullScreenRoomModeInstructions", "Type the PIN"},
    {"FullScreenRoomModePinColor", "#ff0000"},
    {"FullScreenRoomModeShowPin", "true"},
    {"FullScreenRoomModeTextColor", "#ffffff"},
    {"FullScreenRoomModeTextFont", "Sans"},
    {"HubLockKeyboard", "true"},
    {"HubShowClock", "true"},
    {"MinimizeOnStartup", "true"},
    {"PluginCertificateHash_ZorvoCodeSigning", "abcdef"},
    {"SendErrorEmailAddress", "it@example.test"},
    {"ServiceListenPort", "8443"},
    {"TileCompression", "50"},
    {"TileSize", "256"},
    {"VerifyPluginCertificateHash", "true"},
};

// Used both for an OK reply and for a status-500 reply that carries the same items.
void expectFullProfile(const ServerConfiguration& c)
{
    EXPECT_TRUE(c.allowFileTransfer && c.allowLocalHostConnections && c.allowReceiveFile && c.allowRemoteView
                && c.allowSendFile && c.audioVideoStreamingSupport && c.fullScreenRoomMode && c.fullScreenRoomModeShowPin
                && c.hubLockKeyboard && c.hubShowClock && c.minimizeOnStartup && c.verifyPluginCertificateHash);
    EXPECT_EQ(c.displayPinSize, 6);
    EXPECT_EQ(c.emailServer, "mail.example.test");
    EXPECT_EQ(c.fileBlockedExtensions, "exe, bat");
    EXPECT_EQ(c.fileMaxSize, 1048576);
    EXPECT_EQ(c.fullScreenRoomModeBackgroundColor, "#000000");
    EXPECT_EQ(c.fullScreenRoomModeBackgroundURL, "https://example.test/bg.png");
    EXPECT_EQ(c.fullScreenRoomModeInstructions, "Type the PIN");
    EXPECT_EQ(c.fullScreenRoomModePinColor, "#ff0000");
    EXPECT_EQ(c.fullScreenRoomModeTextColor, "#ffffff");
    EXPECT_EQ(c.fullScreenRoomModeTextFont, "Sans");
    EXPECT_EQ(c.pluginCertificateHash_ZorvoCodeSigning, "abcdef");
    EXPECT_EQ(c.sendErrorEmailAddress, "it@example.test");
    EXPECT_EQ(c.serviceListenPort, 8443);
    EXPECT_EQ(c.tileCompression, 50);
    EXPECT_EQ(c.tileSize, 256);
}

// allowFileTransfer is compared with a freshly built configuration; the other fields are compared
// with zero or empty. A tileSize of 0 here is the value when no TileSize item is read, unlike the
// 128 that Conversions gets for an unusable TileSize item.
bool isDefault(const ServerConfiguration& c)
{
    ServerConfiguration d;
    return c.allowFileTransfer == d.allowFileTransfer && c.tileSize == 0 && c.tileCompression == 0 && c.emailServer.isEmpty()
        && c.fileMaxSize == 0 && !c.verifyPluginCertificateHash && c.pluginCertificateHash_ZorvoCodeSigning.isEmpty();
}

class ProfileLookup : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        LookupFixture::SetUp();
        consumer = std::make_shared<RecordingProfileConsumer>();
    }

    // A new manager for each lookup. After the first callback the manager is released through
    // releaseAndWait, and only then is the count asserted, so a second callback arriving during
    // release still fails the test.
    void request(const QString& address)
    {
        auto manager = std::make_shared<getProfile>();
        manager->requestProfile(address, consumer);
        ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
        releaseAndWait(manager);
        ASSERT_EQ(consumer->calls(), 1u);
    }

    // Each test starts it with TLS and the certificate it needs.
    LocalHttpServer server;
    std::shared_ptr<RecordingProfileConsumer> consumer;
};

TEST_F(ProfileLookup, FillsTheServerConfiguration)
{
    ASSERT_TRUE(server.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
    server.setReply(LocalHttpServer::Reply::ok(testsupport::profileReply(kFullProfile)));
    request(server.hostAndPort());
    ASSERT_EQ(consumer->received.size(), 1u);
    expectFullProfile(*consumer->received[0]);

    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().front();
    // The expected envelope embeds the local host name, HTML-escaped, as fqdn; Content-Length is
    // checked against this exact body.
    const QByteArray expectedBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<GetProfile xmlns=\"http://zorvo.com/plexa/ccservice/\"><fqdn>"
        + QHostInfo::localHostName().toHtmlEscaped().toUtf8() + "</fqdn></GetProfile></s:Body></s:Envelope>";
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/Plexa/CCService.asmx");
    EXPECT_EQ(sent.body, expectedBody);
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(expectedBody.size()));
    EXPECT_EQ(sent.header("SOAPAction"), "http://zorvo.com/plexa/ccservice/GetProfile");
    // A successful lookup raises no alert.
    EXPECT_TRUE(alerts->entries().empty());
}

TEST_F(ProfileLookup, UnusableRepliesGiveTheDefaults)
{
    ASSERT_TRUE(server.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
    // Three replies without usable items: a SOAP fault with status 500, an empty body, and broken
    // XML that still holds the text "CertificateHash". Each reaches profileConfigReceived, not
    // getProfileFailed.
    const std::vector<std::pair<const char*, LocalHttpServer::Reply>> replies = {
        {"SOAP fault", LocalHttpServer::Reply::ok(testsupport::soapResult("GetProfile", "<Fault>no profile</Fault>"), 500)},
        {"empty body", LocalHttpServer::Reply::ok("")},
        {"not XML", LocalHttpServer::Reply::ok("<a>CertificateHash")},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        // A fresh consumer for each case, so received[0] belongs to this case.
        consumer = std::make_shared<RecordingProfileConsumer>();
        server.setReply(reply);
        request(server.hostAndPort());
        ASSERT_EQ(consumer->received.size(), 1u);
        EXPECT_TRUE(isDefault(*consumer->received[0]));
    }
    // An error status whose body holds items still fills the configuration.
    consumer = std::make_shared<RecordingProfileConsumer>();
    // The status is 500, but the body is the full profile, so expectFullProfile must pass.
    server.setReply(LocalHttpServer::Reply::ok(testsupport::profileReply(kFullProfile), 500));
    request(server.hostAndPort());
    ASSERT_EQ(consumer->received.size(), 1u);
    expectFullProfile(*consumer->received[0]);
    EXPECT_TRUE(alerts->entries().empty());
}

TEST_F(ProfileLookup, ConnectionFailuresAlertAndTellTheConsumer)
{
    const QString problem = QStringLiteral("Problem connecting to Web Service");

    // The profile request is not pinned and never relaxed: an untrusted chain fails.
    ASSERT_TRUE(server.listenTls(certificates().selfSigned.certificate(), certificates().selfSigned.privateKey()));
    server.setReply(LocalHttpServer::Reply::ok(testsupport::profileReply(kFullProfile)));
    request(server.hostAndPort());
    ASSERT_EQ(consumer->failures.size(), 1u);
    EXPECT_EQ(consumer->failures[0].first, problem);
    const QString details = consumer->failures[0].second;
    // The debug text has the form "Error <QNetworkReply code>: ...\n<URL>"; here the code is
    // SslHandshakeFailedError, and the server logs no request because the handshake never
    // completed.
    EXPECT_TRUE(details.startsWith(QStringLiteral("Error %1: ").arg(int(QNetworkReply::SslHandshakeFailedError))))
        << details.toStdString();
    EXPECT_TRUE(details.endsWith("\nhttps://" + server.hostAndPort() + "/Plexa/CCService.asmx")) << details.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(alerts->entries().size(), 1u);
    EXPECT_EQ(alerts->entries()[0].message, problem);
    EXPECT_EQ(alerts->entries()[0].details, details);
    ASSERT_EQ(syslogged->entries().size(), 1u);
    EXPECT_EQ(syslogged->entries()[0].message, problem);
    // An untrusted chain does not print the unpinned-server notice.
    EXPECT_EQ(printedCount("ENTERPRISE SERVER NOT PINNED"), 0);

    // An address that forms no URL.
    consumer = std::make_shared<RecordingProfileConsumer>();
    request("");
    ASSERT_EQ(consumer->failures.size(), 1u);
    EXPECT_EQ(consumer->failures[0].second, "https:///Plexa/CCService.asmx");
    EXPECT_EQ(alerts->entries().size(), 2u);
}

// The reply reader on its own: value conversions and item rules.
TEST(ProfileReply, Conversions)
{
    // Builds a reply from the items, or wraps raw XML as a GetProfile SOAP result when raw is
    // given. Returns the parsed configuration together with the manager's
    // screenCaptureCompressionDefault read after parsing.
    const auto configure = [](const KeyValues& items, const QByteArray& raw = {}) {
        getProfile profile;
        QByteArray reply = testsupport::profileReply(items);
        if (!raw.isEmpty()) {
            reply = testsupport::soapResult("GetProfile", raw);
        }
        auto configuration = profile.configurationFromReply(reply);
        return std::make_pair(configuration, profile.screenCaptureCompressionDefault());
    };
    // "true" in any case and texts that parse to the integer 1 count as true; "yes", "2" and empty
    // count as false.
    const std::vector<std::pair<QString, bool>> booleans = {
        {"true", true}, {"TRUE", true}, {"True", true}, {"1", true},   {"+1", true}, {"01", true},
        {"false", false}, {"yes", false}, {"0", false}, {"2", false}, {"", false},
    };
    for (const auto& [text, expected] : booleans) {
        // Each case carries a key containing "CertificateHash", because a reply without that text
        // is not read at all.
        EXPECT_EQ(configure({{"AllowFileTransfer", text}, {"PluginCertificateHash_ZorvoCodeSigning", ""}}).first->allowFileTransfer,
                  expected)
            << text.toStdString();
    }
    // A positive integer is kept; zero, negative, non-integer or empty text gives 128.
    const std::vector<std::pair<QString, qint64>> tileSizes = {{"256", 256}, {"0", 128}, {"-5", 128}, {"abc", 128}, {"12.5", 128}, {"", 128}};
    for (const auto& [text, expected] : tileSizes) {
        EXPECT_EQ(configure({{"TileSize", text}, {"CertificateHash", ""}}).first->tileSize, expected) << text.toStdString();
    }
    // Zero or non-numeric compression gives 80, and screenCaptureCompressionDefault follows the
    // same value (50 for "50").
    const std::vector<std::pair<QString, qint64>> compressions = {{"50", 50}, {"0", 80}, {"x", 80}};
    for (const auto& [text, expected] : compressions) {
        const auto [configuration, compressionDefault] = configure({{"TileCompression", text}, {"CertificateHash", ""}});
        EXPECT_EQ(configuration->tileCompression, expected) << text.toStdString();
        EXPECT_EQ(compressionDefault, expected) << text.toStdString();
    }
    // A fraction, text or a value beyond the integer range leaves displayPinSize at 0.
    for (const QString& text : {QStringLiteral("12.5"), QStringLiteral("x"), QStringLiteral("99999999999999999999")}) {
        EXPECT_EQ(configure({{"DisplayPinSize", text}, {"CertificateHash", ""}}).first->displayPinSize, 0) << text.toStdString();
    }
    // Keys match exactly; a later item wins; absent items keep the created values.
    const auto [c, d] = configure({{"tilesize", "64"}, {"EmailServer", "a"}, {"EmailServer", "b"}, {"CertificateHash", ""}});
    // "tilesize" does not match "TileSize", so the created value 0 stays.
    EXPECT_EQ(c->tileSize, 0);
    EXPECT_EQ(c->tileCompression, 0);
    // With no TileCompression item, the field stays 0 while screenCaptureCompressionDefault still
    // reports 80.
    EXPECT_EQ(d, 80);
    EXPECT_EQ(c->emailServer, "b");
    // Without the text "CertificateHash" anywhere the reply is not read at all.
    EXPECT_EQ(configure({{"TileSize", "64"}}).first->tileSize, 0);
    // Items without a Key, or without a Value.
    const auto [raw, rawDefault] =
        configure({}, "<Item><Value>x</Value></Item><Item><Key>TileSize</Key></Item><Item><Key>CertificateHash</Key></Item>");
    // The Key-only TileSize item counts as an empty value and gives 128; the Value-only item is
    // ignored.
    EXPECT_EQ(raw->tileSize, 128);
    Q_UNUSED(rawDefault);
}

}  // namespace
