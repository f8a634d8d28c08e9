/*
 * Reads the hub's plug-in interface update into a PluginUI and writes the client's button-press
 * event. An incoming update first passes a text pre-check for its root name. It is then parsed as
 * XML under pluginLimits and walked by readPluginUI, readPluginInfo, readGroup and readElement,
 * which copy known child texts into the model and print a parse error for any other name. The
 * result reaches the delegates through privatePluginUIUpdatedEvent and then
 * streamPluginUIUpdatedEvent. This happens either from the delivery built for readAway or directly
 * when readAway does not take the work.
 */
#include "hub/commands/PluginCommands.h"

#include "hub/commands/CommandRegistry.h"
#include "hub/commands/CommandEvents.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "plugins/PluginUI.h"

namespace {

// A plug-in interface is a few levels deep; images make it large (up to a whole frame), not deep.
platform::XmlLimits pluginLimits()
{
    // Size limits come from the frame-sized defaults; only the nesting depth and the element count
    // are tightened.
    platform::XmlLimits limits = Command::frameSizedXmlLimits();
    limits.maxDepth = 16;
    limits.maxElements = 20000;
    return limits;
}

QByteArray textBytes(const platform::XmlElement& element)
{
    // The element's text as UTF-8 bytes; nothing is decoded here.
    return element.text().toUtf8();
}

void readPluginInfo(const platform::XmlElement& container, PluginInfo& info)
{
    // A repeated field overwrites the earlier one, so the last occurrence wins. An unknown name is
    // reported and skipped rather than ending the read.
    for (const platform::XmlElement& child : container.children) {
        if (child.name == QLatin1String("Id")) {
            info.pluginId = child.text();
        } else if (child.name == QLatin1String("Name")) {
            info.pluginName = child.text();
        } else if (child.name == QLatin1String("Description")) {
            info.pluginDescription = child.text();
        } else if (child.name == QLatin1String("Company")) {
            info.pluginCompany = child.text();
        } else if (child.name == QLatin1String("Copyright")) {
            info.pluginCopyright = child.text();
        } else {
            Message::print(QStringLiteral("XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:pluginInfo"));
        }
    }
}

PluginUIElement readElement(const platform::XmlElement& container)
{
    PluginUIElement element;
    // Same rule as readPluginInfo: the last value wins, and unknown names print an error and are
    // skipped.
    for (const platform::XmlElement& child : container.children) {
        if (child.name == QLatin1String("ElementId")) {
            element.elementId = child.text();
        } else if (child.name == QLatin1String("ElementType")) {
            element.elementType = child.text();
        } else if (child.name == QLatin1String("Name")) {
            element.name = child.text();
        } else if (child.name == QLatin1String("ImageBytes")) {
            element.imageData = textBytes(child);  // Base64 text, decoded by the views
        } else if (child.name == QLatin1String("Description")) {
            element.descriptionText = child.text();
        } else {
            Message::print(QStringLiteral("XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:Groups"));
        }
    }
    return element;
}

void readGroup(const platform::XmlElement& container, PluginUIElementGroup& group)
{
    for (const platform::XmlElement& child : container.children) {
        if (child.name == QLatin1String("GroupName")) {
            group.groupName = child.text();
        } else if (child.name == QLatin1String("UIElements")) {
            // Every child of UIElements is read as an element whatever its own name, appended in
            // document order.
            for (const platform::XmlElement& element : child.children) {
                group.pluginUIElements.append(readElement(element));
            }
        } else if (child.name == QLatin1String("ImageBytes")) {
            group.groupImageData = textBytes(child);
        } else if (child.name == QLatin1String("IndicatorCount")) {
            // Read from the raw value with xmlInteger rather than through text().
            group.indicatorCount = platform::xmlInteger(child.value);
        } else if (child.name == QLatin1String("Description")) {
            group.descriptionText = child.text();
        } else {
            Message::print(QStringLiteral("XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:default"));
        }
    }
}

// The interface of a parsed document; null when its root has no children.
std::shared_ptr<PluginUI> readPluginUI(const platform::XmlElement& root)
{
    if (root.children.empty()) {
        return nullptr;
    }
    auto ui = std::make_shared<PluginUI>();
    PluginInfo info;
    PluginUIElementGroup group;
    // Only the root's first child is read, whatever its name; the rest of the root is not.
    for (const platform::XmlElement& child : root.children.front().children) {
        if (child.name == QLatin1String("pluginInfo")) {
            readPluginInfo(child, info);
        } else if (child.name == QLatin1String("Groups")) {
            // One group per interface: the first child of Groups, whatever its name.
            if (!child.children.empty()) {
                readGroup(child.children.front(), group);
            }
        } else {
            Message::print(QStringLiteral("XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE"));
        }
    }
    ui->pluginInfo = std::move(info);
    // A group without a GroupName is dropped along with all its elements, leaving pluginGroups
    // empty.
    if (!group.groupName.isEmpty()) {
        ui->pluginGroups.append(std::move(group));
    }
    return ui;
}

}  // namespace

std::shared_ptr<PluginUI> PluginUIUpdatedCommand::read(const QByteArray& payload) const
{
    {
        // The text (twice the payload's size) is gone before the tree is built.
        const std::optional<QString> text = readIncomingText(payload);
        // The root name is only searched as a substring anywhere in the text. An unreadable
        // payload, or one without that name, is dropped before any parsing.
        if (!text || !text->contains(QStringLiteral("QNCPluginUIUpdated"))) {
            return nullptr;
        }
    }
    // Parsed from the raw bytes, not from the checked text, so the tree limits apply to the
    // payload as received.
    const platform::XmlParseResult parsed = platform::parseXml(payload, pluginLimits());
    if (!parsed.ok()) {
        return nullptr;
    }
    return readPluginUI(*parsed.root);
}

void PluginUIUpdatedCommand::handleIncoming(const QByteArray& payload)
{
    // The plug-in manager (a model holder) takes the update before the interface hears of it.
    // A large interface is read on a worker thread while the frames behind it wait.
    const bool away = readAway(payload, CommandConnection::current(), [this, payload]() -> Delivery {
        std::shared_ptr<PluginUI> ui = read(payload);
        if (!ui) {
            // An empty Delivery is returned for a dropped update.
            return {};
        }
        // The delivery runs against the connection passed to it and raises both events through
        // that connection's delegates.
        return [ui = std::move(ui)](CommandConnection& from) {
            from.delegates().fanOutPrivateThenStream(&ClientDataStreamDelegate::privatePluginUIUpdatedEvent,
                                                     &ClientDataStreamDelegate::streamPluginUIUpdatedEvent, ui);
        };
    });
    // When readAway took the work, the inline read below must not run, or the update would be
    // raised twice.
    if (away) {
        return;
    }
    if (const std::shared_ptr<PluginUI> ui = read(payload)) {
        command_events::raisePrivateThenStream(&ClientDataStreamDelegate::privatePluginUIUpdatedEvent,
                                               &ClientDataStreamDelegate::streamPluginUIUpdatedEvent, ui);
    }
}

std::optional<QByteArray> PluginUIUpdatedCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

void PluginUIEventCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> PluginUIEventCommand::buildOutgoing(const Parameters& parameters)
{
    // A parameters object of another kind yields no frame.
    const auto* p = parametersAs<PluginButtonPressParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    const QString text = StreamHelperFunctions::pluginUIEventXML(p->pluginID, p->pluginElementID);
    const QByteArray bytes = text.toUtf8();
    // The log gets the masked form of the XML; the frame gets the unmasked bytes.
    Message::streamEvent(false, logName(), secretmasking::maskedStreamDetail(text));
    return frame(bytes);
}

ZP_DEFINE_COMMAND_CREATOR(PluginUIUpdatedCommand)
ZP_DEFINE_COMMAND_CREATOR(PluginUIEventCommand)
