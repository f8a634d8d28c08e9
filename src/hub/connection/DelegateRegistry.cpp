#include "hub/connection/DelegateRegistry.h"

#include "logging/Message.h"

#include <algorithm>

namespace {
const QString kClass = QStringLiteral("ClientDataStream");
}

std::shared_ptr<const DelegateRegistry::Entries> DelegateRegistry::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void DelegateRegistry::publishLocked(std::vector<Entry> list)
{
    auto next = std::make_shared<Entries>();
    next->unowned = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const Entry& e) { return !e.owned; }));
    next->list = std::move(list);
    m_entries = std::move(next);
}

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
    std::shared_ptr<const Entries> released;  // released after the lock, in case a destructor reaches the registry
    {
        std::lock_guard lock(m_mutex);
        const std::vector<Entry>& current = m_entries->list;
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
    return delegate != nullptr && isListedLocked(delegate);
}

DelegateRegistry::DelegateList DelegateRegistry::consumers() const
{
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
        if (delegate && !listed) {
            Entry entry;
            entry.owned = delegate;
            entry.identity = delegate.get();
            list.push_back(std::move(entry));
        }
    }
    std::shared_ptr<const Entries> old;  // released after the lock
    {
        std::lock_guard lock(m_mutex);
        old = m_entries;
        publishLocked(std::move(list));
    }
}

void DelegateRegistry::forEach(const std::function<void(ClientDataStreamDelegate&)>& fn) const
{
    const DelegateList snapshot = consumers();
    for (const DelegatePtr& delegate : snapshot) {
        fn(*delegate);
    }
}
