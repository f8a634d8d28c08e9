#pragma once

#include "hub/connection/DelegateRegistry.h"

#include <functional>
#include <memory>

class AuthResponse;

// What the readers and writers of the session, file and plug-in commands reach outside
// themselves: the delegates to raise events on and the connection's authentication reply.
// Both come from the current hub connection; tests may put their own in place.
class CommandTargets {
public:
    // The delegates of the current connection, kept alive with it while in use; null when
    // there is no connection.
    static std::shared_ptr<const DelegateRegistry> delegates();
    // The current connection's authentication reply; null when there is no connection.
    static std::shared_ptr<const AuthResponse> authResponse();

    // Raises one event on every delegate of the connection, in registration order; nothing when
    // there is no connection.
    template <typename... Params, typename... Args>
    static void raise(void (ClientDataStreamDelegate::*method)(Params...), const Args&... args)
    {
        if (const auto registry = delegates()) {
            registry->fanOut(method, args...);
        }
    }
    // Calls fn on every delegate of the connection, in registration order.
    static void forEachDelegate(const std::function<void(ClientDataStreamDelegate&)>& fn)
    {
        if (const auto registry = delegates()) {
            registry->forEach(fn);
        }
    }

    // Fixed targets in place of the connection's, until the scope ends (tests only).
    class ScopedOverride {
    public:
        ScopedOverride(std::shared_ptr<const DelegateRegistry> delegates,
                       std::shared_ptr<const AuthResponse> authResponse);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;
    };
};
