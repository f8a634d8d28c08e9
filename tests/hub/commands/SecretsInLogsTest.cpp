// No command reader lets a secret of a received payload reach a log line or standard output: every
// command of the table reads payloads that carry a reconnect ID, tokens and an ICE password in
// each root element the readers look for, with every log switch on.
#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "RecordingCommandConnection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Six secrets. None of them may appear in a log line, on standard output, or in a message passed
// to the print handler.
const QStringList kSecrets = {"RID-77-secret", "ACCESS-88-secret", "MODTOKEN-99-secret", "ICEPASS66secret",
                              "AUTHTOKEN-55-secret", "LINKTOKEN-44-secret"};

// The secrets in every place a reader takes a value from: top-level children, a participant
// entry, an SDP answer, and a link.
QByteArray payloadWithSecrets(const QString& root)
{
    // The "&" in the link is written as &amp; so the document stays well-formed XML, and the token
    // comes after it in the query.
    const QString children =
        "<ReconnectId>RID-77-secret</ReconnectId><Authenticated>true</Authenticated>"
        "<Token>MODTOKEN-99-secret</Token><AuthToken>AUTHTOKEN-55-secret</AuthToken>"
        "<Users><ConnectedUser><uniqueId>U1</uniqueId><accessToken>ACCESS-88-secret</accessToken>"
        "<username>x</username></ConnectedUser></Users>"
        "<SdpOfferAnswer><SdpOfferAnswer>v=0\r\na=ice-ufrag:u\r\na=ice-pwd:ICEPASS66secret\r\n</SdpOfferAnswer></SdpOfferAnswer>"
        "<Link>zorvoplexa://hub/plexa?pin=1&amp;token=LINKTOKEN-44-secret</Link>";
    return ("<?xml version=\"1.0\"?><" + root + ">" + children + "</" + root + ">").toUtf8();
}

TEST(SecretsInLogs, NoReaderLogsOrPrintsASecret)
{
    testsupport::resetLoggerAndDefaults();
    Message::setDebugSettings(true, -4, true, true, true);
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(log);
    auto printed = std::make_shared<testsupport::RecordingHandler>();
    // The print handler sees what Message prints, and standard output is captured separately
    // below, so both paths are checked.
    Message::setPrintHandler(printed);
    const auto connection = RecordingCommandConnection::install();

    const QStringList roots = {"QNC",
                               "QNCAuthResponse",
                               "QNCReconnectResponse",
                               "QNCConnectedUsers",
                               "QNCViewerStart",
                               "QNCRXConfiguration",
                               "QNCPromoteMeToModeratorResponse",
                               "QNCPromoteUserToRoleResponse",
                               "QNCFileStart",
                               "QNCFileReady",
                               "QNCPluginUIUpdated",
                               "QNCAnnotationStroke",
                               "QNCViewerRequestStop",
                               "QNCLockStatusChange"};
    // Google Test's internal capture collects all standard output until GetCapturedStdout is
    // called after the loop.
    testing::internal::CaptureStdout();
    int logged = 0;
    for (const CommandEnum command : allCommandEnums()) {
        // CommandFactory must return a reader for each enum value; if one is missing, the
        // assertion ends the test and names the command.
        const auto reader = CommandFactory::create(rawValue(command));
        ASSERT_TRUE(reader) << commandCaseName(command).toStdString();
        for (const QString& root : roots) {
            log->clear();
            reader->handleIncoming(payloadWithSecrets(root));
            // The total across all runs is checked below to be above zero, so the test cannot pass
            // just because nothing was logged.
            logged += log->lines().size();
            for (const QString& secret : kSecrets) {
                // The log is checked after each command and root pair, so a failure names the pair
                // and shows its lines.
                EXPECT_FALSE(log->contains(secret))
                    << commandCaseName(command).toStdString() << " in " << root.toStdString() << ": "
                    << log->lines().join('\n').toStdString();
            }
        }
    }
    const QString standardOutput = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_GT(logged, 0);
    for (const QString& secret : kSecrets) {
        EXPECT_FALSE(standardOutput.contains(secret)) << standardOutput.toStdString();
        // Each message the print handler received is searched for every secret, as well as the
        // captured standard output.
        for (const auto& entry : printed->entries()) {
            EXPECT_FALSE(entry.message.contains(secret)) << entry.message.toStdString();
        }
    }
    RecordingCommandConnection::uninstall();
    testsupport::resetLoggerAndDefaults();
}

// Standard output gets the same masking as the log: a whole lookup reply printed as it came.
// Every way a line leaves the process (standard output, the consumers, the system log), with
// debugging on or off, shows it through the one masking step.
TEST(SecretsInLogs, EveryEmittedLineIsMasked)
{
    // m is the masked form of the link token, reused in several expected strings.
    const QString m = Message::maskSecret("LINKTOKEN-44-secret");
    struct Case {
        QString text;
        QString shown;
    };
    // Masked values: Token and Pin elements, ice-pwd in any case, query keys token, TOKEN, a
    // percent-encoded key, moderatorToken, pin and hubcert, a KeyValue value whose key is
    // CertificateHash, and a hash element; port, Status and a token key with no value are left
    // alone.
    const Case cases[] = {
        {"----------- Lookup RECEIVE --------<Result><Token>MODTOKEN-99-secret</Token><Status>ok</Status></Result>",
         "----------- Lookup RECEIVE --------<Result><Token>" + Message::maskSecret("MODTOKEN-99-secret")
             + "</Token><Status>ok</Status></Result>"},
        {"a=ICE-PWD:ICEPASS66secret", "a=ICE-PWD:" + Message::maskSecret("ICEPASS66secret")},
        {"link?pin=123456;TOKEN=LINKTOKEN-44-secret&x=1",
         "link?pin=" + Message::maskSecret("123456") + ";TOKEN=" + m + "&x=1"},
        // A path holding "=" before the query does not hide the pairs after it.
        {"Meeting link received: zorvoplexa://localhost/a=b?token=LINKTOKEN-44-secret",
         "Meeting link received: zorvoplexa://localhost/a=b?token=" + m},
        {"zorvoplexa://h/x=1&y=2/connect?a=b=c&%74oken=LINKTOKEN-44-secret#frag",
         "zorvoplexa://h/x=1&y=2/connect?a=b=c&%74oken=" + m + "#frag"},
        {"open \"zorvoplexa://h/connect?hubcert=AB12&moderatorToken=LINKTOKEN-44-secret\" now",
         "open \"zorvoplexa://h/connect?hubcert=" + Message::maskSecret("AB12") + "&moderatorToken=" + m + "\" now"},
        {"----------- Pin Lookup SEND --------\n<soap:Body><LookupPin><Pin>654321</Pin></LookupPin></soap:Body>",
         "----------- Pin Lookup SEND --------\n<soap:Body><LookupPin><Pin>" + Message::maskSecret("654321")
             + "</Pin></LookupPin></soap:Body>"},
        {"<HubData><KeyValue><Key>CertificateHash</Key><Value>0A1B2C3D</Value></KeyValue></HubData>",
         "<HubData><KeyValue><Key>CertificateHash</Key><Value>" + Message::maskSecret("0A1B2C3D")
             + "</Value></KeyValue></HubData>"},
        {"<hubinfo><port>8443</port><hash>0A1B2C3D</hash></hubinfo>",
         "<hubinfo><port>8443</port><hash>" + Message::maskSecret("0A1B2C3D") + "</hash></hubinfo>"},
        // Text without secrets is left as it is.
        {"<Status>ok</Status> tokens=3 pins=4 ?token= <?xml version=\"1.0\"?>",
         "<Status>ok</Status> tokens=3 pins=4 ?token= <?xml version=\"1.0\"?>"},
    };
    // Masking must hold both with debugging off and with it on, so each pass starts from a fresh
    // logger with new handlers.
    for (bool debugging : {false, true}) {
        testsupport::resetLoggerAndDefaults();
        auto printed = std::make_shared<testsupport::RecordingHandler>();
        auto syslogged = std::make_shared<testsupport::RecordingHandler>();
        auto consumer = std::make_shared<testsupport::RecordingConsumer>();
        Message::setPrintHandler(printed);
        Message::setLogHandler(syslogged);
        Message::registerConsumer(consumer);
        // Only the debugging switch changes between the passes; the other detail switches stay
        // off.
        Message::setDebugSettings(debugging, 0, false, false, false);
        for (const Case& c : cases) {
            Message::print(c.text);
            Message::debug(1, "C", c.text);
            Message::log(c.text);
        }
        const size_t n = std::size(cases);
        // With debugging on, the print handler gets both the print line and the debug line for
        // each case (2n entries); with it off, only the print line (n). The system log gets only
        // Message::log, so n entries either way.
        ASSERT_EQ(printed->entries().size(), debugging ? 2 * n : n);
        ASSERT_EQ(syslogged->entries().size(), n);
        for (size_t i = 0; i < n; ++i) {
            const Case& c = cases[i];
            // With debugging on, each print line sits at 2i and is followed by its debug line at
            // 2i+1; with it off, it sits at i.
            EXPECT_EQ(printed->entries()[debugging ? 2 * i : i].message, c.shown) << debugging;
            EXPECT_EQ(syslogged->entries()[i].message, c.shown);
            if (debugging) {
                EXPECT_EQ(printed->entries()[2 * i + 1].message, "[Info] C: " + c.shown);
                // The consumer's lines interleave in the same way, so the debug line is at 2i+1.
                EXPECT_EQ(consumer->lines().value(qsizetype(2 * i + 1)), "[Info] C: " + c.shown);
            }
        }
    }
    // Resets again so the handlers and the consumer registered here do not stay in place for later
    // tests.
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
