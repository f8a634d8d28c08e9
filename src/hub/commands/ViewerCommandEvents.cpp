/*
 * Keeps one process-wide registry pointer behind a mutex: registry() returns a shared copy of it,
 * and setRegistryOverride replaces it, null clearing it.
 */
#include "hub/commands/ViewerCommandEvents.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<const DelegateRegistry> g_override;

}  // namespace

std::shared_ptr<const DelegateRegistry> ViewerCommandEvents::registry()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override;
}

void ViewerCommandEvents::setRegistryOverride(std::shared_ptr<const DelegateRegistry> registry)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::move(registry);
}
