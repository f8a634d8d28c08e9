/*
 * Keeps the delegate list as an immutable Entries block behind m_mutex. Every change copies the
 * vector, edits the copy and hands it to publishLocked, which counts the unowned entries and draws
 * a new stamp. Readers take the shared pointer under the lock and walk it without the lock. Inside
 * a BatchScope, batchWalk keeps one pinned walk per thread and takes the list again only when the
 * registry or the stamp differs. The outermost scope's end lets that walk go and keeps its storage
 * as a spare. forEach and consumers() lock each entry one by one instead of pinning.
 */
#include "hub/connection/DelegateRegistry.h"

#include "logging/Message.h"

#include <algorithm>

namespace {
const QString kClass = QStringLiteral("ClientDataStream");

// Starts at 1, so the stamp 0 of a cleared batch cache never matches a published list. Relaxed
// order is enough, since only uniqueness matters.
std::atomic<quint64> g_nextStamp{1};

quint64 nextStamp()
{
    return g_nextStamp.fetch_add(1, std::memory_order_relaxed);
}

// The walk a batch scope keeps on its thread, for one registry at a time.
struct BatchCache {
    int depth = 0;
    const DelegateRegistry* registry = nullptr;
    quint64 stamp = 0;
    std::shared_ptr<const void> walk;  // null: the list has more unowned entries than a walk pins
    // Walks kept earlier in the batch: a walk further up the stack may still be on one of them.
    std::vector<std::shared_ptr<const void>> retired;
    // The last batch's walk, emptied: the next batch fills it again instead of allocating one.
    std::shared_ptr<void> spare;
};
thread_local BatchCache t_batch;

}  // namespace

DelegateRegistry::DelegateRegistry() : m_stamp(nextStamp()) {}

// Fills pinned in list order, which is the order walkAll reads them back through its own counter.
// For example, [owned A, unowned B, unowned C] gives pinned[0]=B and pinned[1]=C. An expired weak
// entry pins null, and walkAll skips it. With more than kPinnedUnowned (4) unowned entries it pins
// nothing and returns false, so the caller falls back to consumers().
bool DelegateRegistry::pin(Walk& walk)
{
    if (walk.entries->unowned > kPinnedUnowned) {
        return false;
    }
    std::size_t next = 0;
    for (const Entry& entry : walk.entries->list) {
        if (!entry.owned) {
            walk.pinned[next++] = entry.weak.lock();
        }
    }
    return true;
}

const DelegateRegistry::Walk* DelegateRegistry::batchWalk(bool& inBatch) const
{
    BatchCache& cache = t_batch;
    inBatch = cache.depth > 0;
    if (!inBatch) {
        return nullptr;
    }
    // The walk is taken again when the cache belongs to another registry or the stamp moved on.
    // For example, a delegate that unregisters during a batch makes the next fanOut see the new
    // list. The acquire load pairs with the release store in publishLocked.
    if (cache.registry != this || cache.stamp != m_stamp.load(std::memory_order_acquire)) {
        // Reuses the walk storage emptied at the end of the last batch, when there is one.
        std::shared_ptr<Walk> walk = cache.spare ? std::static_pointer_cast<Walk>(std::move(cache.spare)) : std::make_shared<Walk>();
        quint64 stamp = 0;
        {
            std::lock_guard lock(m_mutex);
            walk->entries = m_entries;
            // Read under the same lock as m_entries, so the kept stamp always belongs to the kept
            // list.
            stamp = m_stamp.load(std::memory_order_relaxed);
        }
        if (cache.walk) {
            // The old walk is retired rather than dropped, because a fan-out further up this
            // thread's stack may still be iterating it.
            cache.retired.push_back(std::move(cache.walk));
        }
        // When pinning fails, cache.walk stays null and the call returns null, so fanOut uses
        // consumers() per event. registry and stamp are still recorded, so the pin is not retried
        // until the list changes.
        if (pin(*walk)) {
            cache.walk = std::move(walk);
        }
        cache.registry = this;
        cache.stamp = stamp;
    }
    return static_cast<const Walk*>(cache.walk.get());
}

DelegateRegistry::BatchScope::BatchScope()
{
    ++t_batch.depth;
}

DelegateRegistry::BatchScope::~BatchScope()
{
    if (--t_batch.depth == 0) {
        // Nothing outlives the batch: the kept list and its delegates are let go here (the walk's
        // storage stays, empty, for the next batch).
        BatchCache& cache = t_batch;
        // The cache is reset before these locals go out of scope, so any destructor that runs
        // while they are released finds an empty cache.
        std::shared_ptr<const void> released = std::move(cache.walk);
        std::vector<std::shared_ptr<const void>> retired = std::move(cache.retired);
        cache.retired = {};
        cache.registry = nullptr;
        cache.stamp = 0;
        // The storage is reused only when no retired copy or other holder shares it. Assigning
        // Walk{} drops the entries and the pinned delegates now.
        if (released && released.use_count() == 1) {
            auto walk = std::const_pointer_cast<Walk>(std::static_pointer_cast<const Walk>(std::move(released)));
            *walk = Walk{};
            cache.spare = std::move(walk);
        }
    }
}

std::shared_ptr<const DelegateRegistry::Entries> DelegateRegistry::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// The caller holds m_mutex. The unowned count is what pin checks against its limit, and the new
// process-wide stamp is what makes batch caches take the list again.
void DelegateRegistry::publishLocked(std::vector<Entry> list)
{
    auto next = std::make_shared<Entries>();
    next->unowned = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const Entry& e) { return !e.owned; }));
    next->list = std::move(list);
    m_entries = std::move(next);
    m_stamp.store(nextStamp(), std::memory_order_release);
}

DelegateRegistry::Entry DelegateRegistry::ownedEntry(const DelegatePtr& delegate)
{
    Entry entry;
    entry.owned = delegate;
    entry.identity = delegate.get();
    entry.fileBlocks = delegate->handlesFileBlocks();
    return entry;
}

// The caller holds m_mutex. An unowned entry whose object is gone counts as absent, so a new
// object at the same address can be listed.
bool DelegateRegistry::isListedLocked(const ClientDataStreamDelegate* delegate) const
{
    const std::vector<Entry>& list = m_entries->list;
    return std::any_of(list.begin(), list.end(), [delegate](const Entry& e) {
        return e.identity == delegate && (e.owned || !e.weak.expired());
    });
}

bool DelegateRegistry::appendIfAbsent(Entry entry)
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    std::shared_ptr<const Entries> old;  // released after the lock
    std::lock_guard lock(m_mutex);
    if (isListedLocked(entry.identity)) {
        return false;
    }
    // The copy is edited, never the published list, which a walk may be reading without the lock.
    std::vector<Entry> list = m_entries->list;
    // Entries whose unowned object has gone are dropped on the way, so they cannot pile up.
    std::erase_if(list, [](const Entry& e) { return !e.owned && e.weak.expired(); });
    list.push_back(std::move(entry));
    old = m_entries;
    publishLocked(std::move(list));
    return true;
}

void DelegateRegistry::registerDelegate(const DelegatePtr& delegate)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    if (!delegate) {
        return;
    }
    if (!appendIfAbsent(ownedEntry(delegate))) {
        Message::debug(2, kClass, QStringLiteral("Attempting to add a second instance of the same delegate"));
    }
}

void DelegateRegistry::registerDelegate(const DelegatePtr& delegate, const QString& name)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    Message::debug(0, kClass, QStringLiteral("RegisterDelegate(): Registering ") + name);
    registerDelegate(delegate);
}

void DelegateRegistry::registerUnownedDelegate(const std::weak_ptr<ClientDataStreamDelegate>& delegate)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    // Locked only to read the identity and handlesFileBlocks(). The entry keeps just the weak
    // pointer, and strong is let go on return.
    const DelegatePtr strong = delegate.lock();
    if (!strong) {
        return;
    }
    Entry entry;
    entry.weak = delegate;
    entry.identity = strong.get();
    entry.fileBlocks = strong->handlesFileBlocks();
    if (!appendIfAbsent(std::move(entry))) {
        Message::debug(2, kClass, QStringLiteral("Attempting to add a second instance of the same delegate"));
    }
}

void DelegateRegistry::unregisterDelegate(const ClientDataStreamDelegate* delegate)
{
    Message::stackTrace(kClass, QStringLiteral("unregisterDelegate"));
    std::shared_ptr<const Entries> released;  // released after the lock, in case a destructor reaches the registry
    {
        std::lock_guard lock(m_mutex);
        const std::vector<Entry>& current = m_entries->list;
        // Matches by identity alone, so an expired unowned entry is removed too. Only the first
        // match is removed.
        const auto it = std::find_if(current.begin(), current.end(),
                                     [delegate](const Entry& e) { return e.identity == delegate; });
        if (it != current.end()) {
            std::vector<Entry> list = current;
            list.erase(list.begin() + (it - current.begin()));
            released = m_entries;
            publishLocked(std::move(list));
        }
    }
}

bool DelegateRegistry::checkForDelegate(const ClientDataStreamDelegate* delegate) const
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    std::lock_guard lock(m_mutex);
    // Null is always reported as not listed.
    return delegate != nullptr && isListedLocked(delegate);
}

DelegateRegistry::DelegateList DelegateRegistry::consumers() const
{
    // Each entry is locked into a strong pointer, so the returned list keeps every delegate alive.
    // Unowned entries whose object has gone are left out.
    const std::shared_ptr<const Entries> snapshot = entries();
    DelegateList list;
    list.reserve(snapshot->list.size());
    for (const Entry& entry : snapshot->list) {
        if (DelegatePtr delegate = entry.lock()) {
            list.push_back(std::move(delegate));
        }
    }
    return list;
}

void DelegateRegistry::setConsumers(const DelegateList& delegates)
{
    std::vector<Entry> list;
    list.reserve(delegates.size());
    for (const DelegatePtr& delegate : delegates) {
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const Entry& e) { return e.identity == delegate.get(); });
        // Null delegates are skipped, and a repeated object keeps only its first position.
        if (delegate && !listed) {
            list.push_back(ownedEntry(delegate));
        }
    }
    std::shared_ptr<const Entries> old;  // released after the lock
    {
        std::lock_guard lock(m_mutex);
        // The previous list is destroyed after the lock is released, so destructors of delegates
        // left out of the new list run outside the lock.
        old = m_entries;
        publishLocked(std::move(list));
    }
}

std::shared_ptr<const std::atomic<bool>> DelegateRegistry::raisingWithdrawal()
{
    // Nested Raising objects restore the previous registry, so this reports the innermost fan-out
    // on the thread.
    return t_raising ? t_raising->m_withdrawn : nullptr;
}

void DelegateRegistry::forEach(const std::function<void(ClientDataStreamDelegate&)>& fn) const
{
    // The Raising marker lasts for the whole walk. forEach always takes a fresh consumers()
    // snapshot and never uses a batch walk.
    const Raising raising(this);
    const DelegateList snapshot = consumers();
    for (const DelegatePtr& delegate : snapshot) {
        fn(*delegate);
    }
}
