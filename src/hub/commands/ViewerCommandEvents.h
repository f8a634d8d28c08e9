#pragma once

#include "hub/connection/DelegateRegistry.h"

#include <memory>

// Where the viewer, echo and stroke readers raise their events: the delegate list of the current
// hub connection. Tests put a registry of their own in its place. Safe from any thread.
class ViewerCommandEvents {
public:
    // The registry to fan out to, kept alive for as long as the caller holds it; null when there
    // is no connection (the event then reaches nobody).
    static std::shared_ptr<const DelegateRegistry> registry();

    // Replaces the connection's registry (tests); null restores it.
    static void setRegistryOverride(std::shared_ptr<const DelegateRegistry> registry);
};
