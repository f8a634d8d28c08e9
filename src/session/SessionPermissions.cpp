/*
 * Converts SessionPermissions to and from the feature-name texts the hub uses, and role numbers to
 * Roles. Two parallel arrays, both indexed by an enumerator's declared position, pair each
 * permission with its text. Their order must therefore match the enum declaration.
 */
#include "session/SessionPermissions.h"

namespace {

// Entry i is the text of the enumerator at position i. Reordering this array or the enum without
// the other pairs permissions with the wrong names.
const std::array<const char*, kSessionPermissionCount> kRawTexts = {
    "RemoteView",     "Present",        "AnnotateRemotely",     "AnnotateLocally",
    "SendFiles",      "ReceiveFiles",   "DisconnectOtherUsers", "UpdateAvatar",
    "UpdateUsername", "TakeOver",       "LockSession",
};

}  // namespace

const std::array<SessionPermissions, kSessionPermissionCount>& allPermissions()
{
    static const std::array<SessionPermissions, kSessionPermissionCount> all = {
        SessionPermissions::CAN_REMOTE_VIEW,
        SessionPermissions::CAN_PRESENT,
        SessionPermissions::CAN_REMOTELY_ANNOTATE,
        SessionPermissions::CAN_LOCALLY_ANNOTATE,
        SessionPermissions::CAN_SEND_FILES,
        SessionPermissions::CAN_RECEIVE_FILES,
        SessionPermissions::CAN_DISCONNECT_OTHER_USERS,
        SessionPermissions::CAN_UPDATE_AVATAR,
        SessionPermissions::CAN_UPDATE_USERNAME,
        SessionPermissions::CAN_TAKEOVER,
        SessionPermissions::CAN_LOCK_SESSION,
    };
    return all;
}

QString rawValue(SessionPermissions permission)
{
    // Looks up the text by position. For example, CAN_TAKEOVER is at position 9 and gives
    // "TakeOver".
    return QString::fromLatin1(kRawTexts[position(permission)]);
}

std::optional<SessionPermissions> sessionPermissionsFromRawValue(const QString& text)
{
    // Tries each of the eleven texts in turn. The comparison is case-sensitive, so "takeover"
    // yields nullopt.
    for (const SessionPermissions p : allPermissions()) {
        if (text == QLatin1String(kRawTexts[position(p)])) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<Roles> rolesFromRawValue(qint64 value)
{
    // Only the four declared IDs map to a value. For example, 3 or -2 gives nullopt rather than
    // being cast into an enumerator the enum does not name.
    switch (value) {
    case -1: return Roles::unassigned;
    case 0: return Roles::guest;
    case 1: return Roles::presenter;
    case 2: return Roles::moderator;
    default: return std::nullopt;
    }
}
