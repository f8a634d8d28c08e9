#pragma once

#include "plugins/PluginInfo.h"
#include "plugins/PluginUIElementGroup.h"

#include <QList>

#include <utility>

// One hub plug-in's whole published interface.
class PluginUI {
public:
    PluginUI() = default;
    PluginUI(PluginInfo pluginInfo, QList<PluginUIElementGroup> pluginGroups)
        : pluginInfo(std::move(pluginInfo)), pluginGroups(std::move(pluginGroups))
    {
    }

    PluginInfo pluginInfo;
    QList<PluginUIElementGroup> pluginGroups;  // in the order received; may be empty
};
