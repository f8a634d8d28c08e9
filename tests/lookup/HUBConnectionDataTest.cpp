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
    EXPECT_FALSE(record.serverValidated());
    EXPECT_EQ(record.meetingType(), MeetingType::PinBased);
    EXPECT_EQ(record.pin(), "");
    EXPECT_EQ(record.scheduledMeetingID(), "");
    EXPECT_EQ(record.queryURL().toString(), "");
}

TEST(HUBConnectionData, SharedByReference)
{
    auto looked = std::make_shared<HUBConnectionData>();
    HUBConnectionData::setSharedHUBConnectionData(looked);
    HUBConnectionData::sharedHUBConnectionData()->setServerValidated(true);
    EXPECT_TRUE(looked->serverValidated());
    // Replacing with nothing installs a fresh default record.
    HUBConnectionData::setSharedHUBConnectionData(nullptr);
    EXPECT_NE(HUBConnectionData::sharedHUBConnectionData(), nullptr);
    EXPECT_FALSE(HUBConnectionData::sharedHUBConnectionData()->serverValidated());
}

}  // namespace
