#pragma once

#include "hub/commands/Command.h"

#include <QStringList>

class AuthResponse;

// The handshake: authentication or reconnect request, the hub's reply, the configuration request
// and the room configuration. Requests are only written and replies only read; the other
// direction logs its stream-event line and does nothing else. Every value comes from, and every
// result goes to, CommandConnection::current().

// kQNC_CONFIG_REQUEST: the fixed "QNCConfigRequest" document.
class ConfigRequestCommand : public Command {
public:
    ConfigRequestCommand() : Command(CommandEnum::kQNC_CONFIG_REQUEST) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_CONFIG_RESPONSE: fills the connection's room configuration (and the file-transfer switch
// and blocked extensions of its server configuration), then privateNewConfigEvent and
// streamNewConfigEvent with the room configuration.
class ConfigResponseCommand : public Command {
public:
    ConfigResponseCommand() : Command(CommandEnum::kQNC_CONFIG_RESPONSE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_AUTH_REQUEST: the "QNCAuthRequest" document built from the connection's inputs; the user
// name it sends becomes the shared user name.
class AuthRequestCommand : public Command {
public:
    AuthRequestCommand() : Command(CommandEnum::kQNC_AUTH_REQUEST) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_RECONNECT_REQUEST: user name, empty avatar, "iOS Client", version and the reconnect ID.
class ReconnectRequestCommand : public Command {
public:
    ReconnectRequestCommand() : Command(CommandEnum::kQNC_RECONNECT_REQUEST) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// The two replies share their reading; the reconnect reply departs in the points its flags say.
class AuthReplyReader : public Command {
public:
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;


    // Splits a hub version text ("3.1.0.12") into the four version fields; see the .cpp.
    static void applyVersion(AuthResponse& response, const QString& version);

protected:
    explicit AuthReplyReader(CommandEnum command) : Command(command) {}
    bool isReconnect() const { return command() == CommandEnum::kQNC_RECONNECT_RESPONSE; }
};

// kQNC_AUTH_RESPONSE
class AuthResponseCommand : public AuthReplyReader {
public:
    AuthResponseCommand() : AuthReplyReader(CommandEnum::kQNC_AUTH_RESPONSE) {}
};

// kQNC_RECONNECT_RESPONSE
class ReconnectResponseCommand : public AuthReplyReader {
public:
    ReconnectResponseCommand() : AuthReplyReader(CommandEnum::kQNC_RECONNECT_RESPONSE) {}
};
