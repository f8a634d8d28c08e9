/*
 * Maps each protocol enumeration to and from text through constant tables of case-and-name pairs,
 * which two generic helpers search in order. A type can have several tables: ModeratedMode and
 * MeetingType keep the hub's raw text apart from the case name, and MeetingType has a third text
 * for the authentication token type. DropReasonEnum parses by numeric range instead, and the list
 * of marker colours is built once from their name table.
 */
#include "session/ProtocolEnumerations.h"

namespace {

template <typename E, std::size_t N>
std::optional<E> findByText(const std::array<std::pair<E, const char*>, N>& table, const QString& text)
{
    // Compares exactly and case-sensitively and returns the first match: "Strict" gives STRICT,
    // while "strict" or "STRICT" gives nothing from kModeratedRaw.
    for (const auto& [value, name] : table) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
QString textOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [v, name] : table) {
        if (v == value) {
            return QString::fromLatin1(name);
        }
    }
    // Only reached for a value that is not in the table; callers then get an empty string.
    return QString();
}

constexpr std::array<std::pair<ModeratedMode, const char*>, 3> kModeratedRaw = {{
    {ModeratedMode::STRICT, "Strict"},
    {ModeratedMode::SELFPROMOTED, "Selfpromoted"},
    {ModeratedMode::UNMANAGED, "Unmanaged"},
}};
constexpr std::array<std::pair<ModeratedMode, const char*>, 3> kModeratedNames = {{
    {ModeratedMode::STRICT, "STRICT"},
    {ModeratedMode::SELFPROMOTED, "SELFPROMOTED"},
    {ModeratedMode::UNMANAGED, "UNMANAGED"},
}};

constexpr std::array<std::pair<MeetingType, const char*>, 3> kMeetingRaw = {{
    {MeetingType::PinBased, "Pin"},
    {MeetingType::MeetingIDBased, "Meeting"},
    {MeetingType::MeetingIDAndPinBased, "MeetingAndPin"},
}};
constexpr std::array<std::pair<MeetingType, const char*>, 3> kMeetingNames = {{
    {MeetingType::PinBased, "PinBased"},
    {MeetingType::MeetingIDBased, "MeetingIDBased"},
    {MeetingType::MeetingIDAndPinBased, "MeetingIDAndPinBased"},
}};
// Differs from kMeetingRaw in two cases, so the token type cannot be taken from rawValue:
// MeetingIDBased is "MeetingID" here and "Meeting" there.
constexpr std::array<std::pair<MeetingType, const char*>, 3> kMeetingTokenTypes = {{
    {MeetingType::PinBased, "Pin"},
    {MeetingType::MeetingIDBased, "MeetingID"},
    {MeetingType::MeetingIDAndPinBased, "PinAndMeetingID"},
}};

constexpr std::array<std::pair<DropReasonEnum, const char*>, 4> kDropNames = {{
    {DropReasonEnum::HubInLockedMeeting, "HubInLockedMeeting"},
    {DropReasonEnum::FailHubReset, "FailHubReset"},
    {DropReasonEnum::FailAddMeeting, "FailAddMeeting"},
    {DropReasonEnum::HubResetTimeout, "HubResetTimeout"},
}};

constexpr std::array<std::pair<MarkerColor, const char*>, kMarkerColorCount> kMarkerNames = {{
    {MarkerColor::LightYellow, "LightYellow"}, {MarkerColor::Yellow, "Yellow"},
    {MarkerColor::DarkYellow, "DarkYellow"},   {MarkerColor::LightOrange, "LightOrange"},
    {MarkerColor::Orange, "Orange"},           {MarkerColor::DarkOrange, "DarkOrange"},
    {MarkerColor::LightRed, "LightRed"},       {MarkerColor::Red, "Red"},
    {MarkerColor::DarkRed, "DarkRed"},         {MarkerColor::LightPurple, "LightPurple"},
    {MarkerColor::Purple, "Purple"},           {MarkerColor::DarkPurple, "DarkPurple"},
    {MarkerColor::LightBlue, "LightBlue"},     {MarkerColor::Blue, "Blue"},
    {MarkerColor::DarkBlue, "DarkBlue"},       {MarkerColor::LightGreen, "LightGreen"},
    {MarkerColor::Green, "Green"},             {MarkerColor::DarkGreen, "DarkGreen"},
    {MarkerColor::White, "White"},             {MarkerColor::Gray, "Gray"},
    {MarkerColor::Black, "Black"},
}};

}  // namespace

std::optional<ModeratedMode> moderatedModeFromRaw(const QString& raw) { return findByText(kModeratedRaw, raw); }
QString rawValue(ModeratedMode mode) { return textOf(kModeratedRaw, mode); }
QString caseName(ModeratedMode mode) { return textOf(kModeratedNames, mode); }

std::optional<MeetingType> meetingTypeFromRaw(const QString& raw) { return findByText(kMeetingRaw, raw); }
QString rawValue(MeetingType type) { return textOf(kMeetingRaw, type); }
QString caseName(MeetingType type) { return textOf(kMeetingNames, type); }
QString authenticationTokenType(MeetingType type) { return textOf(kMeetingTokenTypes, type); }

std::optional<DropReasonEnum> dropReasonFromRaw(qint64 raw)
{
    // The accepted range 0-3 is exactly the set of declared raw values, so the cast always yields
    // a named case.
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<DropReasonEnum>(raw);
}
QString caseName(DropReasonEnum reason) { return textOf(kDropNames, reason); }

const std::array<MarkerColor, kMarkerColorCount>& allMarkerColors()
{
    // Built once, on the first call, in kMarkerNames order, which follows the declaration;
    // initialising a local static is thread-safe, so concurrent first callers share one array.
    static const std::array<MarkerColor, kMarkerColorCount> all = [] {
        std::array<MarkerColor, kMarkerColorCount> out{};
        for (std::size_t i = 0; i < kMarkerColorCount; ++i) {
            out[i] = kMarkerNames[i].first;
        }
        return out;
    }();
    return all;
}
QString caseName(MarkerColor color) { return textOf(kMarkerNames, color); }
// Parses by case name, the only text marker colours have: "DarkRed" gives DarkRed, and "darkred"
// gives nothing.
std::optional<MarkerColor> markerColorFromName(const QString& name) { return findByText(kMarkerNames, name); }
