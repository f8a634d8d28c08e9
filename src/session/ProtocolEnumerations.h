#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// Small closed sets that the hub protocol and the session records share. Each parses from its raw
// value (exact match; anything else gives none) and prints back. Equality is that of the cases.

// How roles are managed in the meeting (raw texts "Strict", "Selfpromoted", "Unmanaged").
enum class ModeratedMode { STRICT, SELFPROMOTED, UNMANAGED };

std::optional<ModeratedMode> moderatedModeFromRaw(const QString& raw);
QString rawValue(ModeratedMode mode);
QString caseName(ModeratedMode mode);

// How the client was given access to the meeting (raw texts "Pin", "Meeting", "MeetingAndPin").
enum class MeetingType { PinBased, MeetingIDBased, MeetingIDAndPinBased };

std::optional<MeetingType> meetingTypeFromRaw(const QString& raw);
QString rawValue(MeetingType type);
QString caseName(MeetingType type);
// The token type the authentication request sends: "Pin", "MeetingID", "PinAndMeetingID".
QString authenticationTokenType(MeetingType type);

// Why the hub drops the client; carried as its raw value.
enum class DropReasonEnum : qint64 {
    HubInLockedMeeting = 0,
    FailHubReset = 1,
    FailAddMeeting = 2,
    HubResetTimeout = 3,
};

std::optional<DropReasonEnum> dropReasonFromRaw(qint64 raw);
inline qint64 rawValue(DropReasonEnum reason) { return static_cast<qint64>(reason); }
QString caseName(DropReasonEnum reason);

// The annotation marker colours, in declaration order (no raw values).
enum class MarkerColor {
    LightYellow,
    Yellow,
    DarkYellow,
    LightOrange,
    Orange,
    DarkOrange,
    LightRed,
    Red,
    DarkRed,
    LightPurple,
    Purple,
    DarkPurple,
    LightBlue,
    Blue,
    DarkBlue,
    LightGreen,
    Green,
    DarkGreen,
    White,
    Gray,
    Black,
};

inline constexpr std::size_t kMarkerColorCount = 21;
const std::array<MarkerColor, kMarkerColorCount>& allMarkerColors();
QString caseName(MarkerColor color);
std::optional<MarkerColor> markerColorFromName(const QString& name);

// Hash values: the position in declaration order; for DropReasonEnum the raw value.
inline std::size_t hashValue(ModeratedMode v) { return static_cast<std::size_t>(v); }
inline std::size_t hashValue(MeetingType v) { return static_cast<std::size_t>(v); }
inline std::size_t hashValue(DropReasonEnum v) { return static_cast<std::size_t>(v); }
inline std::size_t hashValue(MarkerColor v) { return static_cast<std::size_t>(v); }
