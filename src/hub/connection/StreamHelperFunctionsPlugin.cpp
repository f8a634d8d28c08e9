/*
 * Serialises a plug-in button press as a QNCPluginUIEvent XML document with PluginId and
 * UIElementId children, then logs the text and returns it.
 */
#include "hub/connection/StreamHelperFunctions.h"

#include "logging/Message.h"
#include "platform/Xml.h"

QString StreamHelperFunctions::pluginUIEventXML(const QString& pluginID, const QString& elementID)
{
    platform::XmlWriter xml(QStringLiteral("QNCPluginUIEvent"));
    xml.element(QStringLiteral("PluginId"), pluginID);
    xml.element(QStringLiteral("UIElementId"), elementID);
    const QString text = xml.toString();
    ZP_LOG(-2, QStringLiteral("StreamHelperFunctions"), text);
    return text;
}
