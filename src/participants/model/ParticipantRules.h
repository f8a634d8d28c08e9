#pragma once

#include "session/ProtocolEnumerations.h"

#include <QString>
#include <QUrl>

#include <optional>

// The rules of the participants panel that draw nothing: who may open whose row and with which
// buttons, which promotion button the own row carries, when the session controls are enabled, the
// role banners and role words, the search keys and the address of the moderator-invite request.
namespace participants {

// Role IDs as the hub sends them: -1 no role, 0 viewer, 1 presenter, 2 moderator; any other value
// counts as a viewer.
inline constexpr qint64 kNoRole = -1;
inline constexpr qint64 kModeratorRole = 2;

// The line of buttons an open row shows.
enum class RoleView {
    None,       // the row does not open
    Guest,      // Moderator, Presenter, Disconnect
    Presenter,  // Moderator, Viewer, Disconnect
    Moderator,  // Viewer, Presenter, Disconnect
    Unmanaged,  // Disconnect alone
};

// What selecting a row opens, from the meeting's moderation mode, the local user's role, the
// selected participant's role and whether the row is the local user's own.
RoleView selectionDecision(ModeratedMode mode, qint64 myRoleId, qint64 participantRoleId, bool isOwnRow);

enum class OwnRowButton { None, BecomeModerator, RequestModeratorInvite };

// The own row's promotion button: "Become Moderator" in a self-promoted meeting for a local user
// without a role, and in a strict meeting for a viewer or presenter holding a stored token
// (`tokenModerator`); "Request Moderator Invite" for that viewer or presenter without the token.
OwnRowButton ownRowButton(ModeratedMode mode, qint64 myRoleId, bool isOwnRow, bool tokenModerator);

// The lock switch: always on hubs before major version 3, else exactly with the permission.
bool lockEnabled(qint64 hubVersionMajor, bool mayLockSession);
// The end-session button: nothing to decide without users (the button keeps its state); one user
// alone cannot end a session for others; otherwise as the lock switch with "DisconnectOtherUsers".
std::optional<bool> endSessionEnabled(qsizetype userCount, qint64 hubVersionMajor, bool mayDisconnectOthers);

// The banner after the local user's role changed; none while no role is known (-1).
std::optional<QString> roleBanner(qint64 roleId);

// The word a row shows for a role name: "Moderator", "Presenter", "Viewer" (for "guest"), in any
// letter case; any other name as received.
QString roleWord(const QString& roleName);

// Width of the "Request Moderator Invite" button: 312, widened to 7 points a character when the
// title needs more.
int requestInviteButtonWidth(const QString& title);

// Search: a name's key and the query are compared in composed form (NFC), lower-cased without
// regard to the locale; the query must occur in the key as it stands (no trimming, accents count).
// An empty query matches every name.
QString searchKey(const QString& name);
QString searchQuery(const QString& typed);
bool searchMatches(const QString& key, const QString& query);

// The moderator-invite service address for a lookup server given as a host name, an IPv4 address
// or a bracketed IPv6 address, each with an optional port. Anything else gives nothing and the
// reason in `reason`.
std::optional<QUrl> inviteEndpoint(const QString& server, QString* reason = nullptr);

}  // namespace participants
