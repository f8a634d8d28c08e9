#include "hub/commands/CommandConnection.h"

#include <mutex>

namespace {

std::mutex g_providerMutex;
CommandConnection::Provider g_provider;

}  // namespace

std::shared_ptr<CommandConnection> CommandConnection::current()
{
    Provider provider;
    {
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    return provider ? provider() : nullptr;
}

void CommandConnection::setProvider(Provider provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

CommandConnection::Provider CommandConnection::provider()
{
    std::lock_guard lock(g_providerMutex);
    return g_provider;
}
