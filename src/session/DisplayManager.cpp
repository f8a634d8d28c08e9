/*
 * Holds the session's eight Display objects and per-display user counts behind one mutex. The
 * connection delivers room configurations, whose display count is clamped and stored, and
 * connected-user lists, each of which empties every display and adds the users back by the bits of
 * their monitor masks. Public methods lock and then call the Locked helpers, which expect the lock
 * to be held already.
 */
#include "session/DisplayManager.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"
#include "session/RoomConfiguration.h"

namespace {

const QString kClass = QStringLiteral("DisplayManager");

platform::SharedInstance<DisplayManager> g_instance;

}  // namespace

std::shared_ptr<DisplayManager> DisplayManager::getInstance()
{
    // The factory builds the manager and numbers its displays before handing it to g_instance.
    return g_instance.get([] {
        Message::debug(0, kClass, QStringLiteral("Instantiating DisplayManager"));
        auto manager = std::make_shared<DisplayManager>();
        manager->initDisplays();
        return manager;
    });
}

void DisplayManager::destroy()
{
    Message::stackTrace(kClass, QStringLiteral("destroy"));
    g_instance.reset();
}

DisplayManager::DisplayManager()
{
    // Filled so that no slot is null even before initDisplays numbers the displays.
    for (auto& display : m_displays) {
        display = std::make_shared<Display>();
    }
}

void DisplayManager::initDisplays()
{
    Message::stackTrace(kClass, QStringLiteral("initDisplays"));
    std::lock_guard lock(m_mutex);
    // Fresh objects replace the constructor's ones, each numbered by its slot k.
    for (int k = 0; k < kMaxHubDisplays; ++k) {
        auto display = std::make_shared<Display>();
        display->setDisplayNumber(k);
        m_displays[static_cast<std::size_t>(k)] = std::move(display);
    }
}

void DisplayManager::resetDisplays()
{
    Message::stackTrace(kClass, QStringLiteral("resetDisplays"));
    std::lock_guard lock(m_mutex);
    resetLocked();
}

void DisplayManager::processUser(const std::shared_ptr<const ConnectedUser>& user)
{
    Message::stackTrace(kClass, QStringLiteral("processUser"));
    std::lock_guard lock(m_mutex);
    processUserLocked(user);
}

// The caller holds m_mutex; std::mutex is not recursive, so calling resetDisplays from inside a
// locked section would deadlock.
void DisplayManager::resetLocked()
{
    m_usersPerDisplay.fill(0);
    for (const auto& display : m_displays) {
        display->clearUsers();
    }
}

void DisplayManager::processUserLocked(const std::shared_ptr<const ConnectedUser>& user)
{
    if (!user) {
        return;
    }
    // monitorMask() is never null (setMonitorMask replaces null with an empty list), and bits
    // above 7 are never tested.
    const qint64 mask = user->monitorMask()->getMask();
    for (int k = 0; k < kMaxHubDisplays; ++k) {
        // A user is counted once for each display its mask names: mask 5 adds it to displays 0 and
        // 2.
        if ((mask & (qint64(1) << k)) != 0) {
            m_displays[static_cast<std::size_t>(k)]->appendUser(user);
            ++m_usersPerDisplay[static_cast<std::size_t>(k)];
        }
    }
}

qint64 DisplayManager::displayCount() const
{
    std::lock_guard lock(m_mutex);
    return m_displayCount;
}

DisplayManager::UserCounts DisplayManager::usersPerDisplay() const
{
    std::lock_guard lock(m_mutex);
    return m_usersPerDisplay;
}

qint64 DisplayManager::usersOnDisplay(qint64 index) const
{
    // Checked before locking, so an index out of range neither locks nor indexes the array.
    if (index < 0 || index >= kMaxHubDisplays) {
        return 0;
    }
    std::lock_guard lock(m_mutex);
    return m_usersPerDisplay[static_cast<std::size_t>(index)];
}

std::shared_ptr<Display> DisplayManager::display(Displays which) const
{
    std::lock_guard lock(m_mutex);
    return m_displays[static_cast<std::size_t>(displayNumber(which))];
}

std::shared_ptr<Display> DisplayManager::displayAt(qint64 index) const
{
    if (index < 0 || index >= kMaxHubDisplays) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return m_displays[static_cast<std::size_t>(index)];
}

QHash<Displays, std::shared_ptr<Display>> DisplayManager::displays() const
{
    QHash<Displays, std::shared_ptr<Display>> out;
    std::lock_guard lock(m_mutex);
    for (int k = 0; k < kMaxHubDisplays; ++k) {
        // k runs only 0-7, so displayWithNumber always has a value to dereference.
        out.insert(*displayWithNumber(k), m_displays[static_cast<std::size_t>(k)]);
    }
    return out;
}

DisplayManager::Snapshot DisplayManager::snapshot() const
{
    Snapshot s;
    // Each Display locks its own mutex inside userList(), always after the manager's lock, so the
    // whole copy reflects a single rebuild.
    std::lock_guard lock(m_mutex);
    s.displayCount = m_displayCount;
    s.usersPerDisplay = m_usersPerDisplay;
    for (std::size_t k = 0; k < m_displays.size(); ++k) {
        s.userLists[k] = m_displays[k]->userList();
    }
    return s;
}

void DisplayManager::privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config)
{
    Message::stackTrace(kClass, QStringLiteral("privateNewConfigEvent"));
    if (!config) {
        return;
    }
    qint64 count = config->displayCount;
    // Counts out of range are clamped to the nearer bound: -3 becomes 0 and 12 becomes 8.
    if (count < 0 || count > kMaxHubDisplays) {
        Message::debug(2, kClass, QStringLiteral("Display count out of range: %1").arg(count));
        count = count < 0 ? 0 : qint64(kMaxHubDisplays);
    }
    std::lock_guard lock(m_mutex);
    m_displayCount = count;
}

void DisplayManager::privateConnectedUsersEvent(const ConnectedUserList& users)
{
    Message::stackTrace(kClass, QStringLiteral("privateConnectedUsersEvent"));
    // Traces the same names the public resetDisplays and processUser would, though their Locked
    // helpers run here.
    Message::stackTrace(kClass, QStringLiteral("resetDisplays"));
    // One lock over the whole rebuild, so snapshot() never sees half a list.
    std::lock_guard lock(m_mutex);
    resetLocked();
    // Example: A with mask 5 and then B with mask 4 leave display 0 with [A], display 2 with [A,
    // B], and counts 1, 0, 2 followed by zeros.
    for (const auto& user : users) {
        Message::stackTrace(kClass, QStringLiteral("processUser"));
        processUserLocked(user);
    }
}
