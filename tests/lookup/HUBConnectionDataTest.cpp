/*
 * Tests HUBConnectionData's default values and its shared record. setSharedHUBConnectionData
 * installs the given pointer itself, updateSharedHUBConnectionData publishes an edited copy while
 * earlier holders keep the old record, and setting null installs a fresh default record.
 */
#include "lookup/HUBConnectionData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>


namespace {

TEST(HUBConnectionData, Defaults)
{
    const HUBConnectionData record;
    EXPECT_TRUE(record.serverIPAddresses().isEmpty());
    EXPECT_EQ(record.serverServicePort(), 0);
    EXPECT_EQ(record.serverCertificateHash(), "");
    EXPECT_EQ(record.serverClientHostName(), "");
    EXPECT_EQ(record.serverClientVersion(), "");
    EXPECT_FALSE(record.serverIsRoomMode());
    // By default a record describes a PIN-based meeting, with every text empty and port 0.
    EXPECT_EQ(record.meetingType(), MeetingType::PinBased);
    EXPECT_EQ(record.pin(), "");
    EXPECT_EQ(record.scheduledMeetingID(), "");
    EXPECT_EQ(record.queryURL().toString(), "");
}

TEST(HUBConnectionData, SharedRecordIsPublishedWholeAndNeverChangedInPlace)
{
    auto looked = std::make_shared<HUBConnectionData>();
    looked->setServerIPAddresses({"10.0.0.1", "10.0.0.2"});
    HUBConnectionData::setSharedHUBConnectionData(looked);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData(), looked);  // the record itself, no copy

    // A change publishes a changed copy; holders of the old record still see it unchanged.
    const auto held = HUBConnectionData::sharedHUBConnectionData();
    const auto changed = HUBConnectionData::updateSharedHUBConnectionData(
        [](HUBConnectionData& record) { record.setServerIPAddresses(record.serverIPAddresses().mid(1)); });
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData(), changed);
    EXPECT_EQ(changed->serverIPAddresses(), QStringList{"10.0.0.2"});
    EXPECT_EQ(held->serverIPAddresses(), (QStringList{"10.0.0.1", "10.0.0.2"}));

    // Replacing with nothing installs a fresh default record.
    HUBConnectionData::setSharedHUBConnectionData(nullptr);
    // After setting null, the getter still returns a record, not null.
    EXPECT_NE(HUBConnectionData::sharedHUBConnectionData(), nullptr);
    EXPECT_TRUE(HUBConnectionData::sharedHUBConnectionData()->serverIPAddresses().isEmpty());
}

}  // namespace
