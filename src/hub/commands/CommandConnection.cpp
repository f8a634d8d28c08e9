#include "hub/commands/CommandConnection.h"

#include <atomic>
#include <mutex>
#include <vector>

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
    // Answers replaced during the scope: a caller further up the stack may still work on one.
    std::vector<std::shared_ptr<CommandConnection>> retired;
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

// The reading scope's answer, asked again once the provider has changed.
const std::shared_ptr<CommandConnection>& scopeAnswer()
{
    ReadingCache& cache = t_reading;
    const quint64 generation = g_providerGeneration.load(std::memory_order_acquire);
    if (!cache.valid || cache.generation != generation) {
        std::shared_ptr<CommandConnection> answer = askProvider();
        if (cache.connection) {
            cache.retired.push_back(std::move(cache.connection));
        }
        cache.connection = std::move(answer);
        cache.generation = generation;
        cache.valid = true;
    }
    return cache.connection;
}

}  // namespace

std::shared_ptr<CommandConnection> CommandConnection::current()
{
    if (t_reading.depth == 0) {
        return askProvider();
    }
    return scopeAnswer();
}

CommandConnection* CommandConnection::current(std::shared_ptr<CommandConnection>& hold)
{
    if (t_reading.depth == 0) {
        hold = askProvider();
        return hold.get();
    }
    return scopeAnswer().get();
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
        std::vector<std::shared_ptr<CommandConnection>> retired = std::move(t_reading.retired);
        t_reading.retired = {};
        t_reading.valid = false;
    }
}
