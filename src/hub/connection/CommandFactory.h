#pragma once

#include "hub/commands/Command.h"

#include <memory>

// Maps a command ID to the one shared object that reads and writes that command. Each class is
// created on first demand (exactly once, whichever threads ask at the same moment) and kept for
// the whole process: disconnects and new connections get the same instances.
class CommandFactory {
public:
    // The command of this ID, or null when the ID is not a command or its class is not built.
    static std::shared_ptr<Command> create(qint64 commandID);
    static std::shared_ptr<Command> create(CommandEnum command);
    // The same object without taking a reference (it lives for the whole process): the frame
    // reader's way, once per frame.
    static Command* find(qint64 commandID);

    // The command as its own class (null also when the class differs).
    template <typename T>
    static std::shared_ptr<T> createAs(CommandEnum command)
    {
        return std::dynamic_pointer_cast<T>(create(command));
    }

private:
    static std::shared_ptr<Command> create(CommandEnum command, std::size_t index);
};
