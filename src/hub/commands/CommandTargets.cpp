/*
 * Holds one process-wide set of command targets behind a mutex. The accessors return its pointers
 * only while a ScopedOverride is alive, and null at all other times.
 */
#include "hub/commands/CommandTargets.h"

#include "hub/connection/DelegateRegistry.h"
#include "session/AuthResponse.h"

#include <mutex>

namespace {

// active tells "no override" apart from an override whose pointers are themselves null.
struct Override {
    bool active = false;
    std::shared_ptr<const DelegateRegistry> delegates;
    std::shared_ptr<const AuthResponse> authResponse;
};

std::mutex g_mutex;
Override g_override;

}  // namespace

std::shared_ptr<const DelegateRegistry> CommandTargets::delegates()
{
    std::lock_guard lock(g_mutex);
    if (g_override.active) {
        return g_override.delegates;
    }
    return nullptr;
}

std::shared_ptr<const AuthResponse> CommandTargets::authResponse()
{
    std::lock_guard lock(g_mutex);
    if (g_override.active) {
        return g_override.authResponse;
    }
    return nullptr;
}

CommandTargets::ScopedOverride::ScopedOverride(std::shared_ptr<const DelegateRegistry> delegates,
                                               std::shared_ptr<const AuthResponse> authResponse)
{
    std::lock_guard lock(g_mutex);
    // Constructing a second override while one is alive replaces the first's targets, and
    // whichever is destroyed first returns the state to inactive.
    g_override = Override{true, std::move(delegates), std::move(authResponse)};
}

// The old targets are swapped out under the lock but freed only after the guard releases it. Their
// destructors therefore run without g_mutex held, so one that calls delegates() or authResponse()
// cannot deadlock on the non-recursive mutex.
CommandTargets::ScopedOverride::~ScopedOverride()
{
    Override dropped;  // released after the lock
    std::lock_guard lock(g_mutex);
    std::swap(dropped, g_override);
}
