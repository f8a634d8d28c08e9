#include "viewer/model/ViewerRules.h"

#include "session/DisplayList.h"

namespace ViewerRules {

bool presentsTo(const DisplayList& userDisplays, const DisplayList& windowDisplays)
{
    for (const Displays display : userDisplays.displayList()) {
        if (windowDisplays.contains(display)) {
            return true;
        }
    }
    return false;
}

bool annotationControlsShown(const AnnotationRights& rights)
{
    if (!rights.allow || rights.presenting || rights.sharing) {
        return false;
    }
    if (rights.hubVersionMajor < 3) {
        return true;
    }
    return rights.ownUserListed && rights.ownRoleAnnotatesRemotely;
}

}  // namespace ViewerRules
