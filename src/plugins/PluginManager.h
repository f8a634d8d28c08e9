#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "plugins/PluginUI.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>
#include <memory>
#include <mutex>

// A plug-in's identity in the list: its identifier and name, canonically composed, so that two
// texts that differ only in how their accents are encoded name one plug-in.
struct PluginKey {
    QString id;
    QString name;

    static PluginKey of(const PluginInfo& info);
    bool operator==(const PluginKey&) const = default;
};
size_t qHash(const PluginKey& key, size_t seed = 0) noexcept;

// The interfaces that the hub's plug-ins have published, one entry per plug-in (identifier and
// name) in order of first arrival. A single instance for the life of a connection.
//
// The list is bounded: a hub's plug-ins beyond kMaxPlugins are left out, with one warning for the
// life of the list. A plug-in is found by its key, so an update costs the same however long the
// list is.
class PluginManager : public ClientDataStreamDelegate {
public:
    // As many as the plug-in bar shows tiles: each plug-in brings one group at most.
    static constexpr qsizetype kMaxPlugins = 64;

    static std::shared_ptr<PluginManager> getInstance();
    // Drops the single instance; the next getInstance starts with an empty list.
    static void destroy();

    // The list in order (one copy, shared until the list changes).
    QList<std::shared_ptr<const PluginUI>> plugins() const;

    // Replaces the entry of the same plug-in in place, or appends a new plug-in at the end while
    // the list has room.
    bool handlesFileBlocks() const override { return false; }
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override;
    // Whether the list holds an entry of the same plug-in (identifier and name); the entry may
    // hold a later interface than `ui`, as updates are merged as they are read.
    bool holds(const std::shared_ptr<const PluginUI>& ui) const;

private:
    using Entries = std::list<std::shared_ptr<const PluginUI>>;

    PluginManager();

    mutable std::mutex m_mutex;
    Entries m_entries;
    QHash<PluginKey, Entries::iterator> m_index;
    mutable QList<std::shared_ptr<const PluginUI>> m_snapshot;
    mutable bool m_snapshotStale = false;
    bool m_limitReported = false;
};
