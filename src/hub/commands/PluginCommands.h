#pragma once

#include "hub/commands/Command.h"

// Hub to client: a plug-in's published interface (description and one group of elements).
// The model holders hear of it first, then the interface.
class PluginUIUpdatedCommand : public Command {
public:
    PluginUIUpdatedCommand() : Command(CommandEnum::kQNC_PLUGIN_UI_UPDATED) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: a button element of a plug-in was pressed.
class PluginUIEventCommand : public Command {
public:
    PluginUIEventCommand() : Command(CommandEnum::kQNC_PLUGIN_UI_EVENT) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
