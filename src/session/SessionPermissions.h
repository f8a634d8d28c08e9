#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// What a participant's role allows. The raw texts are the feature names the hub lists in a role.
enum class SessionPermissions {
    CAN_REMOTE_VIEW,
    CAN_PRESENT,
    CAN_REMOTELY_ANNOTATE,
    CAN_LOCALLY_ANNOTATE,
    CAN_SEND_FILES,
    CAN_RECEIVE_FILES,
    CAN_DISCONNECT_OTHER_USERS,
    CAN_UPDATE_AVATAR,
    CAN_UPDATE_USERNAME,
    CAN_TAKEOVER,
    CAN_LOCK_SESSION,
};

inline constexpr std::size_t kSessionPermissionCount = 11;

// All eleven, in declaration order.
const std::array<SessionPermissions, kSessionPermissionCount>& allPermissions();

QString rawValue(SessionPermissions permission);
// Exactly one of the eleven raw texts (case-sensitive); nothing for any other text.
std::optional<SessionPermissions> sessionPermissionsFromRawValue(const QString& text);

// Position in the declaration.
inline std::size_t position(SessionPermissions permission)
{
    return static_cast<std::size_t>(permission);
}

inline std::size_t qHash(SessionPermissions permission, std::size_t seed = 0) noexcept
{
    return position(permission) ^ seed;
}

// The protocol's role IDs.
enum class Roles : qint64 {
    unassigned = -1,
    guest = 0,
    presenter = 1,
    moderator = 2,
};

inline qint64 rawValue(Roles role)
{
    return static_cast<qint64>(role);
}

// -1, 0, 1 and 2 only.
std::optional<Roles> rolesFromRawValue(qint64 value);

inline std::size_t qHash(Roles role, std::size_t seed = 0) noexcept
{
    return static_cast<std::size_t>(rawValue(role) + 1) ^ seed;
}
