/*
 * Feeds one user list to both session models.
 */
#include "ViewerFixture.h"

#include "session/DisplayManager.h"

namespace viewertest {

void ViewerFixture::setUsers(const QList<UserSpec>& specs)
{
    ConnectedUserList users;
    for (const UserSpec& spec : specs) {
        users.append(user(spec));
    }
    // Both managers get the same list, so users and display presenters agree.
    UserManager::getInstance()->privateConnectedUsersEvent(users);
    DisplayManager::getInstance()->privateConnectedUsersEvent(users);
}

}  // namespace viewertest
