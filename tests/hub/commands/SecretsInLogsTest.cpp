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

const QStringList kSecrets = {"RID-77-secret", "ACCESS-88-secret", "MODTOKEN-99-secret", "ICEPASS66secret",
                              "AUTHTOKEN-55-secret", "LINKTOKEN-44-secret"};

// The secrets in every place a reader takes a value from: top-level children, a participant
// entry, an SDP answer, and a link.
QByteArray payloadWithSecrets(const QString& root)
{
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
    testing::internal::CaptureStdout();
    int logged = 0;
    for (const CommandEnum command : allCommandEnums()) {
        const auto reader = CommandFactory::create(rawValue(command));
        ASSERT_TRUE(reader) << commandCaseName(command).toStdString();
        for (const QString& root : roots) {
            log->clear();
            reader->handleIncoming(payloadWithSecrets(root));
            logged += log->lines().size();
            for (const QString& secret : kSecrets) {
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
        for (const auto& entry : printed->entries()) {
            EXPECT_FALSE(entry.message.contains(secret)) << entry.message.toStdString();
        }
    }
    RecordingCommandConnection::uninstall();
    testsupport::resetLoggerAndDefaults();
}

// Standard output gets the same masking as the log: a whole lookup reply printed as it came.
TEST(SecretsInLogs, PrintedTextIsMasked)
{
    testsupport::resetLoggerAndDefaults();
    auto printed = std::make_shared<testsupport::RecordingHandler>();
    Message::setPrintHandler(printed);
    Message::print("----------- Lookup RECEIVE --------<Result><Token>MODTOKEN-99-secret</Token>"
                   "<Status>ok</Status></Result> a=ICE-PWD:ICEPASS66secret link?pin=2;TOKEN=LINKTOKEN-44-secret&x=1");
    ASSERT_EQ(printed->entries().size(), 1u);
    const QString line = printed->entries().front().message;
    EXPECT_EQ(line, "----------- Lookup RECEIVE --------<Result><Token>" + Message::maskSecret("MODTOKEN-99-secret")
                        + "</Token><Status>ok</Status></Result> a=ICE-PWD:" + Message::maskSecret("ICEPASS66secret")
                        + " link?pin=2;TOKEN=" + Message::maskSecret("LINKTOKEN-44-secret") + "&x=1");
    // Text without secrets is left as it is.
    EXPECT_EQ(secretmasking::maskForLog("<Status>ok</Status> tokens=3"), "<Status>ok</Status> tokens=3");
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
