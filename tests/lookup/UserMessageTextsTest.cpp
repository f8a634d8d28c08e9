/*
 * Checks the table of user-facing message texts keyed by MessageType. It has one entry per enum
 * value, and its rows follow the enum order with unique case names. With no translation catalogue
 * installed, every text is its English key. A sample of messages must match their exact English,
 * and translator comments have a fixed form. Threads that read the table for the first time at
 * once must all get the same table object.
 */
#include "lookup/UserMessageTexts.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include <thread>

namespace {

TEST(UserMessageTexts, EveryIdentifierHasItsEnglishText)
{
    const auto& texts = userMessageTexts();
    // The size must equal the enum count, so no value is missing and none is extra.
    ASSERT_EQ(texts.size(), kMessageTypeCount);
    const auto& rows = userMessageRows();
    QSet<QString> names;
    for (int i = 0; i < kMessageTypeCount; ++i) {
        const auto type = static_cast<MessageType>(i);
        // Row i must describe enum value i, because the rows are indexed by the enum's integer
        // value.
        EXPECT_EQ(static_cast<int>(rows[i].type), i) << rows[i].caseName;
        names.insert(QString::fromLatin1(rows[i].caseName));
        ASSERT_TRUE(texts.contains(type)) << i;
        EXPECT_FALSE(texts.value(type).isEmpty()) << i;
        // No translation catalogue is installed: every text is its English key.
        EXPECT_EQ(texts.value(type), QString::fromUtf8(rows[i].english)) << i;
    }
    // A repeated case name would leave the set smaller than the count.
    EXPECT_EQ(names.size(), kMessageTypeCount);
}

TEST(UserMessageTexts, ExactTextsOfTheLookupMessagesAndTrickyRows)
{
    // The texts are compared byte for byte, including the double spaces after some full stops, the
    // ampersand and the capitalised "PRESENT".
    const std::vector<std::pair<MessageType, QString>> cases = {
        {MessageType::PinEntry_PINEntryInstructions_iOS, "Enter PIN & Connect to a Screen"},
        {MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS,
         "The server responded with unexpected information. Please try connecting again."},
        {MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS,
         "There was a problem connecting to the enterprise server. Please ensure you have a good network connection "
         "and try connecting again."},
        {MessageType::Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS,
         "The link you were provided to connect is not in the correct format. You can still connect using a PIN."},
        {MessageType::Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS,
         "Scheduled sessions are not supported by your organization's enterprise server version"},
        {MessageType::Tolvex_ScheduledMeetingURLRecievedWhileConnected_iOS,
         "You're already connected to a session.  To join another session, please disconnect first."},
        {MessageType::Settings_AutoDiscoverFailed_iOS,
         "Your enterprise server wasn't found. Please ensure you're connected to your corporate network and try again, "
         "or manually enter the server address in settings."},
        {MessageType::Present_NoFilesAvailableToShare_iOS,
         "No documents are available.  To share a document, send it to the Zorvo Plexa app from another app."},
        {MessageType::Present_PresentStoppedDisplayTakenOverOrMeetingUnlocked_iOS,
         "Your presentation has been stopped.  Either the display you were presenting on was taken over by another "
         "attendee, or the session was unlocked."},
        {MessageType::PresentAllCaps_Present_iOS, "PRESENT"},
    };
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(userMessageText(type), text) << static_cast<int>(type);
    }
    // Only the fixed prefix of the placeholder is checked; the example address after it is not.
    EXPECT_TRUE(userMessageText(MessageType::Settings_ManualAddressPlaceholder_iOS).startsWith("Example: "));
    // Rows sharing an English key share the text.
    EXPECT_EQ(userMessageText(MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS),
              userMessageText(MessageType::Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS));
    EXPECT_EQ(userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS),
              userMessageText(MessageType::Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS));
}

TEST(UserMessageTexts, TranslatorComments)
{
    const auto& rows = userMessageRows();
    // A translator comment reads "platform: <platform> - <description>", as shown by rows 0, 8 and
    // 12.
    EXPECT_EQ(rows[0].translatorComment(), "platform: iOS - PIN entry instructions");
    EXPECT_EQ(rows[8].translatorComment(), "platform: iOSAndMacOS - Enterprise server error alert");
    EXPECT_EQ(rows[12].translatorComment(),
              "platform: iOSAndMacOS - There was a problem connecting to the enterprise server");
}

TEST(UserMessageTexts, BuiltOnceForConcurrentFirstReaders)
{
    // Each of the four threads writes only its own slot. The threads are joined before the slots
    // are read, so all four addresses are final when they are compared.
    const QHash<MessageType, QString>* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // The lambda takes its slot by reference and stores the address of the table that the
        // first access returns.
        threads.emplace_back([&slot] { slot = &userMessageTexts(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto* table : seen) {
        // Every thread must have seen the same object that a later call returns, not a copy built
        // by a rival thread.
        EXPECT_EQ(table, &userMessageTexts());
    }
}

}  // namespace
