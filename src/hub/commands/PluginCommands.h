#pragma once

#include "hub/commands/Command.h"

#include <memory>

class PluginUI;

// Hub to client: a plug-in's published interface (description and one group of elements).
// The model holders hear of it first, then the interface.
class PluginUIUpdatedCommand : public Command {
public:
    PluginUIUpdatedCommand() : Command(CommandEnum::kQNC_PLUGIN_UI_UPDATED) {}
    // A large interface is read on a worker thread while the frames behind it wait.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The whole payload (text, pre-check, tree, interface); null when it is dropped. Safe from any
    // thread.
    std::shared_ptr<PluginUI> read(const QByteArray& payload) const;
};

// Client to hub: a button element of a plug-in was pressed.
class PluginUIEventCommand : public Command {
public:
    PluginUIEventCommand() : Command(CommandEnum::kQNC_PLUGIN_UI_EVENT) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
