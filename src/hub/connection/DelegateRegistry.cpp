#include "hub/connection/DelegateRegistry.h"

#include "logging/Message.h"

#include <algorithm>

namespace {
const QString kClass = QStringLiteral("ClientDataStream");
}

bool DelegateRegistry::isListedLocked(const ClientDataStreamDelegate* delegate) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [delegate](const Entry& e) {
        return e.identity == delegate && (e.owned || !e.weak.expired());
    });
}

bool DelegateRegistry::appendIfAbsent(Entry entry)
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    std::lock_guard lock(m_mutex);
    // Entries whose unowned object has gone are dropped on the way, so they cannot pile up.
    std::erase_if(m_entries, [](const Entry& e) { return !e.owned && e.weak.expired(); });
    if (isListedLocked(entry.identity)) {
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

void DelegateRegistry::registerDelegate(const DelegatePtr& delegate)
{
    Message::stackTrace(kClass, QStringLiteral("registerDelegate"));
    if (!delegate) {
        return;
    }
    Entry entry;
    entry.owned = delegate;
    entry.identity = delegate.get();
    if (!appendIfAbsent(std::move(entry))) {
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
    const DelegatePtr strong = delegate.lock();
    if (!strong) {
        return;
    }
    Entry entry;
    entry.weak = delegate;
    entry.identity = strong.get();
    if (!appendIfAbsent(std::move(entry))) {
        Message::debug(2, kClass, QStringLiteral("Attempting to add a second instance of the same delegate"));
    }
}

void DelegateRegistry::unregisterDelegate(const ClientDataStreamDelegate* delegate)
{
    Message::stackTrace(kClass, QStringLiteral("unregisterDelegate"));
    DelegatePtr released;  // released after the lock, in case its destructor reaches the registry
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [delegate](const Entry& e) { return e.identity == delegate; });
        if (it != m_entries.end()) {
            released = std::move(it->owned);
            m_entries.erase(it);
        }
    }
}

bool DelegateRegistry::checkForDelegate(const ClientDataStreamDelegate* delegate) const
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    std::lock_guard lock(m_mutex);
    return delegate != nullptr && isListedLocked(delegate);
}

DelegateRegistry::DelegateList DelegateRegistry::consumers() const
{
    DelegateList list;
    std::lock_guard lock(m_mutex);
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        if (DelegatePtr delegate = entry.lock()) {
            list.push_back(std::move(delegate));
        }
    }
    return list;
}

void DelegateRegistry::setConsumers(const DelegateList& delegates)
{
    std::vector<Entry> entries;
    entries.reserve(delegates.size());
    for (const DelegatePtr& delegate : delegates) {
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const Entry& e) { return e.identity == delegate.get(); });
        if (delegate && !listed) {
            Entry entry;
            entry.owned = delegate;
            entry.identity = delegate.get();
            entries.push_back(std::move(entry));
        }
    }
    std::vector<Entry> old;
    {
        std::lock_guard lock(m_mutex);
        old.swap(m_entries);
        m_entries = std::move(entries);
    }
}

void DelegateRegistry::forEach(const std::function<void(ClientDataStreamDelegate&)>& fn) const
{
    const DelegateList snapshot = consumers();
    for (const DelegatePtr& delegate : snapshot) {
        fn(*delegate);
    }
}
