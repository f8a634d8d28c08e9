#pragma once

#include "plugins/PluginUIElement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// One group of a plug-in's elements, shown as one tile of the plug-in bar.
class PluginUIElementGroup {
public:
    PluginUIElementGroup() = default;
    PluginUIElementGroup(QString groupName, QList<PluginUIElement> pluginUIElements, QByteArray groupImageData,
                         qint64 indicatorCount, QString descriptionText)
        : groupName(std::move(groupName)), pluginUIElements(std::move(pluginUIElements)),
          groupImageData(std::move(groupImageData)), indicatorCount(indicatorCount),
          descriptionText(std::move(descriptionText))
    {
    }

    QString groupName;
    QList<PluginUIElement> pluginUIElements;  // in the order the plug-in sent them
    QByteArray groupImageData;                // the tile's icon, Base64 text as received
    qint64 indicatorCount = 0;                // badge number; below 1 shows no badge
    QString descriptionText;
};
