#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// The hub connection's ordered list of delegates (its `consumers`): registration order, no
// duplicates (by identity), each delegate kept alive while listed. Safe from any thread.
//
// Every fan-out walks a snapshot taken when it starts: delegates that register or unregister
// (themselves or others) during a fan-out, or a connection dropped by its own handler, do not
// change the walk under way, and every delegate of the snapshot stays alive until the walk ends.
// The registry's lock is never held while a delegate runs.
//
// Raising an event:
//     registry.fanOut(&ClientDataStreamDelegate::streamDidEnd, QStringLiteral("reason"));
//     registry.fanOutPrivateThenStream(&ClientDataStreamDelegate::privateNewConfigEvent,
//                                      &ClientDataStreamDelegate::streamNewConfigEvent, config);
//     registry.forEach([&](ClientDataStreamDelegate& d) { ...; d.streamDidEnd(text); });
// A raiser of a private... and a stream... event sends the private one to every delegate first,
// so that the session models are up to date before the interface hears of the change.
class DelegateRegistry {
public:
    using DelegatePtr = std::shared_ptr<ClientDataStreamDelegate>;
    using DelegateList = std::vector<DelegatePtr>;

    DelegateRegistry();
    DelegateRegistry(const DelegateRegistry&) = delete;
    DelegateRegistry& operator=(const DelegateRegistry&) = delete;

    // Appends the delegate unless that very object is listed already; a second registration
    // logs "Attempting to add a second instance of the same delegate" (Warn) and changes nothing.
    // A null delegate is ignored.
    void registerDelegate(const DelegatePtr& delegate);
    // The same, after a Debug line "RegisterDelegate(): Registering <name>".
    void registerDelegate(const DelegatePtr& delegate, const QString& name);
    // A listed entry that does not keep its delegate alive: the connection lists itself this way,
    // so that it does not own itself. An entry whose object is gone is skipped and counts as absent.
    void registerUnownedDelegate(const std::weak_ptr<ClientDataStreamDelegate>& delegate);

    // Removes the first entry that is this object; nothing when it is not listed.
    void unregisterDelegate(const ClientDataStreamDelegate* delegate);
    void unregisterDelegate(const DelegatePtr& delegate) { unregisterDelegate(delegate.get()); }

    bool checkForDelegate(const ClientDataStreamDelegate* delegate) const;
    bool checkForDelegate(const DelegatePtr& delegate) const { return checkForDelegate(delegate.get()); }

    // The listed delegates, in order, as they stand now (a snapshot).
    DelegateList consumers() const;
    // Replaces the whole list (owning entries; later duplicates of an object are left out).
    void setConsumers(const DelegateList& delegates);

    // Calls fn on every delegate of a snapshot, first to last.
    void forEach(const std::function<void(ClientDataStreamDelegate&)>& fn) const;

    // The owner has left the conversation (the client's own disconnect): a delegate that queues
    // events for later drops those of this registry not yet handled, as they describe a connection
    // the client no longer has. Never undone.
    void withdraw() { m_withdrawn->store(true, std::memory_order_release); }
    // What a delegate keeps with a queued event to tell it has been withdrawn since: the flag of the
    // registry whose fan-out is running on this thread, or null outside any fan-out.
    static std::shared_ptr<const std::atomic<bool>> raisingWithdrawal();

    // Calls one event method on every delegate of a snapshot, first to last, with the same arguments.
    // The frame reader raises one per frame: the walk takes the published list (no copy of it) and
    // pins only the unowned entries, so that every delegate of the walk lives to its end. Inside a
    // BatchScope the published list is taken without the lock while it has not been replaced, and
    // its unowned entries are pinned once, when the batch takes the list.
    template <typename... Params, typename... Args>
    void fanOut(void (ClientDataStreamDelegate::*method)(Params...), const Args&... args) const
    {
        const Raising raising(this);
        bool inBatch = false;
        const Walk* walk = batchWalk(inBatch);
        if (!inBatch) {
            Walk local;
            local.entries = entries();
            if (pin(local)) {
                walkAll(local, method, args...);
                return;
            }
        } else if (walk) {
            walkAll(*walk, method, args...);
            return;
        }
        for (const DelegatePtr& delegate : consumers()) {
            ((*delegate).*method)(args...);
        }
    }

    // privateMethod to every delegate, then streamMethod to every delegate (each its own snapshot).
    template <typename Param, typename Arg>
    void fanOutPrivateThenStream(void (ClientDataStreamDelegate::*privateMethod)(Param),
                                 void (ClientDataStreamDelegate::*streamMethod)(Param), const Arg& arg) const
    {
        fanOut(privateMethod, arg);
        fanOut(streamMethod, arg);
    }

    // While one is alive on a thread, a fan-out on that thread keeps the list it took and takes it
    // again only once a change has been published, instead of taking the lock for every event. The
    // frame reader holds one (through CommandConnection::ReadingScope) for a batch of frames; the
    // list it keeps, and with it the delegates (the unowned ones pinned when the list was taken),
    // is let go when the outermost scope ends.
    class BatchScope {
    public:
        BatchScope();
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;
    };

private:
    // Marks this registry as the one raising on this thread, for raisingWithdrawal().
    class Raising {
    public:
        explicit Raising(const DelegateRegistry* registry) : m_previous(t_raising) { t_raising = registry; }
        ~Raising() { t_raising = m_previous; }
        Raising(const Raising&) = delete;
        Raising& operator=(const Raising&) = delete;

    private:
        const DelegateRegistry* m_previous;
    };
    static inline thread_local const DelegateRegistry* t_raising = nullptr;

    struct Entry {
        DelegatePtr owned;                             // set for owning entries
        std::weak_ptr<ClientDataStreamDelegate> weak;  // set for unowned entries
        const ClientDataStreamDelegate* identity = nullptr;
        bool fileBlocks = true;  // handlesFileBlocks() of the delegate
        DelegatePtr lock() const { return owned ? owned : weak.lock(); }
    };
    // The list as published: replaced whole on every change, never changed in place, so a walk
    // reads it without holding the lock.
    struct Entries {
        std::vector<Entry> list;
        std::size_t unowned = 0;
    };
    static constexpr std::size_t kPinnedUnowned = 4;
    // A list as one walk sees it: the entries and, in order, its unowned delegates held alive
    // (null for one that is gone).
    struct Walk {
        std::shared_ptr<const Entries> entries;
        std::array<DelegatePtr, kPinnedUnowned> pinned;
    };

    std::shared_ptr<const Entries> entries() const;
    // Inside a batch scope (inBatch set): the walk the scope keeps, taken again once the published
    // list has changed; null when the list has more unowned entries than a walk pins.
    const Walk* batchWalk(bool& inBatch) const;
    // Pins the unowned delegates of walk.entries; false when there are more than a walk pins.
    static bool pin(Walk& walk);
    template <typename... Params, typename... Args>
    static void walkAll(const Walk& walk, void (ClientDataStreamDelegate::*method)(Params...), const Args&... args)
    {
        // File blocks pass by the delegates that ignore them without a call.
        const bool fileBlock = isFileBlockEvent(method);
        std::size_t next = 0;
        for (const Entry& entry : walk.entries->list) {
            ClientDataStreamDelegate* delegate = entry.owned ? entry.owned.get() : walk.pinned[next++].get();
            if (delegate && (entry.fileBlocks || !fileBlock)) {
                (delegate->*method)(args...);
            }
        }
    }
    template <typename Method>
    static bool isFileBlockEvent(Method method)
    {
        if constexpr (std::is_same_v<Method, decltype(&ClientDataStreamDelegate::streamFileBlockEvent)>) {
            return method == &ClientDataStreamDelegate::streamFileBlockEvent;
        } else {
            return false;
        }
    }
    static Entry ownedEntry(const DelegatePtr& delegate);
    void publishLocked(std::vector<Entry> list);
    // Appends under the lock unless listed; returns false for a duplicate.
    bool appendIfAbsent(Entry entry);
    bool isListedLocked(const ClientDataStreamDelegate* delegate) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<const Entries> m_entries = std::make_shared<const Entries>();
    // Stamp of the list published last, unique over every registry of the process, so a kept list
    // is never taken for another registry's (even one at the same address).
    std::atomic<quint64> m_stamp;
    const std::shared_ptr<std::atomic<bool>> m_withdrawn = std::make_shared<std::atomic<bool>>(false);
};
