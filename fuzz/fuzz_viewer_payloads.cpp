// Received viewer, image-response, echo and stroke payloads: the first byte picks the reader,
// the rest is the payload. Every reader must drop bad input without crashing or reading out of bounds.
#include "hub/commands/EchoIndexCommand.h"
#include "hub/commands/ViewerCommands.h"
#include "hub/commands/ViewerDrawStrokeCommand.h"
#include "hub/commands/ViewerRequestImageResponseCommand.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray payload(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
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
    return 0;
}
