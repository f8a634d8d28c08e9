/*
 * Declares the commands the client recognises but does not act on, grouped by what they do with a
 * frame. kNOP ignores it, the StreamEventOnlyCommand subclasses write one stream-event line, and
 * the LookupServerCommand subclasses print their case name when one is received. Each subclass
 * only fixes its CommandEnum in a default constructor, so the shared behaviour lives in the two
 * bases. A new log-only command needs just a subclass here and a creator line in the .cpp.
 */
#pragma once

#include "hub/commands/Command.h"

// Commands the client only recognises: neither direction does more than log.

// kNOP: nothing at all (the frame reader logs these frames itself).
class kNOPCommand : public Command {
public:
    kNOPCommand() : Command(CommandEnum::kNOP) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// One stream-event line (empty extra detail) in either direction; the payload is dropped.
class StreamEventOnlyCommand : public Command {
public:
    using Command::Command;
    // The base Command constructor is inherited, so each subclass below only passes its own
    // CommandEnum and adds nothing else. Both overrides ignore their arguments.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// A received kDISCONNECT is only logged by this class; nothing here closes the connection.
class DisconnectCommand : public StreamEventOnlyCommand {
public:
    DisconnectCommand() : StreamEventOnlyCommand(CommandEnum::kDISCONNECT) {}
};
class DebugMessageCommand : public StreamEventOnlyCommand {
public:
    DebugMessageCommand() : StreamEventOnlyCommand(CommandEnum::kDEBUGMESSAGE) {}
};
class ProtocolMessageCommand : public StreamEventOnlyCommand {
public:
    ProtocolMessageCommand() : StreamEventOnlyCommand(CommandEnum::kPROTOCOL_MESSAGE) {}
};
// The viewer input commands below are logged in both directions; their payloads are never parsed
// here.
class ViewerResolutionChangeCommand : public StreamEventOnlyCommand {
public:
    ViewerResolutionChangeCommand() : StreamEventOnlyCommand(CommandEnum::kQNC_VIEWER_RESOLUTIONCHANGE) {}
};
class ViewerMouseEventCommand : public StreamEventOnlyCommand {
public:
    ViewerMouseEventCommand() : StreamEventOnlyCommand(CommandEnum::kQNC_VIEWER_MOUSE_EVENT) {}
};
class ViewerKeyboardEventCommand : public StreamEventOnlyCommand {
public:
    ViewerKeyboardEventCommand() : StreamEventOnlyCommand(CommandEnum::kQNC_VIEWER_KEYBOARD_EVENT) {}
};
class ViewerRequestExclusiveCommand : public StreamEventOnlyCommand {
public:
    ViewerRequestExclusiveCommand() : StreamEventOnlyCommand(CommandEnum::kQNC_VIEWER_REQUEST_EXCLUSIVE) {}
};
class ViewerSendCursorPositionCommand : public StreamEventOnlyCommand {
public:
    ViewerSendCursorPositionCommand() : StreamEventOnlyCommand(CommandEnum::kQNC_VIEWER_SEND_CURSOR_POSITION) {}
};

// The lookup server's commands: a received one prints its case name; nothing is ever sent.
class LookupServerCommand : public Command {
public:
    using Command::Command;
    // Prints commandCaseName of its own command, not anything from the payload; buildOutgoing
    // returns nothing in every case.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

class TolvexRegisterDunmarisCommand : public LookupServerCommand {
public:
    TolvexRegisterDunmarisCommand() : LookupServerCommand(CommandEnum::kTOLVEX_REGISTER_DUNMARIS) {}
};
class TolvexFindDunmarisByPinCommand : public LookupServerCommand {
public:
    TolvexFindDunmarisByPinCommand() : LookupServerCommand(CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN) {}
};
class TolvexFindDunmarisByPinResponseCommand : public LookupServerCommand {
public:
    TolvexFindDunmarisByPinResponseCommand() : LookupServerCommand(CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE) {}
};
class TolvexFindDunmarisByMacCommand : public LookupServerCommand {
public:
    TolvexFindDunmarisByMacCommand() : LookupServerCommand(CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC) {}
};
class TolvexFindDunmarisByMacResponseCommand : public LookupServerCommand {
public:
    TolvexFindDunmarisByMacResponseCommand() : LookupServerCommand(CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE) {}
};
