#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// One element of a plug-in group: a "Button" whose press goes back to the plug-in, or an
// "Information" item that only shows an image and a caption.
class PluginUIElement {
public:
    PluginUIElement() = default;
    PluginUIElement(QString elementId, QString elementType, QString name, QByteArray imageData,
                    QString descriptionText)
        : elementId(std::move(elementId)), elementType(std::move(elementType)), name(std::move(name)),
          imageData(std::move(imageData)), descriptionText(std::move(descriptionText))
    {
    }

    QString elementId;
    QString elementType;
    QString name;
    QByteArray imageData;  // the Base64 text as received, not decoded; empty when there is no image
    QString descriptionText;
};
