/*
 * Holds the process-wide host that setShared installs and shared returns.
 */
#include "ui/ScreenHost.h"

namespace {

ScreenHost* g_shared = nullptr;

}  // namespace

ScreenHost* ScreenHost::shared()
{
    return g_shared;
}

void ScreenHost::setShared(ScreenHost* host)
{
    g_shared = host;
}
