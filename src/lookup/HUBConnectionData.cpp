#include "lookup/HUBConnectionData.h"

#include <mutex>

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<HUBConnectionData> g_shared;
}  // namespace

std::shared_ptr<HUBConnectionData> HUBConnectionData::sharedHUBConnectionData()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = std::make_shared<HUBConnectionData>();
    }
    return g_shared;
}

void HUBConnectionData::setSharedHUBConnectionData(std::shared_ptr<HUBConnectionData> record)
{
    std::shared_ptr<HUBConnectionData> old;
    std::lock_guard lock(g_sharedMutex);
    old = std::move(g_shared);
    g_shared = record ? std::move(record) : std::make_shared<HUBConnectionData>();
}
