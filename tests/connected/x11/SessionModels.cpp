/*
 * Destroys the display manager first, then the user manager.
 */
#include "session/DisplayManager.h"
#include "session/UserManager.h"

void destroySessionModels()
{
    DisplayManager::destroy();
    UserManager::destroy();
}
