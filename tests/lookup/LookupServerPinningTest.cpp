/*
 * Tests how PinLookupManager decides whether to send a PIN lookup to the server. It first compares
 * an optional pinned public key against the server's certificate, then judges the chain as the
 * trust setting says. Each case runs one real lookup against a LocalHttpServer holding a chosen
 * test certificate. OutcomeConsumer records the single callback. Alerts, system-log lines, printed
 * lines and the server's own counts show whether any of the request reached it. ConfiguredKeyForms
 * calls the key normalising and matching directly, with no network.
 */
#include "LookupFixture.h"

#include "lookup/PinLookupManager.h"
#include "lookup/UserMessageTexts.h"
#include "platform/UserDefaults.h"
#include "support/LookupReplies.h"

using lookuptest::certificates;
using testsupport::LocalHttpServer;
using testsupport::TestCertificate;

namespace {

// The mismatch text for alerts and the system log ends in two newlines. The consumer's debug text
// for the same case has none. The validated line is the debug line written once a server's key has
// passed.
const QString kNotPinned = QStringLiteral("ENTERPRISE SERVER NOT PINNED");
const QString kMismatch = QStringLiteral("Enterprise Server Public Key Mismatch\n\n");
const QString kValidatedLine = QStringLiteral("[Debug] PinLookupManager: Enterprise Server Validated / macOS");

// Records only what the pinning decides: found, or the failure's debug text.
class OutcomeConsumer : public PinLookupConsumer {
public:
    // Each callback appends exactly one outcome, which lets lookup() check that a lookup ended in
    // a single callback.
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData>) override { outcomes << "found"; }
    void invalidPINEntered() override { outcomes << "invalid"; }
    void pinLookupFailed(const QString& message, const QString& debugMsg) override
    {
        messages << message;
        outcomes << debugMsg;
    }
    QStringList outcomes;
    QStringList messages;
};

// Lower-case hex with no separators, the plainest key form.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// "256 bytes : AB CD ..." as older clients showed a key.
QString spacedUpperPairs(const QByteArray& bytes)
{
    // toHex(' ') puts a blank between bytes, so 0xAB 0xCD gives "256 bytes : AB CD". The label is
    // fixed and does not come from the input's length.
    return QStringLiteral("256 bytes : ") + QString::fromLatin1(bytes.toHex(' ').toUpper());
}

class LookupServerPinning : public lookuptest::LookupFixture {
protected:
    // One PIN lookup against a server with `certificate`; returns the consumer's one outcome.
    QString lookup(const TestCertificate& certificate, const QString& key, bool clientOnlyAllowsTrustedCertificates,
                   const LocalHttpServer::Reply& reply = LocalHttpServer::Reply::ok(testsupport::lookupPinReply(
                       {{"IPAddress", "10.0.0.5"}, {"ServicePort", "8443"}, {"CertificateHash", "ab"},
                        {"ClientHostName", "room"}, {"IsRoomMode", "False"}})))
    {
        server = std::make_unique<LocalHttpServer>();
        EXPECT_TRUE(server->listenTls(certificate.certificate(), certificate.privateKey()));
        server->setReply(reply);
        UserAppSettings settings;
        settings.setUseAutoDiscovery("no");
        settings.setUserSuppliedEnterpriseServeAddress(server->hostAndPort());
        consumer = std::make_shared<OutcomeConsumer>();
        auto manager = std::make_shared<PinLookupManager>();
        manager->requestHUBDataWithPin("123456", settings, key, clientOnlyAllowsTrustedCertificates, consumer);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !consumer->outcomes.isEmpty(); }));
        releaseAndWait(manager);
        EXPECT_EQ(consumer->outcomes.size(), 1) << consumer->outcomes.join(" | ").toStdString();
        return consumer->outcomes.value(0);
    }

    // These are kept as members so tests can read the server's requests and the consumer's
    // messages after lookup() returns.
    std::unique_ptr<LocalHttpServer> server;
    std::shared_ptr<OutcomeConsumer> consumer;
};

TEST_F(LookupServerPinning, NotPinned)
{
    const auto& certs = certificates();
    struct Case {
        const char* name;
        const TestCertificate& certificate;
        bool trusted;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"relaxed trust accepts a self-signed server", certs.selfSigned, false, true},
        {"strict trust refuses a self-signed server", certs.selfSigned, true, false},
        {"strict trust accepts a server its CAs vouch for", certs.trustedLeaf, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printed = std::make_shared<testsupport::RecordingHandler>();
        Message::setPrintHandler(printed);
        const QString outcome = lookup(c.certificate, "", c.trusted);
        if (c.accepted) {
            EXPECT_EQ(outcome, "found");
            EXPECT_EQ(server->requests().size(), 1);
        } else {
            // Refusal comes before any HTTP request is recorded. The user gets the cannot-connect
            // text and, unlike a key mismatch, no alert.
            EXPECT_TRUE(outcome.startsWith("Enterprise Server Connection Error ")) << outcome.toStdString();
            EXPECT_EQ(consumer->messages.value(0), userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS));
            EXPECT_TRUE(server->requests().isEmpty());
        }
        EXPECT_EQ(printedCount(kNotPinned), 1);
        EXPECT_TRUE(alerts->entries().empty());
    }
}

TEST_F(LookupServerPinning, ConfiguredKeyForms)
{
    const auto& certs = certificates();
    const TestCertificate& self = certs.selfSigned;
    const QByteArray modulus = self.rsaModulus();
    // The 256-byte length is checked because spacedUpperPairs always writes the "256 bytes" label.
    ASSERT_EQ(modulus.size(), 256);
    const QString modulusHex = hex(modulus);
    struct Case {
        const char* name;
        QString key;
        bool accepted;
    };
    // Accepted forms are the modulus in hex in either case, or with one leading zero byte. Also
    // accepted are a size label ending in one colon before the hex, blanks between byte pairs, and
    // the whole SubjectPublicKeyInfo or subjectPublicKey. Another key, a part of the modulus, one
    // extra trailing byte, a lone blank and non-hex text are refused.
    const std::vector<Case> cases = {
        {"modulus", modulusHex, true},
        {"modulus in upper case", modulusHex.toUpper(), true},
        {"modulus with a leading zero byte", "00" + modulusHex, true},
        {"\"256 bytes : \" and blank-separated upper-case pairs", spacedUpperPairs(modulus), true},
        {"another size label before one \":\"", "2048 bits : " + modulusHex, true},
        {"whole SubjectPublicKeyInfo", hex(self.publicKeyDer()), true},
        {"whole subjectPublicKey", hex(self.subjectPublicKeyBytes()), true},
        {"another server's modulus", hex(certs.trustedLeaf.rsaModulus()), false},
        {"a piece of the modulus", modulusHex.mid(64, 128), false},
        {"the modulus inside a longer text", modulusHex + "00", false},
        {"one blank", " ", false},
        {"not hexadecimal", "zz" + modulusHex.mid(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BaseLookupManager::publicKeyMatches(BaseLookupManager::normalisePublicKey(c.key), self.certificate()),
                  c.accepted);
    }
    // An empty normalised key never matches.
    EXPECT_FALSE(BaseLookupManager::publicKeyMatches("", self.certificate()));
}

TEST_F(LookupServerPinning, PinnedByModulusIsAcceptedAndLogged)
{
    // Debug output is turned on here so the validated line reaches the recording consumer.
    Message::setDebugSettings(true, 0, false, false, false);
    auto lines = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(lines);
    const auto& self = certificates().selfSigned;
    EXPECT_EQ(lookup(self, spacedUpperPairs(self.rsaModulus()), false), "found");
    EXPECT_TRUE(lines->lines().contains(kValidatedLine));
    EXPECT_EQ(printedCount(kNotPinned), 0);
    EXPECT_TRUE(alerts->entries().empty());
}

TEST_F(LookupServerPinning, WrongKeyIsCancelledBeforeTheRequestIsSent)
{
    // Another server's modulus and a lone blank both count as a mismatch, not as "not pinned".
    for (const QString& key : {hex(certificates().trustedLeaf.rsaModulus()), QStringLiteral(" ")}) {
        SCOPED_TRACE(key.left(8).toStdString());
        alerts = std::make_shared<testsupport::RecordingHandler>();
        syslogged = std::make_shared<testsupport::RecordingHandler>();
        Message::setUiHandler(alerts);
        Message::setLogHandler(syslogged);

        EXPECT_EQ(lookup(certificates().selfSigned, key, false), "Enterprise Server Public Key Mismatch");
        EXPECT_EQ(consumer->messages.value(0), userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS));
        // The server saw a connection but received no bytes and no request.
        EXPECT_GE(server->connectionCount(), 1);
        EXPECT_TRUE(server->requests().isEmpty());
        EXPECT_EQ(server->bytesReceived(), 0);
        ASSERT_EQ(alerts->entries().size(), 1u);
        EXPECT_EQ(alerts->entries()[0].message, kMismatch);
        EXPECT_EQ(alerts->entries()[0].details.value_or(QString()), "");
        ASSERT_EQ(syslogged->entries().size(), 1u);
        EXPECT_EQ(syslogged->entries()[0].message, kMismatch);
    }
}

TEST_F(LookupServerPinning, StrictTrustStillValidatesAPinnedServer)
{
    const auto& self = certificates().selfSigned;
    // A matching key does not replace the chain check: with strict trust, the self-signed server
    // is still refused.
    const QString outcome = lookup(self, hex(self.rsaModulus()), true);
    EXPECT_TRUE(outcome.startsWith("Enterprise Server Connection Error ")) << outcome.toStdString();
    EXPECT_TRUE(server->requests().isEmpty());

    const auto& trusted = certificates().trustedLeaf;
    EXPECT_EQ(lookup(trusted, hex(trusted.rsaModulus()), true), "found");
}

TEST_F(LookupServerPinning, HttpAuthenticationChallenge)
{
    // A 401 reply carrying a Basic challenge.
    LocalHttpServer::Reply challenge = LocalHttpServer::Reply::ok("<html>Who are you?</html>", 401);
    challenge.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"lookup\"")));
    const auto& self = certificates().selfSigned;

    // Pinned: refused as the wrong kind of authentication, without an alert.
    EXPECT_EQ(lookup(self, hex(self.rsaModulus()), false, challenge), "Enterprise Server using incorrect TLS authentication");
    EXPECT_TRUE(alerts->entries().empty());

    // Not pinned: no credentials are given and the answer is read as the reply.
    printed = std::make_shared<testsupport::RecordingHandler>();
    Message::setPrintHandler(printed);
    // Without a key, the HTML body is parsed as the reply and has no LookupPinResponse. This one
    // lookup prints the not-pinned line twice.
    EXPECT_EQ(lookup(self, "", false, challenge), "Pin info lookup failure - LookupPinResponse command not found");
    EXPECT_EQ(printedCount(kNotPinned), 2);
}

}  // namespace

namespace {

TEST_F(LookupServerPinning, TrustSettingsFromTheUserDefaults)
{
    auto& defaults = platform::UserDefaults::standard();
    // Absent means the chain must validate; only an explicit false relaxes it.
    EXPECT_TRUE(BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults());
    defaults.setValue("ClientOnlyAllowsTrustedCertificates", false);
    EXPECT_FALSE(BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults());
    defaults.setValue("ClientOnlyAllowsTrustedCertificates", true);
    EXPECT_TRUE(BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults());

    // The key is returned as stored, without normalising.
    EXPECT_EQ(BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults(), "");
    defaults.setValue("EnterpriseServerPublicKey", "256 bytes : AB CD");
    EXPECT_EQ(BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults(), "256 bytes : AB CD");
}

}  // namespace

namespace {

// The pinned key is compared before the chain is judged: a server with another key shows the
// mismatch alert whatever its chain and the trust setting, and one with the pinned key meets the
// chain check as before. Nothing of the request reaches a refused server.
TEST_F(LookupServerPinning, TheKeyIsComparedBeforeTheChain)
{
    const auto& certs = certificates();
    const QString mismatch = QStringLiteral("Enterprise Server Public Key Mismatch");
    struct Case {
        const char* name;
        const TestCertificate& certificate;
        QString key;
        bool trusted;
        QString outcome;  // "found", the mismatch, or a connection error
    };
    // Each certificate's own modulus serves as the right key for it and the wrong key for the
    // other.
    const QString untrustedKey = hex(certs.selfSigned.rsaModulus());
    const QString trustedKey = hex(certs.trustedLeaf.rsaModulus());
    const std::vector<Case> cases = {
        {"wrong key, untrusted chain, trust required", certs.selfSigned, trustedKey, true, mismatch},
        {"wrong key, untrusted chain, trust relaxed", certs.selfSigned, trustedKey, false, mismatch},
        {"wrong key, trusted chain, trust required", certs.trustedLeaf, untrustedKey, true, mismatch},
        {"a blank key, untrusted chain, trust required", certs.selfSigned, QStringLiteral(" "), true, mismatch},
        {"right key, untrusted chain, trust required", certs.selfSigned, untrustedKey, true, QString()},
        {"right key, untrusted chain, trust relaxed", certs.selfSigned, untrustedKey, false, QStringLiteral("found")},
        {"right key, trusted chain, trust required", certs.trustedLeaf, trustedKey, true, QStringLiteral("found")},
    };
    Message::setDebugSettings(true, 0, false, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts = std::make_shared<testsupport::RecordingHandler>();
        Message::setUiHandler(alerts);
        auto lines = std::make_shared<testsupport::RecordingConsumer>();
        // Earlier consumers are removed so each case counts only its own debug lines.
        Message::setConsumers({});
        Message::registerConsumer(lines);
        const QString outcome = lookup(c.certificate, c.key, c.trusted);
        // A server whose key passed is logged as validated once, even when its chain then fails.
        EXPECT_EQ(lines->lines().count(kValidatedLine), outcome == mismatch ? 0 : 1);
        if (c.outcome.isEmpty()) {
            EXPECT_TRUE(outcome.startsWith("Enterprise Server Connection Error ")) << outcome.toStdString();
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
        // Any refusal means nothing was received and the user sees the cannot-connect text.
        const bool refused = outcome != QStringLiteral("found");
        EXPECT_EQ(server->requests().isEmpty(), refused);
        if (refused) {
            EXPECT_EQ(server->bytesReceived(), 0);
            EXPECT_EQ(consumer->messages.value(0),
                      userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS));
        }
        // Only a key mismatch raises an alert. Chain failures and successes raise none.
        if (outcome == mismatch) {
            ASSERT_EQ(alerts->entries().size(), 1u);
            EXPECT_EQ(alerts->entries()[0].message, kMismatch);
        } else {
            EXPECT_TRUE(alerts->entries().empty());
        }
    }
}

}  // namespace
