/*
 * Keeps the process-wide hub record behind one mutex and replaces it whole instead of changing it,
 * so a reader's shared_ptr keeps seeing the record it got. The accessors never return null: an
 * empty slot or a null publish becomes a default record.
 */
#include "lookup/HUBConnectionData.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<const HUBConnectionData> g_shared;
}  // namespace

bool HUBConnectionData::isUsableServicePort(qint64 port)
{
    return port >= 1 && port <= 65535;
}

QString HUBConnectionData::connectionProblem() const
{
    if (m_serverIPAddresses.isEmpty()) {
        return QStringLiteral("no hub address");
    }
    if (m_serverIPAddresses.contains(QString())) {
        return QStringLiteral("an empty hub address");
    }
    if (!isUsableServicePort(m_serverServicePort)) {
        return QStringLiteral("hub service port %1 outside 1 to 65535").arg(m_serverServicePort);
    }
    return QString();
}

std::shared_ptr<const HUBConnectionData> HUBConnectionData::sharedHUBConnectionData()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = std::make_shared<const HUBConnectionData>();
    }
    return g_shared;
}

void HUBConnectionData::setSharedHUBConnectionData(std::shared_ptr<const HUBConnectionData> record)
{
    // Declared before the lock guard so it is destroyed after the mutex is released, and the
    // replaced record's destructor runs outside the lock.
    std::shared_ptr<const HUBConnectionData> old;  // released after the lock
    std::lock_guard lock(g_sharedMutex);
    old = std::move(g_shared);
    g_shared = record ? std::move(record) : std::make_shared<const HUBConnectionData>();
}

std::shared_ptr<const HUBConnectionData> HUBConnectionData::updateSharedHUBConnectionData(
    const std::function<void(HUBConnectionData&)>& change)
{
    std::shared_ptr<const HUBConnectionData> old;  // released after the lock
    std::lock_guard lock(g_sharedMutex);
    auto next = g_shared ? std::make_shared<HUBConnectionData>(*g_shared) : std::make_shared<HUBConnectionData>();
    // `change` runs with the mutex held, so it must not call the shared-record functions, which
    // would lock the same non-recursive mutex again.
    change(*next);
    old = std::exchange(g_shared, next);
    return next;
}
