#include "ConnectedFixture.h"

#include "hub/connection/EchoNetStatsService.h"
#include "session/DisplayManager.h"

void ConnectedTest::configure(qint64 displayCount)
{
    auto config = std::make_shared<RoomConfiguration>();
    config->displayCount = displayCount;
    DisplayManager::getInstance()->privateNewConfigEvent(config);
    cvc().streamNewConfigEvent(config);
}

void ConnectedTest::usersUpdate(const ConnectedUserList& list)
{
    DisplayManager::getInstance()->privateConnectedUsersEvent(list);
    UserManager::getInstance()->privateConnectedUsersEvent(list);
    cvc().streamUsersUpdatedEvent(list);
}

void ConnectedTest::destroySessionModels()
{
    DisplayManager::destroy();
    UserManager::destroy();
    // Per connection like the two above: a ring left over would carry its samples and its clock
    // into the next test.
    EchoNetStatsService::destroy();
}
