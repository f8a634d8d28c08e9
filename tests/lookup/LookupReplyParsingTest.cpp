/*
 * Tests turning PIN lookup replies into HUBConnectionData. parseLookupData walks KeyValue elements
 * into a caller's record and returns the names of missing required keys.
 * lookupPin::parsePINDataWithData takes a whole document and finds the pairs at a place chosen by
 * its flag. It then publishes the result as the shared record and counts failed replies in a
 * static counter. SetUp zeroes that counter and installs a fresh shared record, so no test sees
 * another test's counts or data.
 */
#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "support/LookupReplies.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using testsupport::KeyValues;

namespace {

// Wraps generated KeyValue elements, plus any raw extra bytes, in a List root and returns its
// children. A parse error is recorded as a non-fatal failure and yields an empty list, so the test
// goes on with nothing parsed.
std::vector<platform::XmlElement> pairsOf(const KeyValues& pairs, const QByteArray& extra = {})
{
    const auto parsed = platform::parseXml("<List>" + testsupport::keyValueElements(pairs) + extra + "</List>");
    EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    return parsed.ok() ? parsed.root->children : std::vector<platform::XmlElement>{};
}

const KeyValues kAllSix = {
    {"IPAddress", "10.0.0.5"},  {"ServicePort", "8443"},  {"CertificateHash", "ab12cd"},
    {"ClientHostName", "room-1"}, {"ClientVersion", "4.2"}, {"IsRoomMode", "False"},
};

class LookupReplyParsing : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        printed = std::make_shared<testsupport::RecordingHandler>();
        Message::setPrintHandler(printed);
        lookupPin::setFailureCount(0);
        // The document parser publishes into this shared record, so it is replaced for every test.
        HUBConnectionData::setSharedHUBConnectionData(std::make_shared<HUBConnectionData>());
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }
    int printedCount(const QString& line) const
    {
        int n = 0;
        for (const auto& e : printed->entries()) {
            n += e.message == line ? 1 : 0;
        }
        return n;
    }
    std::shared_ptr<testsupport::RecordingHandler> printed;
};

TEST_F(LookupReplyParsing, AllSixKeysFillTheRecord)
{
    HUBConnectionData record;
    // An empty string means no required key was missing.
    EXPECT_EQ(parseLookupData(pairsOf(kAllSix), record), "");
    EXPECT_EQ(record.serverIPAddresses(), QStringList{"10.0.0.5"});
    EXPECT_EQ(record.serverServicePort(), 8443);
    EXPECT_EQ(record.serverCertificateHash(), "ab12cd");
    EXPECT_EQ(record.serverClientHostName(), "room-1");
    EXPECT_EQ(record.serverClientVersion(), "4.2");
    EXPECT_FALSE(record.serverIsRoomMode());
}

TEST_F(LookupReplyParsing, MissingRequiredKeysAreNamed)
{
    HUBConnectionData record;
    const QString missing =
        parseLookupData(pairsOf({{"IPAddress", "10.0.0.5"}, {"CertificateHash", "ab"}, {"ClientHostName", "h"}}), record);
    // Each missing name is preceded by a blank. Keys that are present are still stored when others
    // are missing.
    EXPECT_EQ(missing, " ServicePort IsRoomMode");
    EXPECT_EQ(record.serverCertificateHash(), "ab");
    // ClientVersion is optional.
    HUBConnectionData other;
    KeyValues noVersion = kAllSix;
    noVersion.removeAt(4);
    EXPECT_EQ(parseLookupData(pairsOf(noVersion), other), "");
}

TEST_F(LookupReplyParsing, ValueConversions)
{
    // Only a whole integer is read, and a leading plus is accepted. Letters, empty text and a
    // decimal fraction all leave the port at 0.
    const std::vector<std::pair<QString, qint64>> ports = {{"8443", 8443}, {"abc", 0}, {"", 0}, {"+7", 7}, {"12.5", 0}};
    for (const auto& [text, expected] : ports) {
        HUBConnectionData record;
        parseLookupData(pairsOf({{"ServicePort", text}}), record);
        EXPECT_EQ(record.serverServicePort(), expected) << text.toStdString();
    }
    // Only the exact text "False" turns room mode off. Lower-case "false", "0" and empty text all
    // leave it on.
    const std::vector<std::pair<QString, bool>> roomModes = {
        {"False", false}, {"false", true}, {"True", true}, {"0", true}, {"", true}};
    for (const auto& [text, expected] : roomModes) {
        HUBConnectionData record;
        parseLookupData(pairsOf({{"IsRoomMode", text}}), record);
        EXPECT_EQ(record.serverIsRoomMode(), expected) << text.toStdString();
    }
}

TEST_F(LookupReplyParsing, AddressesAccumulateAndUnknownKeysArePrinted)
{
    HUBConnectionData record;
    record.setServerIPAddresses({"192.168.0.1"});
    // Addresses are appended after the existing one in reply order, with duplicates kept. Key
    // names are matched by case, so "ipaddress" is printed as unhandled like "Colour", giving 2.
    parseLookupData(pairsOf({{"IPAddress", "10.0.0.1"}, {"Colour", "blue"}, {"IPAddress", "10.0.0.2"},
                             {"IPAddress", "10.0.0.1"}, {"ipaddress", "10.9.9.9"}}),
                    record);
    EXPECT_EQ(record.serverIPAddresses(), (QStringList{"192.168.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(printedCount("Unhandled element encountered parsing pin lookup data"), 2);
    // A pair without a Key child counts as unrecognised too.
    parseLookupData(pairsOf({}, "<KeyValue><Value>x</Value></KeyValue>"), record);
    EXPECT_EQ(printedCount("Unhandled element encountered parsing pin lookup data"), 3);
}

TEST_F(LookupReplyParsing, DocumentParserFillsTheSharedRecordAndCountsFailures)
{
    lookupPin parser;
    // A network reply: pairs under the result's second child.
    parser.parsePINDataWithData(testsupport::lookupPinReply(kAllSix), true);
    const auto shared = HUBConnectionData::sharedHUBConnectionData();
    EXPECT_EQ(shared->serverIPAddresses(), QStringList{"10.0.0.5"});
    EXPECT_EQ(shared->serverServicePort(), 8443);
    EXPECT_EQ(lookupPin::failureCount(), 0);

    // No "CertificateHash" anywhere: one failure each time, the record untouched.
    parser.parsePINDataWithData("<a><b/></a>", true);
    parser.parsePINDataWithData("<a><b/></a>", true);
    EXPECT_EQ(lookupPin::failureCount(), 2);
    EXPECT_EQ(shared->serverIPAddresses().size(), 1);

    // Unreadable, too short, and an unknown key.
    parser.parsePINDataWithData("<CertificateHash>", true);
    parser.parsePINDataWithData("<a>CertificateHash</a>", true);
    parser.parsePINDataWithData(testsupport::lookupPinReply({{"CertificateHash", "ff"}, {"Colour", "x"}}), true);
    EXPECT_EQ(lookupPin::failureCount(), 5);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->serverCertificateHash(), "ff");
    // Published whole: a record taken before the later replies never changed.
    EXPECT_EQ(shared->serverCertificateHash(), "ab12cd");
}

TEST_F(LookupReplyParsing, HubCompletionDocumentPositions)
{
    const QByteArray pairs = testsupport::keyValueElements({{"IPAddress", "10.1.1.1"}, {"CertificateHash", "aa"}});
    lookupPin parser;
    // With false the pairs sit under Data in the completion document. The second parse puts a
    // MeetingId before Data and still finds the pairs.
    parser.parsePINDataWithData("<PinLookupCompleteArgs><Status>0</Status><Data>" + pairs + "</Data></PinLookupCompleteArgs>",
                                false);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->serverIPAddresses(), QStringList{"10.1.1.1"});

    // Reset so the second check cannot pass on the first parse's record.
    HUBConnectionData::setSharedHUBConnectionData(std::make_shared<HUBConnectionData>());
    parser.parsePINDataWithData("<PinLookupCompleteArgs><Status>0</Status><MeetingId>m</MeetingId><Data>" + pairs
                                    + "</Data></PinLookupCompleteArgs>",
                                false);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->serverIPAddresses(), QStringList{"10.1.1.1"});
    EXPECT_EQ(lookupPin::failureCount(), 0);
}

}  // namespace
