#include "harnesses/Harnesses.h"

#include "harnesses/HubSession.h"
#include "hub/commands/CommandEnum.h"
#include "hub/connection/CommandFactory.h"

#include <QByteArray>

namespace zpfuzz {

void commandPayload(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    // Picking by position in the table, not by raw ID, lets every mutation of byte 0 hit a command.
    const CommandEnum command = kAllCommandEnums[data[0] % kCommandCount];
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    deliverPayload(command, payload);
}

}  // namespace zpfuzz
