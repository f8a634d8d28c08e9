#include "harnesses/HubSession.h"

#include "harnesses/EventProbe.h"
#include "harnesses/Harnesses.h"
#include "hub/connection/CommandFactory.h"

#include <memory>

namespace zpfuzz {

namespace {

std::shared_ptr<EventProbe>& probeSlot()
{
    static std::shared_ptr<EventProbe> probe = std::make_shared<EventProbe>();
    return probe;
}

}  // namespace

HubSession::HubSession() = default;

HubSession& HubSession::instance()
{
    static HubSession session;
    return session;
}

EventProbe& HubSession::probe()
{
    return *probeSlot();
}

void HubSession::reset()
{
    probeSlot()->reset();
}

bool deliverPayload(CommandEnum command, const QByteArray& payload)
{
    HubSession::instance();
    const std::shared_ptr<Command> handler = CommandFactory::create(command);
    if (!handler) {
        return false;
    }
    handler->handleIncoming(payload);
    drainMainQueue();
    return true;
}

}  // namespace zpfuzz
