#pragma once

#include "hub/commands/Command.h"

#include <memory>

// How a command class joins the command table:
//  1. In the command's own .cpp, after its definition, one line:
//         ZP_DEFINE_COMMAND_CREATOR(AuthResponseCommand)
//     The class needs a constructor without arguments that passes its CommandEnum case to Command.
//  2. In hub/commands/CommandRegistry.cpp, turn that case's commented line into a real one:
//         ZP_COMMAND(kQNC_AUTH_RESPONSE, AuthResponseCommand)
// CommandFactory then creates the class's one shared instance on first demand.

using CommandCreator = std::shared_ptr<Command> (*)();

#define ZP_DEFINE_COMMAND_CREATOR(Class)                  \
    std::shared_ptr<Command> zpCreateCommand_##Class();   \
    std::shared_ptr<Command> zpCreateCommand_##Class()    \
    {                                                     \
        return std::make_shared<Class>();                 \
    }

// The creator of a case's class; null while that class is not part of the build.
CommandCreator commandCreatorFor(CommandEnum command);
