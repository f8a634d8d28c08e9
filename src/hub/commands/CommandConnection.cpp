#include "hub/commands/CommandConnection.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_providerMutex;
CommandConnection::Provider g_provider;
// Counts the changes of what the provider returns; a reading scope's answer is good while it holds.
std::atomic<quint64> g_providerGeneration{0};

// The answer a reading scope keeps on its thread.
struct ReadingCache {
    int depth = 0;
    bool valid = false;
    quint64 generation = 0;
    std::shared_ptr<CommandConnection> connection;
};
thread_local ReadingCache t_reading;

std::shared_ptr<CommandConnection> askProvider()
{
    CommandConnection::Provider provider;
    {
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    return provider ? provider() : nullptr;
}

}  // namespace

std::shared_ptr<CommandConnection> CommandConnection::current()
{
    if (t_reading.depth == 0) {
        return askProvider();
    }
    const quint64 generation = g_providerGeneration.load(std::memory_order_acquire);
    if (!t_reading.valid || t_reading.generation != generation) {
        t_reading.connection = askProvider();
        t_reading.generation = generation;
        t_reading.valid = true;
    }
    return t_reading.connection;
}

void CommandConnection::setProvider(Provider provider)
{
    {
        std::lock_guard lock(g_providerMutex);
        g_provider = std::move(provider);
    }
    providerChanged();
}

CommandConnection::Provider CommandConnection::provider()
{
    std::lock_guard lock(g_providerMutex);
    return g_provider;
}

void CommandConnection::providerChanged()
{
    g_providerGeneration.fetch_add(1, std::memory_order_acq_rel);
}

CommandConnection::ReadingScope::ReadingScope()
{
    ++t_reading.depth;
}

CommandConnection::ReadingScope::~ReadingScope()
{
    if (--t_reading.depth == 0) {
        // Nothing outlives the batch: a dropped connection is not kept alive by its reader's thread.
        std::shared_ptr<CommandConnection> released = std::move(t_reading.connection);
        t_reading.valid = false;
    }
}
