#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class DisplayList;

// Small decisions of the viewer window. Pure functions.
namespace ViewerRules {

// A user presents to a window's display when the user's displays and the window's share one.
bool presentsTo(const DisplayList& userDisplays, const DisplayList& windowDisplays);

// The first user of the list with this ID (IDs compare without regard to case); null when none.
std::shared_ptr<const ConnectedUser> findUser(const ConnectedUserList& users, const QString& uniqueId);

// Whether the user's displays list the hub display with this number (0-7).
bool listsDisplay(const ConnectedUser& user, qint64 display);

// What decides whether the viewer offers its annotation controls.
struct AnnotationRights {
    bool allow = false;       // the viewed presenter allows annotation
    bool presenting = false;  // the viewed presenter is this client
    bool sharing = false;     // nobody presents to the viewed display
    qint64 hubVersionMajor = -1;
    bool ownUserListed = false;           // the hub's list holds this client's record
    bool ownRoleAnnotatesRemotely = false;  // its role grants "AnnotateRemotely"
};

// Shown when the presenter allows it, the presenter is someone else, somebody presents, and the
// hub is older than version 3 or this client's listed role grants remote annotation (a client
// missing from the list of a newer hub is granted nothing).
bool annotationControlsShown(const AnnotationRights& rights);

}  // namespace ViewerRules
