#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "session/Display.h"
#include "session/DisplayList.h"

#include <QHash>

#include <array>
#include <memory>
#include <mutex>

// The session's picture of the hub's eight displays: who presents on each, and how many. Its
// eight Display objects live as long as the manager, so a reference taken once sees later
// updates. One instance (getInstance/destroy); a delegate of the connection, fed by the room
// configuration and the connected-users list. Read from any thread (the screen-sharing queue
// among them); every access locks, and snapshot() gives one consistent view of all displays.
class DisplayManager : public ClientDataStreamDelegate {
public:
    using UserCounts = std::array<qint64, kMaxHubDisplays>;

    struct Snapshot {
        qint64 displayCount = 0;
        UserCounts usersPerDisplay{};
        std::array<ConnectedUserList, kMaxHubDisplays> userLists;
    };

    static std::shared_ptr<DisplayManager> getInstance();
    static std::shared_ptr<DisplayManager> sharedInstance() { return getInstance(); }
    static void destroy();

    // Eight empty, unnumbered displays until initDisplays runs (getInstance runs it).
    DisplayManager();

    // Makes the eight displays afresh and numbers them 0-7.
    void initDisplays();
    // Empties every display's user list and zeroes the counts; the Display objects stay.
    void resetDisplays();
    // Adds the user to each display its monitor mask names (bits 0-7 only).
    void processUser(const std::shared_ptr<const ConnectedUser>& user);

    // The room's display count, kept for the interface; 0 until the first configuration.
    qint64 displayCount() const;
    UserCounts usersPerDisplay() const;
    // Users on display `index`; 0 outside 0-7.
    qint64 usersOnDisplay(qint64 index) const;
    // The display stored under this case; never null.
    std::shared_ptr<Display> display(Displays which) const;
    // The display with this number; null outside 0-7.
    std::shared_ptr<Display> displayAt(qint64 index) const;
    QHash<Displays, std::shared_ptr<Display>> displays() const;
    Snapshot snapshot() const;

    // Keeps the room's display count (0-8; other values from the hub are clamped).
    bool handlesFileBlocks() const override { return false; }
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override;
    // Rebuilds every display's user list and count from the list, in its order.
    void privateConnectedUsersEvent(const ConnectedUserList& users) override;

private:
    void resetLocked();
    void processUserLocked(const std::shared_ptr<const ConnectedUser>& user);

    mutable std::mutex m_mutex;
    std::array<std::shared_ptr<Display>, kMaxHubDisplays> m_displays;
    qint64 m_displayCount = 0;
    UserCounts m_usersPerDisplay{};
};
