#include "hub/connection/CommandFactory.h"

#include "hub/commands/CommandRegistry.h"

#include <array>
#include <mutex>

namespace {

struct Slot {
    std::once_flag once;
    std::shared_ptr<Command> instance;
};

std::array<Slot, kCommandCount>& commandSlots()
{
    static std::array<Slot, kCommandCount> all;
    return all;
}

}  // namespace

std::shared_ptr<Command> CommandFactory::create(qint64 commandID)
{
    const std::optional<CommandEnum> command = commandEnumFromRaw(commandID);
    if (!command) {
        return nullptr;
    }
    return create(*command);
}

std::shared_ptr<Command> CommandFactory::create(CommandEnum command)
{
    Slot& slot = commandSlots()[commandIndex(command)];
    std::call_once(slot.once, [&slot, command] {
        if (const CommandCreator creator = commandCreatorFor(command)) {
            slot.instance = creator();
        }
    });
    return slot.instance;
}
