#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "plugins/PluginUI.h"

#include <QList>

#include <memory>
#include <mutex>

// The interfaces that the hub's plug-ins have published, one entry per plug-in (identifier and
// name) in order of first arrival. A single instance for the life of a connection.
class PluginManager : public ClientDataStreamDelegate {
public:
    static std::shared_ptr<PluginManager> getInstance();
    // Drops the single instance; the next getInstance starts with an empty list.
    static void destroy();

    QList<std::shared_ptr<const PluginUI>> plugins() const;

    // Replaces every entry of the same plug-in in place, or appends a new plug-in at the end.
    bool handlesFileBlocks() const override { return false; }
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override;
    // Moves the entries of the same plug-in (identifier and name) to the end, the updated one
    // becoming the newest; false when the list holds none.
    bool moveToEnd(const std::shared_ptr<const PluginUI>& ui);

private:
    PluginManager();

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<const PluginUI>> m_plugins;
};
