#pragma once

#include "hub/commands/CommandEnum.h"

#include <QByteArray>

#include <memory>

namespace zpfuzz {

class EventProbe;

// The session the readers act on, made afresh for every input so that a finding reproduces from
// its input alone: a connection of the harnesses' own (CommandConnection::current) with new
// records, and as its delegates, in the connection's order, new display, user, plug-in and echo
// statistics holders and an EventProbe.
class HubSession {
public:
    // Replaces the session with a fresh one and points the commands at it.
    static void begin();
    // The probe of the current session (begin() first).
    static EventProbe& probe();
};

// Hands a payload to the reader of a command (when that reader is part of the build), then runs
// what the reader queued onto the main thread. False when the command has no class yet.
bool deliverPayload(CommandEnum command, const QByteArray& payload);

}  // namespace zpfuzz
