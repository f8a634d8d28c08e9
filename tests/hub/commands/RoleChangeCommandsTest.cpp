/*
 * Tests the promote-me and promote-user request writers and their two response readers, all built
 * through CommandFactory. It checks the exact XML and header fields of outgoing frames, escaping,
 * masking of the token in the log, the fixed log texts for directions these commands do not use,
 * and how each Promoted text becomes a delegate event. Every test runs with a
 * RecordingCommandConnection installed and two journal delegates, A and B, so delivered events
 * appear in order in the journal. A RecordingConsumer collects the log lines.
 */
#include "hub/commands/RecordingCommandConnection.h"
#include "hub/commands/RoleChangeCommands.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The namespace attributes the writers emit. The expected texts put two spaces between the root
// name and these attributes.
const QString kNamespaces = QStringLiteral(
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");

class RoleChangeCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Debugging is on, so the outgoing and "Extra Detail" lines asserted below are logged.
        Message::setDebugSettings(true, -4, false, true, true);
        Message::registerConsumer(log);
        connection = RecordingCommandConnection::install();
        connection->addJournalDelegate(QStringLiteral("A"));
        connection->addJournalDelegate(QStringLiteral("B"));
    }
    void TearDown() override
    {
        RecordingCommandConnection::uninstall();
        testsupport::resetLoggerAndDefaults();
    }

    QByteArray promoteMe(const QString& token)
    {
        PromoteMeToModeratorParameters p;
        p.token = token;
        // value_or turns a refused build into an empty array, so a refusal shows as a size or
        // content mismatch and not as an optional access.
        return CommandFactory::create(CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST)->buildOutgoing(p).value_or(QByteArray());
    }
    QByteArray promoteUser(qint64 roleId, const QString& guid)
    {
        PromoteUserToRoleParameters p;
        p.roleId = roleId;
        p.guid = guid;
        return CommandFactory::create(CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST)->buildOutgoing(p).value_or(QByteArray());
    }
    // A fresh command is made for each receive, so no reader state carries over from one payload
    // to the next.
    void receive(CommandEnum id, const QByteArray& payload) { CommandFactory::create(id)->handleIncoming(payload); }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    std::shared_ptr<RecordingCommandConnection> connection;
};

TEST_F(RoleChangeCommandsTest, PromoteMeToModeratorPayload)
{
    const QByteArray frame = promoteMe("a1Z");
    const QString text = "<?xml version=\"1.0\"?><QNCPromoteMeToModeratorRequest  " + kNamespaces
        + "><Token>a1Z</Token></QNCPromoteMeToModeratorRequest>";
    // The first 8 bytes are the frame header; everything after it must equal the XML byte for
    // byte.
    EXPECT_EQ(frame.mid(8), text.toUtf8());
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "commandID"), 0x3000000);
    // dataLength counts payload bytes: 204 with token "a1Z", 201 with an empty token (three
    // fewer), and 203 with "é" because it takes two UTF-8 bytes.
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "dataLength"), 204);
    EXPECT_EQ(promoteMe("").size() - 8, 201);
    EXPECT_TRUE(promoteMe("").contains("<Token></Token>"));
    EXPECT_EQ(promoteMe(QString::fromUtf8("\u00E9")).size() - 8, 203);  // UTF-8 length of the token
}

TEST_F(RoleChangeCommandsTest, PromoteUserToRolePayload)
{
    const QByteArray frame = promoteUser(2, "x");
    const QString text = "<?xml version=\"1.0\"?><QNCPromoteUserToRoleRequest  " + kNamespaces
        + "><TargetUserId>x</TargetUserId><TargetRoleId>2</TargetRoleId></QNCPromoteUserToRoleRequest>";
    EXPECT_EQ(frame.mid(8), text.toUtf8());
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "commandID"), 0x3000002);
    // 240 with guid "x" and role 2; guid "" with role 0 gives 239, one byte less for the guid,
    // while the one-digit role keeps its width.
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "dataLength"), 240);
    EXPECT_EQ(promoteUser(0, "").size() - 8, 239);
    EXPECT_TRUE(promoteUser(-1, "x").contains("<TargetRoleId>-1</TargetRoleId>"));
    EXPECT_TRUE(log->contains("[Stream Event]{Outgoing} kQNC_PROMOTE_USER_TO_ROLE_REQUEST"));
    // The full request text goes to the log unmasked; it carries no token.
    EXPECT_TRUE(log->contains("[Stream Event]{Extra Detail} " + text));
}

TEST_F(RoleChangeCommandsTest, ValuesAreEscapedAndTheTokenNeverLogged)
{
    // Values are XML-escaped in both writers: "<" becomes &lt;, "&" becomes &amp; and ">" becomes
    // &gt;.
    EXPECT_TRUE(promoteMe("a<b&c").contains("<Token>a&lt;b&amp;c</Token>"));
    EXPECT_TRUE(promoteUser(1, "<id>").contains("<TargetUserId>&lt;id&gt;</TargetUserId>"));

    log->clear();
    promoteMe("MOD-TOKEN-XYZ");
    EXPECT_EQ(log->lines().value(0), "[Stream Event]{Outgoing} kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST");
    EXPECT_FALSE(log->lines().join('\n').contains("MOD-TOKEN-XYZ"));
    // Only the token's length reaches the log: "MOD-TOKEN-XYZ" has 13 characters.
    EXPECT_TRUE(log->contains("<Token><masked, 13 characters></Token>"));
}

TEST_F(RoleChangeCommandsTest, WrongParametersSendNothing)
{
    // A Parameters object of the wrong kind, including the plain base type, gives an empty
    // optional.
    EXPECT_FALSE(CommandFactory::create(CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST)->buildOutgoing(Parameters()));
    EXPECT_FALSE(CommandFactory::create(CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST)->buildOutgoing(PromoteMeToModeratorParameters()));
}

TEST_F(RoleChangeCommandsTest, UnusedDirectionsLogTheirFixedTexts)
{
    const struct {
        CommandEnum id;
        bool incoming;
        QString detail;
    } cases[] = {
        {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST, true, "We should not receive this unless something is wrong"},
        {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE, false, "This should not be sent"},
        {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST, true, "This should not be happening"},
        {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE, false, "This shouldn't happen"},
    };
    for (const auto& c : cases) {
        log->clear();
        const auto command = CommandFactory::create(c.id);
        if (c.incoming) {
            // The payload content does not matter here; only the two log lines are expected, and
            // no delegate event, which the check after the loop confirms.
            command->handleIncoming("<Promoted>true</Promoted>");
        } else {
            EXPECT_FALSE(command->buildOutgoing(Parameters()).has_value());
        }
        EXPECT_EQ(log->lines(), (QStringList{QString("[Stream Event]{") + (c.incoming ? "Incoming" : "Outgoing") + "} "
                                                 + commandLogName(c.id),
                                             "[Stream Event]{Extra Detail} " + c.detail}));
    }
    EXPECT_TRUE(connection->journal->isEmpty());
}

TEST_F(RoleChangeCommandsTest, ResponseReaders)
{
    const struct {
        CommandEnum id;
        QString root;
        QString logClass;
        QString event;
    } readers[] = {
        {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE, "QNCPromoteMeToModeratorResponse",
         "PromoteMeToModeratorResponse", "streamModeratorPromotionSuccessful"},
        {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE, "QNCPromoteUserToRoleResponse", "PromoteUserToRoleResponse",
         "streamPromoteUserToRoleSuccessful"},
    };
    // Any casing of "true" and numbers equal to 1, such as "01" and "+1", read true; "yes", "-1",
    // "2", "0" and the empty text read false.
    const std::vector<std::pair<QString, bool>> values = {
        {"true", true}, {"TRUE", true}, {"True", true}, {"1", true}, {"01", true}, {"+1", true},
        {"false", false}, {"yes", false}, {"0", false}, {"-1", false}, {"2", false}, {"", false},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.root.toStdString());
        const auto payload = [&](const QString& children) { return ("<" + r.root + ">" + children + "</" + r.root + ">").toUtf8(); };
        for (const auto& [text, expected] : values) {
            connection->journal->clear();
            receive(r.id, payload("<Promoted>" + text + "</Promoted>"));
            const QString arg = expected ? "true" : "false";
            // Both delegates get the event, A first, with the parsed flag written as true or
            // false.
            EXPECT_EQ(*connection->journal, (QStringList{"A:" + r.event + "(" + arg + ")", "B:" + r.event + "(" + arg + ")"}))
                << text.toStdString();
        }

        // Status is logged first, then the event; two Promoted elements give two events.
        connection->journal->clear();
        log->clear();
        receive(r.id, payload("<Status>Done</Status><Promoted>true</Promoted><Other>1</Other><Promoted>0</Promoted>"));
        EXPECT_TRUE(log->contains("[Debug] " + r.logClass + ": Status: Done"));
        EXPECT_TRUE(log->contains("[Warn] " + r.logClass + ": Unrecognized Child: Other"));
        // Only A's entries are compared: the two Promoted children give true and then false in
        // document order, and Other only produces a warning.
        EXPECT_EQ(connection->journal->filter("A:"), (QStringList{"A:" + r.event + "(true)", "A:" + r.event + "(false)"}));

        // Nothing raised, nothing logged beyond the incoming line.
        connection->journal->clear();
        // A wrong root, a root that is never closed, and a leading 0xFF byte before a valid
        // payload.
        for (const QByteArray& bad : {QByteArray("<QNCPromoteResponse><Promoted>true</Promoted></QNCPromoteResponse>"),
                                      ("<" + r.root + "><Promoted>true</Promoted>").toUtf8(),
                                      QByteArray("\xFF") + payload("<Promoted>true</Promoted>")}) {
            log->clear();
            receive(r.id, bad);
            // Every log line must be a Stream Event line, so none of these payloads may produce a
            // warning or debug line.
            EXPECT_TRUE(log->lines().filter("[Stream Event]").size() == log->lines().size()) << log->lines().join('\n').toStdString();
        }
        EXPECT_TRUE(connection->journal->isEmpty());

        // The root test is a plain substring test: another root that names it in an attribute is read.
        receive(r.id, ("<X a=\"" + r.root + "\"><Promoted>1</Promoted></X>").toUtf8());
        // The root name inside an attribute value is enough, and Promoted 1 gives one true event.
        EXPECT_EQ(connection->journal->filter("A:"), QStringList{"A:" + r.event + "(true)"});
    }
}

}  // namespace
