/*
 * Keeps one lazily built Command per command index, in a process-wide array of slots. The public
 * create overloads and find turn a raw ID or an enum into an index. The private create then builds
 * that slot's instance under std::call_once and marks the slot made. Later calls read the instance
 * after an acquire load of made, without entering call_once. An unknown raw ID yields null, and so
 * does a command with no creator.
 */
#include "hub/connection/CommandFactory.h"

#include "hub/commands/CommandRegistry.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

struct Slot {
    std::once_flag once;
    std::shared_ptr<Command> instance;
    // Set once the instance is made: the frame reader asks for every frame, and a made command
    // is then read without entering call_once.
    std::atomic<bool> made{false};
};

std::array<Slot, kCommandCount>& commandSlots()
{
    // The function-local static is built on first use, with thread-safe initialisation.
    static std::array<Slot, kCommandCount> all;
    return all;
}

}  // namespace

std::shared_ptr<Command> CommandFactory::create(qint64 commandID)
{
    const std::optional<std::size_t> index = commandIndexOfRaw(commandID);
    if (!index) {
        return nullptr;
    }
    return create(kAllCommandEnums[*index], *index);
}

Command* CommandFactory::find(qint64 commandID)
{
    const std::optional<std::size_t> index = commandIndexOfRaw(commandID);
    if (!index) {
        return nullptr;
    }
    const Slot& slot = commandSlots()[*index];
    // The raw pointer stays valid after the temporary shared_ptr goes, because the slot keeps its
    // own reference to the same object.
    return slot.made.load(std::memory_order_acquire) ? slot.instance.get()
                                                      : create(kAllCommandEnums[*index], *index).get();
}

std::shared_ptr<Command> CommandFactory::create(CommandEnum command)
{
    return create(command, commandIndex(command));
}

std::shared_ptr<Command> CommandFactory::create(CommandEnum command, std::size_t index)
{
    Slot& slot = commandSlots()[index];
    if (slot.made.load(std::memory_order_acquire)) {
        return slot.instance;
    }
    std::call_once(slot.once, [&slot, command] {
        if (const CommandCreator creator = commandCreatorFor(command)) {
            slot.instance = creator();
        }
        // Set with release after the instance is stored, so a reader that sees true also sees the
        // instance. It is set even when no creator exists, so a missing class is not looked up
        // again.
        slot.made.store(true, std::memory_order_release);
    });
    return slot.instance;
}
