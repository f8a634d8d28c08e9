#pragma once

#include "hub/connection/AuthRequest.h"
#include "hub/connection/DelegateRegistry.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class AuthResponse;
class RoomConfiguration;
class ServerConfiguration;

// The hub connection as the command readers and writers reach it: its delegates, the records the
// replies fill, the shared user name and reconnect ID, and the two operations the handshake
// readers need. The program points it at the connection's single instance; tests put a
// connection of their own in its place.
//
// Readers hold the object they got from current() until they return, so a connection dropped by
// one of its own delegates during a fan-out stays valid for the rest of the handling.
class CommandConnection {
public:
    virtual ~CommandConnection() = default;

    // The connection's ordered delegates, for fan-outs.
    virtual const DelegateRegistry& delegates() const = 0;

    // The connection's records. Other threads may hold what these return, so a record handed out
    // is never changed: the reply readers change a copy and publish it with the setters.
    virtual std::shared_ptr<AuthResponse> authResponse() const = 0;
    virtual std::shared_ptr<RoomConfiguration> roomConfig() const = 0;
    virtual std::shared_ptr<ServerConfiguration> serverConfig() const = 0;
    virtual void setAuthResponse(const AuthResponse& record) = 0;
    virtual void setRoomConfig(const RoomConfiguration& record) = 0;
    virtual void setServerConfig(const ServerConfiguration& record) = 0;

    // What the authentication request is built from (shared user name, the hub record's meeting
    // type, PIN and scheduled meeting, the checked certificate's SHA-1, the application version).
    virtual AuthRequestInputs authRequestInputs() const = 0;
    // The application's short version, sent with the reconnect request.
    virtual QString appVersion() const = 0;

    // Shared values of the whole program.
    virtual QString username() const = 0;
    virtual void setUsername(const QString& name) = 0;
    virtual QString reconnectID() const = 0;
    virtual void setReconnectID(const QString& reconnectID) = 0;

    // Stops the connect timer.
    virtual void invalidateTimeoutTimer() = 0;
    // Sends the configuration request at once (direct path).
    virtual void sendConfigRequest() = 0;

    // Stops the frame reader from handing over further frames until the returned function has run
    // (main thread), so that a reader finishing its work on another thread keeps its place among
    // the frames. The function answers whether the frame's stream is still the one read (false
    // after a new stream pair or an end: the late result is dropped). Empty when the connection
    // cannot hold its frames: the reader then works at once.
    virtual std::function<bool()> holdReading() { return {}; }

    // What the users reader remembers of this connection (main thread): the last list it handed
    // on, with the own ID it was read for, and whether the participant limit has been reported.
    // It lives and ends with the connection, so a new connection starts from nothing.
    struct UsersListMemory {
        QByteArray lastPayload;
        QString lastOwnID;
        bool limitReported = false;
    };
    UsersListMemory& usersListMemory() { return m_usersListMemory; }

    // The connection the commands work on now; null when there is none.
    using Provider = std::function<std::shared_ptr<CommandConnection>()>;
    static std::shared_ptr<CommandConnection> current();
    // current() without a reference taken per call, for a caller that is done with the connection
    // when it returns: inside a ReadingScope the scope's answer, which the scope keeps alive to its
    // end even when the provider changes meanwhile; else the provider's answer, held in `hold`.
    static CommandConnection* current(std::shared_ptr<CommandConnection>& hold);
    // Replaces where current() comes from (the hub connection installs its own); an empty
    // function leaves the commands without a connection.
    static void setProvider(Provider provider);
    static Provider provider();
    // Tells current() that what the provider returns has changed (the hub connection calls it when
    // its single instance is created or dropped).
    static void providerChanged();

    // While one is alive on a thread, current() asks the provider once and hands out that answer
    // until the provider changes, instead of asking for every frame; fan-outs keep their delegate
    // list the same way (DelegateRegistry::BatchScope). The frame reader holds one while it hands
    // a batch of frames to the commands.
    class ReadingScope {
    public:
        ReadingScope();
        ~ReadingScope();
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;

    private:
        // The delegate lists are kept for the batch too.
        DelegateRegistry::BatchScope m_delegates;
    };

private:
    UsersListMemory m_usersListMemory;
};
