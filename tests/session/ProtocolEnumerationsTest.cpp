/*
 * Checks the protocol enumerations' conversions between cases, raw wire values, case names and
 * hash values. Raw texts must match exactly, including letter case and spaces. Integer drop
 * reasons map only from 0 to 3. Marker colours follow declaration order, and each colour's hash
 * equals its position.
 */
#include "session/ProtocolEnumerations.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(ProtocolEnumerationsTest, ModeratedModeParsesOnlyExactRawTexts)
{
    const std::vector<std::tuple<ModeratedMode, QString, QString>> cases = {
        {ModeratedMode::STRICT, "Strict", "STRICT"},
        {ModeratedMode::SELFPROMOTED, "Selfpromoted", "SELFPROMOTED"},
        {ModeratedMode::UNMANAGED, "Unmanaged", "UNMANAGED"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [mode, raw, name] = cases[i];
        EXPECT_EQ(moderatedModeFromRaw(raw), mode);
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(caseName(mode), name);
        // The cases are listed in declaration order, so each mode's hash is expected to equal its
        // position there.
        EXPECT_EQ(hashValue(mode), i);
    }
    // "STRICT" is the case name, not the raw text, so it is rejected like the wrong-case and
    // padded forms.
    for (const QString bad : {"strict", "SelfPromoted", "Selfpromoted ", " Unmanaged", "", "STRICT"}) {
        EXPECT_FALSE(moderatedModeFromRaw(bad).has_value()) << bad.toStdString();
    }
}

TEST(ProtocolEnumerationsTest, MeetingTypeRawTextsAndTokenTypes)
{
    const std::vector<std::tuple<MeetingType, QString, QString>> cases = {
        {MeetingType::PinBased, "Pin", "Pin"},
        {MeetingType::MeetingIDBased, "Meeting", "MeetingID"},
        {MeetingType::MeetingIDAndPinBased, "MeetingAndPin", "PinAndMeetingID"},
    };
    for (const auto& [type, raw, token] : cases) {
        EXPECT_EQ(meetingTypeFromRaw(raw), type);
        EXPECT_EQ(rawValue(type), raw);
        // The authentication token type is a third spelling, distinct from both raw text and case
        // name, as the MeetingIDAndPinBased row shows.
        EXPECT_EQ(authenticationTokenType(type), token);
    }
    EXPECT_EQ(caseName(MeetingType::MeetingIDAndPinBased), "MeetingIDAndPinBased");
    // Token types and case names are not raw texts and must not parse.
    for (const QString bad : {"MeetingID", "PinAndMeetingID", "pin", "PinBased"}) {
        EXPECT_FALSE(meetingTypeFromRaw(bad).has_value()) << bad.toStdString();
    }
}

TEST(ProtocolEnumerationsTest, DropReasonFromInteger)
{
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, "HubInLockedMeeting"}, {1, "FailHubReset"}, {2, "FailAddMeeting"}, {3, "HubResetTimeout"}};
    for (const auto& [raw, name] : cases) {
        const auto reason = dropReasonFromRaw(raw);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(rawValue(*reason), raw);
        EXPECT_EQ(hashValue(*reason), static_cast<std::size_t>(raw));
        EXPECT_EQ(caseName(*reason), name);
    }
    // 1 << 40 has zero in its low 32 bits, so a value narrowed to 32 bits would read as the valid
    // raw 0; it must still be rejected.
    for (const qint64 bad : {4LL, -1LL, 1LL << 40}) {
        EXPECT_FALSE(dropReasonFromRaw(bad).has_value()) << bad;
    }
}

TEST(ProtocolEnumerationsTest, MarkerColorsInDeclarationOrder)
{
    const QStringList names = {"LightYellow", "Yellow",     "DarkYellow", "LightOrange", "Orange",    "DarkOrange",
                               "LightRed",    "Red",        "DarkRed",    "LightPurple", "Purple",    "DarkPurple",
                               "LightBlue",   "Blue",       "DarkBlue",   "LightGreen",  "Green",     "DarkGreen",
                               "White",       "Gray",       "Black"};
    const auto& all = allMarkerColors();
    ASSERT_EQ(all.size(), 21u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(caseName(all[i]), names[static_cast<qsizetype>(i)]);
        EXPECT_EQ(hashValue(all[i]), i);
        EXPECT_EQ(markerColorFromName(names[static_cast<qsizetype>(i)]), all[i]);
    }
    EXPECT_EQ(all.back(), MarkerColor::Black);
    // Name lookup is case sensitive.
    EXPECT_FALSE(markerColorFromName("black").has_value());
}

}  // namespace
