#pragma once

#include "hub/commands/CommandConnection.h"

#include <functional>

// Raising events on the delegates of the connection the commands work on now
// (CommandConnection::current()); nothing happens when there is no connection. The connection
// object stays alive for the whole fan-out.
namespace command_events {

// One event on every delegate, in registration order.
template <typename... Params, typename... Args>
void raise(void (ClientDataStreamDelegate::*method)(Params...), const Args&... args)
{
    std::shared_ptr<CommandConnection> hold;
    if (CommandConnection* connection = CommandConnection::current(hold)) {
        connection->delegates().fanOut(method, args...);
    }
}

// The private event on every delegate, then the stream event on every delegate.
template <typename Param, typename Arg>
void raisePrivateThenStream(void (ClientDataStreamDelegate::*privateMethod)(Param),
                            void (ClientDataStreamDelegate::*streamMethod)(Param), const Arg& arg)
{
    std::shared_ptr<CommandConnection> hold;
    if (CommandConnection* connection = CommandConnection::current(hold)) {
        connection->delegates().fanOutPrivateThenStream(privateMethod, streamMethod, arg);
    }
}

// fn on every delegate, in registration order.
inline void forEachDelegate(const std::function<void(ClientDataStreamDelegate&)>& fn)
{
    if (const auto connection = CommandConnection::current()) {
        connection->delegates().forEach(fn);
    }
}

}  // namespace command_events
