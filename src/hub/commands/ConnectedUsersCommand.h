#pragma once

#include "hub/commands/Command.h"
#include "hub/connection/ClientDataStreamDelegate.h"

#include <QStringList>

#include <optional>

class CommandConnection;

// kQNC_CONNECTED_USERS: the hub's list of participants. Each payload becomes new ConnectedUser
// records; the own record (the authentication reply's uniqueID) goes first, the others follow by
// role (moderators first) and name. privateConnectedUsersEvent, then streamUsersUpdatedEvent,
// on the delegates of CommandConnection::current(). A payload equal to the last one of the
// connection (read for the same own ID) changes nothing and is not handed on: a hub that resends
// its list costs a comparison. A large list (kReadAwayBytes or more, up to a whole frame) is read
// on a worker thread while the connection holds the frames behind it, so the events keep their place.
class ConnectedUsersCommand : public Command {
public:
    // Bounds for hostile lists: participants beyond the first kMaxParticipants are left out
    // (the own record is still recognised; the cut is reported once per connection, as a warning),
    // and an avatar text over kMaxAvatarBytes is dropped.
    static constexpr qsizetype kMaxParticipants = 1000;
    static constexpr qsizetype kMaxAvatarBytes = 1024 * 1024;

    ConnectedUsersCommand() : Command(CommandEnum::kQNC_CONNECTED_USERS) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The list as the delegates get it: the own record (none when absent) and the others, ordered
    // when the own record is there, in document order otherwise.
    struct Result {
        ConnectedUserList users;  // own record first when present
        std::shared_ptr<const ConnectedUser> me;
        qsizetype leftOut = 0;    // participants over the limit
    };
    // The whole payload (text, pre-check, list read an entry at a time); nothing when it is
    // refused (logged). Safe from any thread.
    std::optional<Result> read(const QByteArray& payload, const QString& ownUserID) const;

    // Orders participants by name, then (keeping that order among equals) by role ID, highest first.
    static void sortParticipants(ConnectedUserList& users);
    // Name order: ASCII pairs byte by byte, any other pair by the code points of their canonical
    // decompositions, so canonically equivalent names compare equal. <0, 0, >0.
    static int compareNames(const QString& a, const QString& b);

private:
    // Remembers the list for the connection and raises the two events (main thread).
    void deliver(CommandConnection& connection, const QByteArray& payload, const QString& ownID,
                 const Result& result) const;

};
