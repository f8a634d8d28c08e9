/*
 * Holds the five texts that describe who published a plug-in; PluginKey takes only the identifier
 * and the name from it, so those two decide which list entry an update replaces.
 */
#pragma once

#include <QString>

#include <utility>

// Who published a plug-in interface. Identifier and name together identify a plug-in.
class PluginInfo {
public:
    PluginInfo() = default;
    PluginInfo(QString pluginId, QString pluginName, QString pluginDescription, QString pluginCompany,
               QString pluginCopyright)
        : pluginId(std::move(pluginId)), pluginName(std::move(pluginName)),
          pluginDescription(std::move(pluginDescription)), pluginCompany(std::move(pluginCompany)),
          pluginCopyright(std::move(pluginCopyright))
    {
    }

    QString pluginId;
    QString pluginName;
    QString pluginDescription;
    QString pluginCompany;
    QString pluginCopyright;
};
