#pragma once

#include "session/ProtocolEnumerations.h"

#include <QString>

// The hub's authentication (or reconnection) reply. The connection holds one per connection,
// starting at these defaults. Written only by the reply readers on the main thread, which fill a
// copy and publish it in the record's place: a record handed out is never changed.
class AuthResponse {
public:
    bool authenticated = false;
    QString authState;
    QString serverName;
    QString reconnectID;  // a secret: log it only through Message::maskSecret
    QString uniqueID;     // the client's own user ID in the meeting (hub's GUID text)
    QString userName;
    QString hubLockStatus;  // "Locked" means locked
    // Hub protocol version parts; -1 until the hub reports them.
    qint64 hubVersionMajor = -1;
    qint64 hubVersionMinor = -1;
    qint64 hubVersionBug = -1;
    qint64 hubVersionBuild = -1;
    // Bit flags; bit 1 (value 2) set: the hub accepts the media-streaming path. -1: not reported.
    qint64 streamSupported = -1;
    QString meetingID;
    ModeratedMode moderatedMode = ModeratedMode::UNMANAGED;
};
