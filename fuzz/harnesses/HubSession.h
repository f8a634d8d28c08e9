#pragma once

#include "hub/commands/CommandEnum.h"

#include <QByteArray>

#include <cstdint>

namespace zpfuzz {

class EventProbe;

// The session the readers act on: the connection's records and delegates, with an EventProbe
// among them. Made on first use; reset() brings it back to its start between inputs where state
// that grows with input would otherwise pile up over a long run.
class HubSession {
public:
    static HubSession& instance();
    EventProbe& probe();
    void reset();

private:
    HubSession();
};

// Hands a payload to the reader of a command (when that reader is part of the build), then runs
// what the reader queued onto the main thread. True when the command exists.
bool deliverPayload(CommandEnum command, const QByteArray& payload);

}  // namespace zpfuzz
