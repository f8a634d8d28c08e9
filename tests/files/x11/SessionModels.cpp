// Kept apart from the tests: the display model's header cannot meet Xlib's, which QTest brings in.
#include "session/DisplayManager.h"
#include "session/UserManager.h"

void destroySessionModels()
{
    DisplayManager::destroy();
    UserManager::destroy();
}
