/*
 * Exercises Command's shared XML helpers through ProbeCommand, which reads and writes the way real
 * command classes do. handleIncoming uses readIncomingXml and readChildren; buildOutgoing uses
 * XmlWriter and xmlFrame. The fixture routes all log messages to a RecordingConsumer, and the
 * tests compare exact log lines. Those lines are the stream-event line, the extra-detail line with
 * the payload, Info lines for unknown children and Warn or Error lines for refused input. The
 * tests cover child parsing, integer and boolean conversion, payloads that stop the handling,
 * masking of secrets, and the framed bytes written out.
 */
#include "hub/commands/Command.h"

#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "session/RoomConfiguration.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A small reader and writer built on the shared conventions, in the shape the command classes use.
class ProbeCommand : public Command {
public:
    // Constructed as kQNC_CONFIG_RESPONSE, so its log lines show that command's log name,
    // kCONFIG_RESPONSE, and its class name, ConfigResponseCommand.
    ProbeCommand() : Command(CommandEnum::kQNC_CONFIG_RESPONSE) {}

    void handleIncoming(const QByteArray& payload) override
    {
        // The root name drives a pre-check, and the two messages become the Warn lines seen in
        // PayloadsThatEndTheHandling. Passphrase is listed as secret, so its text is masked in the
        // extra-detail log line.
        const auto xml = readIncomingXml(payload, XmlReadOptions("QNCConfigResponse")
                                                      .onPreCheckFailed(2, "'QNCConfigResponse' not in XML")
                                                      .onParseError(2, "XML PARSE ERROR")
                                                      .withSecretElements({"Passphrase"}));
        // An empty result means the payload was refused and already logged; received stays
        // untouched.
        if (!xml) {
            return;
        }
        auto result = std::make_shared<RoomConfiguration>();
        // Returning true marks a child as handled. Returning false makes the helper log an Info
        // line with the child's name and value, and "nil" when the child has no value.
        readChildren(xml->root, [&](const platform::XmlElement& child) {
            if (child.name == "RoomName") {
                // text() gives trimmed text: "  Board room \n" becomes "Board room".
                result->roomName = child.text();
            } else if (child.name == "DisplayCount") {
                // Per ValueConversions, "+7", "01" and "-3" parse. "7.0", "12abc", blanks and a
                // 20-digit overflow all give 0.
                result->displayCount = platform::xmlInteger(child.value);
            } else if (child.name == "SupportsFileTransfer") {
                // Per ValueConversions, "TRUE", "True", "1" and "+1" are true. "yes", "2" and
                // blanks are false.
                result->supportsFileTransfer = platform::xmlBool(child.value);
            } else if (child.name == "Passphrase") {
                // The real value is kept; only the logged copy is masked.
                passphrase = child.text();
            } else {
                return false;
            }
            return true;
        });
        // Records the actual top element, because the pre-check alone does not enforce it (see
        // RootNameInsideAValue…).
        rootName = xml->root.name;
        // Exactly one entry per payload that got past readIncomingXml.
        received.push_back(result);
    }

    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override
    {
        // Any other parameter type gives null here, which leads to nullopt and an Error log line
        // (WrongParametersGiveNothing).
        const auto* p = parametersAs<PromoteMeToModeratorParameters>(parameters);
        if (!p) {
            return std::nullopt;
        }
        platform::XmlWriter xml("QNCConfigRequest");
        // With an empty token no child is written, and the root comes out self-closing.
        if (!p->token.isEmpty()) {
            xml.element("Token", p->token);
        }
        // Prepends the command header with the raw value and the UTF-8 byte length, and logs the
        // Outgoing and detail lines.
        return xmlFrame(xml);
    }

    std::vector<std::shared_ptr<RoomConfiguration>> received;
    QString rootName;
    QString passphrase;
};

class CommandXmlTest : public ::testing::Test {
protected:
    // Each test starts from reset logger defaults. The recording consumer registered here is what
    // log->lines() and log->contains() read.
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, false, true, true);
        Message::setPrintHandler(std::make_shared<testsupport::RecordingHandler>());
        Message::registerConsumer(log);
    }
    // Resets again so this fixture's logger settings do not carry over into other test suites.
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    // Wraps the children in an XML declaration and a root element. The root defaults to the
    // expected name and is overridden to test the root checks.
    static QByteArray doc(const QString& children, const QString& root = "QNCConfigResponse")
    {
        return ("<?xml version=\"1.0\"?><" + root + ">" + children + "</" + root + ">").toUtf8();
    }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    // gtest builds a new fixture for every test, so each test gets a fresh command with empty
    // received.
    ProbeCommand command;
};

TEST_F(CommandXmlTest, ReadsKnownChildrenAndLogsUnknownOnes)
{
    // Mixes a padded value, an unknown child with text, an empty element and values that need
    // conversion.
    const QByteArray payload = doc("<RoomName>  Board room \n</RoomName><Colour>blue</Colour><Empty/>"
                                   "<DisplayCount>+7</DisplayCount><SupportsFileTransfer>TRUE</SupportsFileTransfer>");
    command.handleIncoming(payload);
    ASSERT_EQ(command.received.size(), 1u);
    EXPECT_EQ(command.received[0]->roomName, "Board room");
    EXPECT_EQ(command.received[0]->displayCount, 7);
    EXPECT_TRUE(command.received[0]->supportsFileTransfer);
    // The detail line carries the whole payload, because nothing in it is secret. Unknown children
    // follow in document order.
    EXPECT_EQ(log->lines(),
              (QStringList{"[Stream Event]{Incoming} kCONFIG_RESPONSE",
                           "[Stream Event]{Extra Detail} " + QString::fromUtf8(payload),
                           "[Info] ConfigResponseCommand: Unknown XML Child Name: Colour and value: blue",
                           "[Info] ConfigResponseCommand: Unknown XML Child Name: Empty and value: nil"}));
}

TEST_F(CommandXmlTest, ValueConversions)
{
    struct Case {
        QString count;
        QString flag;
        qint64 expectedCount;
        bool expectedFlag;
    };
    // Each case is {count text, flag text, expected count, expected flag}.
    const std::vector<Case> cases = {
        {"7.0", "yes", 0, false}, {"12abc", "1", 0, true}, {"   ", "  ", 0, false},
        {"-3", "True", -3, true}, {"01", "2", 1, false},   {"99999999999999999999", "+1", 0, true},
    };
    for (const Case& c : cases) {
        command.received.clear();
        command.handleIncoming(doc("<DisplayCount>" + c.count + "</DisplayCount><SupportsFileTransfer>" + c.flag
                                   + "</SupportsFileTransfer>"));
        ASSERT_EQ(command.received.size(), 1u);
        EXPECT_EQ(command.received[0]->displayCount, c.expectedCount) << c.count.toStdString();
        EXPECT_EQ(command.received[0]->supportsFileTransfer, c.expectedFlag) << c.flag.toStdString();
    }
}

TEST_F(CommandXmlTest, PayloadsThatEndTheHandling)
{
    struct Case {
        const char* what;
        QByteArray payload;
        // Empty means the expected detail is the payload's own text. A non-empty value replaces
        // it, as "nil" does for bytes that are not UTF-8.
        QString detailLine;  // empty: the payload's text
        QString lastLine;    // empty: no line after the stream-event lines
    };
    // In the first case only the stream-event lines appear: the handling stops without a Warn
    // line.
    const std::vector<Case> cases = {
        {"not UTF-8", QByteArray("<QNCConfigResponse>\xC3\x28</QNCConfigResponse>"), "nil", ""},
        {"no root name", doc("<RoomName>x</RoomName>", "QNCOther"), "",
         "[Warn] ConfigResponseCommand: 'QNCConfigResponse' not in XML"},
        {"root name in the wrong case", doc("", "qncConfigResponse"), "",
         "[Warn] ConfigResponseCommand: 'QNCConfigResponse' not in XML"},
        {"malformed", "<QNCConfigResponse><RoomName>x</QNCConfigResponse>", "",
         "[Warn] ConfigResponseCommand: XML PARSE ERROR"},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE QNCConfigResponse [<!ENTITY e \"eeee\">]><QNCConfigResponse>&e;"
         "</QNCConfigResponse>",
         "", "[Warn] ConfigResponseCommand: XML PARSE ERROR"},
        {"empty", QByteArray(), "", "[Warn] ConfigResponseCommand: 'QNCConfigResponse' not in XML"},
        // Read as it says, the same as its bytes, but another encoding could hide markup from the
        // checks before the reader.
        {"another encoding declared",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><QNCConfigResponse><RoomName>x</RoomName></QNCConfigResponse>", "",
         "[Warn] ConfigResponseCommand: Payload refused: the document declares the encoding \"UTF-7\"; only UTF-8 is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        command.received.clear();
        command.handleIncoming(c.payload);
        // No case reaches received.push_back, so each one returns at the readIncomingXml check.
        EXPECT_TRUE(command.received.empty());
        QStringList expected{"[Stream Event]{Incoming} kCONFIG_RESPONSE"};
        // For the empty payload both strings are empty, so no detail line is expected at all.
        const QString detail = c.detailLine.isEmpty() ? QString::fromUtf8(c.payload) : c.detailLine;
        if (!detail.isEmpty()) {
            expected << "[Stream Event]{Extra Detail} " + detail;
        }
        if (!c.lastLine.isEmpty()) {
            expected << c.lastLine;
        }
        EXPECT_EQ(log->lines(), expected);
    }
}

// The root is QNCOther, but the expected name occurs as text inside a value. The substring
// pre-check passes, the document is read, and rootName shows that the top element itself was not
// rejected.
TEST_F(CommandXmlTest, RootNameInsideAValuePassesThePreCheckAndTheTopElementDecides)
{
    command.handleIncoming(doc("<RoomName>QNCConfigResponse</RoomName><DisplayCount>2</DisplayCount>", "QNCOther"));
    ASSERT_EQ(command.received.size(), 1u);
    EXPECT_EQ(command.rootName, "QNCOther");
    EXPECT_EQ(command.received[0]->roomName, "QNCConfigResponse");
    EXPECT_EQ(command.received[0]->displayCount, 2);
}

TEST_F(CommandXmlTest, IncomingDetailIsMaskedWhenTheCommandAsks)
{
    // The command's own secret element, and a usual secret it does not know (logged as unknown).
    command.handleIncoming(doc("<Passphrase>s3cret</Passphrase><ReconnectId>r3connect</ReconnectId>"));
    // Neither secret appears anywhere in the log: the listed Passphrase element and the
    // ReconnectId the probe does not know are both masked.
    EXPECT_FALSE(log->contains("s3cret"));
    EXPECT_FALSE(log->contains("r3connect"));
    EXPECT_TRUE(log->contains("<Passphrase>" + Message::maskSecret("s3cret") + "</Passphrase>"));
    EXPECT_TRUE(log->contains("Unknown XML Child Name: ReconnectId and value: " + Message::maskSecret("r3connect")));
    // Masking affects only the log; the parsed value is the original.
    EXPECT_EQ(command.passphrase, "s3cret");
}

TEST_F(CommandXmlTest, WritesTheFrameOfTheXmlAndLogsIt)
{
    // The self-closing document the writer produces for a root with no children, including its
    // namespace declarations.
    const QString selfClosing = "<?xml version=\"1.0\"?><QNCConfigRequest xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" />";
    const auto frame = command.buildOutgoing(PromoteMeToModeratorParameters());
    ASSERT_TRUE(frame.has_value());
    // 0x04000001 is kQNC_CONFIG_RESPONSE's raw value, so the header takes the command's own id
    // even though the root written is QNCConfigRequest.
    EXPECT_EQ(*frame, StreamHelperFunctions::commandHeader(0x04000001, selfClosing.toUtf8().size()) + selfClosing.toUtf8());
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Outgoing} kCONFIG_RESPONSE",
                                         "[Stream Event]{Extra Detail} " + selfClosing}));

    // Values are escaped once, by the writer; UTF-8 length goes into the header; secrets stay out of the log.
    log->clear();
    PromoteMeToModeratorParameters p;
    // The token holds markup characters and a non-ASCII letter, to check escaping and byte
    // counting.
    p.token = "s3cret<&>\u00e9";
    const QByteArray bytes = *command.buildOutgoing(p);
    // The test treats the first 8 bytes as the header and the rest as the XML payload.
    const QByteArray payload = bytes.mid(8);
    // Each character is escaped exactly once, and é appears as its two UTF-8 bytes.
    EXPECT_TRUE(payload.contains("<Token>s3cret&lt;&amp;&gt;\xC3\xA9</Token>"));
    // dataLength counts UTF-8 bytes, which here exceeds the QString's character count.
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(bytes, "dataLength"), payload.size());
    EXPECT_FALSE(log->contains("s3cret"));
}

TEST_F(CommandXmlTest, WrongParametersGiveNothing)
{
    // The base Parameters type fails parametersAs, so nothing is built and an Error line names the
    // class.
    EXPECT_FALSE(command.buildOutgoing(Parameters()).has_value());
    EXPECT_TRUE(log->contains("[Error] ConfigResponseCommand: "));
}

}  // namespace
