#pragma once

#include "harnesses/EventProbe.h"
#include "hub/commands/CommandEnum.h"

#include <QByteArray>

#include <vector>

namespace zpfuzz {

// For the readers whose events follow from the payload by a short rule, checks that exactly those
// events arrived; other commands are not checked here.
void checkExpectedEvents(CommandEnum command, const QByteArray& payload, const std::vector<EventProbe::Event>& events);

}  // namespace zpfuzz
