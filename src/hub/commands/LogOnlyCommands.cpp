/*
 * Bodies for the log-only commands. kNOP does nothing in either direction, the stream-event
 * commands hand both directions to the base's logging helpers, and the lookup-server commands
 * print their case name on receipt and never build a frame. Each concrete class then gets a
 * creator.
 */
#include "hub/commands/LogOnlyCommands.h"

#include "hub/commands/CommandRegistry.h"
#include "logging/Message.h"

void kNOPCommand::handleIncoming(const QByteArray& /*payload*/) {}

std::optional<QByteArray> kNOPCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    // No frame: asking to send kNOP yields nothing to write.
    return std::nullopt;
}

void StreamEventOnlyCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> StreamEventOnlyCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

void LookupServerCommand::handleIncoming(const QByteArray& /*payload*/)
{
    Message::print(commandCaseName(command()));
}

std::optional<QByteArray> LookupServerCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return std::nullopt;
}

// Only the concrete classes are listed; the two shared bases, StreamEventOnlyCommand and
// LookupServerCommand, get no creator.
ZP_DEFINE_COMMAND_CREATOR(kNOPCommand)
ZP_DEFINE_COMMAND_CREATOR(DisconnectCommand)
ZP_DEFINE_COMMAND_CREATOR(DebugMessageCommand)
ZP_DEFINE_COMMAND_CREATOR(ProtocolMessageCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerResolutionChangeCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerMouseEventCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerKeyboardEventCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerRequestExclusiveCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerSendCursorPositionCommand)
ZP_DEFINE_COMMAND_CREATOR(TolvexRegisterDunmarisCommand)
ZP_DEFINE_COMMAND_CREATOR(TolvexFindDunmarisByPinCommand)
ZP_DEFINE_COMMAND_CREATOR(TolvexFindDunmarisByPinResponseCommand)
ZP_DEFINE_COMMAND_CREATOR(TolvexFindDunmarisByMacCommand)
ZP_DEFINE_COMMAND_CREATOR(TolvexFindDunmarisByMacResponseCommand)
