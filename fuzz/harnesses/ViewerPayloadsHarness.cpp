/*
 * Hands one fuzz input to a viewer command reader on a freshly begun hub session, then runs what
 * the reader queued for the main thread. The first byte modulo 4 picks the reader and the rest is
 * its payload. Each reader object is a function-local static, made once and reused across inputs.
 */
#include "harnesses/Harnesses.h"

#include "hub/commands/EchoIndexCommand.h"
#include "hub/commands/ViewerCommands.h"
#include "hub/commands/ViewerDrawStrokeCommand.h"
#include "hub/commands/ViewerRequestImageResponseCommand.h"
#include "harnesses/HubSession.h"

#include <QByteArray>

namespace zpfuzz {

void viewerPayloads(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    const QByteArray payload(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    HubSession::begin();
    switch (data[0] % 4) {
    case 0: {
        static ViewerRequestImageResponseCommand command;
        command.readResponse(payload);
        break;
    }
    case 1: {
        static EchoIndexCommand command;
        command.handleIncoming(payload);
        break;
    }
    case 2: {
        static ViewerDrawStrokeCommand command;
        command.handleIncoming(payload);
        break;
    }
    default: {
        static ViewerRequestStopCommand command;
        command.handleIncoming(payload);
        break;
    }
    }
    drainMainQueue();
}

}  // namespace zpfuzz
