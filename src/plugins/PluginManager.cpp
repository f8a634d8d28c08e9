/*
 * Keeps one process-wide list of plug-in interfaces behind a mutex. Updates arrive through
 * privatePluginUIUpdatedEvent, which looks up the plug-in's key in a hash of std::list iterators
 * and then either replaces that entry in place or appends a new one. plugins() rebuilds its copied
 * list only after an update has marked it stale, so readers between updates share one copy.
 * getInstance creates the instance on first request, and destroy drops it.
 */
#include "plugins/PluginManager.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"

#include <QHashFunctions>

#include <iterator>
#include <utility>

namespace {

platform::SharedInstance<PluginManager> g_instance;

const QString kClass = QStringLiteral("PluginManager");

}  // namespace

PluginKey PluginKey::of(const PluginInfo& info)
{
    // NFC makes equivalent encodings equal: "é" written as one code point and "e" followed by a
    // combining accent give the same key.
    return PluginKey{info.pluginId.normalized(QString::NormalizationForm_C),
                     info.pluginName.normalized(QString::NormalizationForm_C)};
}

size_t qHash(const PluginKey& key, size_t seed) noexcept
{
    // Hashes both fields, matching the defaulted operator== that compares both.
    return qHashMulti(seed, key.id, key.name);
}

PluginManager::PluginManager()
{
    Message::debug(0, kClass, QStringLiteral("Instantiating PluginManager"));
}

std::shared_ptr<PluginManager> PluginManager::getInstance()
{
    return g_instance.get([] { return std::shared_ptr<PluginManager>(new PluginManager()); });
}

void PluginManager::destroy()
{
    Message::stackTrace(kClass, QStringLiteral("destroy"));
    g_instance.reset();
}

QList<std::shared_ptr<const PluginUI>> PluginManager::plugins() const
{
    std::lock_guard lock(m_mutex);
    if (m_snapshotStale) {
        // The copy is rebuilt only after a change; later calls return the same shared list.
        m_snapshot = QList<std::shared_ptr<const PluginUI>>(m_entries.begin(), m_entries.end());
        m_snapshotStale = false;
    }
    return m_snapshot;
}

void PluginManager::privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    Message::stackTrace(kClass, QStringLiteral("privatePLuginUIUpdatedEvent"));
    if (!ui) {
        return;
    }
    const PluginKey key = PluginKey::of(ui->pluginInfo);
    {
        std::lock_guard lock(m_mutex);
        // Replacing in place keeps the plug-in at the position of its first arrival.
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            *found.value() = ui;
            m_snapshotStale = true;
            return;
        }
        // The limit applies only to new keys, so a known plug-in is still updated when the list is
        // full.
        if (qsizetype(m_entries.size()) < kMaxPlugins) {
            // std::list iterators stay valid when other entries are inserted, so the iterators
            // stored in m_index remain usable.
            m_index.insert(key, m_entries.insert(m_entries.end(), ui));
            m_snapshotStale = true;
            return;
        }
        // exchange returns the previous flag, so only the first plug-in over the limit reaches the
        // message, which is logged after the lock is released.
        if (std::exchange(m_limitReported, true)) {
            return;
        }
    }
    Message::debug(2, kClass, QStringLiteral("Plug-ins over the limit of %1 left out").arg(kMaxPlugins));
}

bool PluginManager::holds(const std::shared_ptr<const PluginUI>& ui) const
{
    if (!ui) {
        return false;
    }
    const PluginKey key = PluginKey::of(ui->pluginInfo);
    std::lock_guard lock(m_mutex);
    return m_index.contains(key);
}
