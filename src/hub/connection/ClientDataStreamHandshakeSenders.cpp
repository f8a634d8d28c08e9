// Senders of the authentication, reconnect, configuration and role-change commands.
#include "hub/commands/Parameters.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"

namespace {

// Logs the given sender name under the ClientDataStream category, so each command asked for
// appears in the trace before it is built and sent.
void trace(const char* function)
{
    Message::stackTrace(QStringLiteral("ClientDataStream"), QString::fromLatin1(function));
}

}  // namespace

void ClientDataStream::sendAuthRequest()
{
    trace("sendAuthRequest");
    // The three handshake requests carry an empty parameter set and use the Direct path. The two
    // promotion requests below use the Queued path instead.
    sendCommand(CommandEnum::kQNC_AUTH_REQUEST, Parameters(), SendPath::Direct);
}

void ClientDataStream::sendReconnectRequest()
{
    trace("sendReconnectRequest");
    sendCommand(CommandEnum::kQNC_RECONNECT_REQUEST, Parameters(), SendPath::Direct);
}

void ClientDataStream::sendConfigRequest()
{
    trace("sendConfigRequest");
    sendCommand(CommandEnum::kQNC_CONFIG_REQUEST, Parameters(), SendPath::Direct);
}

void ClientDataStream::sendPromoteMeToModerator(const QString& token)
{
    trace("sendPromoteMeToModerator");
    // The moderator token is the only field set on the parameters.
    PromoteMeToModeratorParameters parameters;
    parameters.token = token;
    sendCommand(CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST, parameters, SendPath::Queued);
}

void ClientDataStream::sendPromoteUserToRole(qint64 roleId, const QString& userGuid)
{
    trace("sendPromoteUserToRole");
    PromoteUserToRoleParameters parameters;
    // The role ID and the target user's GUID are copied into the parameters unchanged.
    parameters.roleId = roleId;
    parameters.guid = userGuid;
    sendCommand(CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST, parameters, SendPath::Queued);
}
