/*
 * Answers the viewer window's yes-or-no questions from plain inputs: whether two display lists
 * overlap, which listed user has an ID, whether a user's monitor mask holds a display, and whether
 * the annotation controls show.
 */
#include "viewer/model/ViewerRules.h"

#include "annotation/model/AnnotationRules.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"

namespace ViewerRules {

bool presentsTo(const DisplayList& userDisplays, const DisplayList& windowDisplays)
{
    // Returns at the first display the two lists share; an empty user list gives false.
    for (const Displays display : userDisplays.displayList()) {
        if (windowDisplays.contains(display)) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<const ConnectedUser> findUser(const ConnectedUserList& users, const QString& uniqueId)
{
    for (const auto& user : users) {
        // Null entries in the list are skipped, not dereferenced.
        if (user && AnnotationRules::sameUserID(user->uniqueId(), uniqueId)) {
            return user;
        }
    }
    return nullptr;
}

bool listsDisplay(const ConnectedUser& user, qint64 display)
{
    const auto which = displayWithNumber(display);
    const auto mask = user.monitorMask();
    // An unknown display number or a user without a monitor mask gives false before the mask is
    // read.
    return which && mask && mask->contains(*which);
}

bool annotationControlsShown(const AnnotationRights& rights)
{
    if (!rights.allow || rights.presenting || rights.sharing) {
        return false;
    }
    // The listed-user and role flags count only from major version 3 on; the default of -1 also
    // lands here, so an unset version shows the controls.
    if (rights.hubVersionMajor < 3) {
        return true;
    }
    return rights.ownUserListed && rights.ownRoleAnnotatesRemotely;
}

}  // namespace ViewerRules
