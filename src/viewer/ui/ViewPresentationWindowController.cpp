/*
 * Keeps one process-wide list of shared controllers, each holding a guarded pointer to one viewer
 * window. openForDisplay reuses the first listed controller of that display whose window still
 * exists and is not closed, or makes and appends a new one, then sets up its window.
 * removeControllersOf takes a closing window's controllers out of the list. The destructor closes
 * a window that still exists without calling back into its controller.
 * updateSharingAvatarsOfOpenViewers walks a copy of the list.
 */
#include "viewer/ui/ViewPresentationWindowController.h"

#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewerServices.h"

#include <QCoreApplication>
#include <QLabel>

// The window is made and linked back to this controller first, so the two label pointers copied
// from it point at the window's own labels.
ViewPresentationWindowController::ViewPresentationWindowController() : m_window(new ViewPresentationWindow)
{
    m_window->setWindowController(this);
    noOneSharingText = m_window->noOneSharingText;
    yourePresentingText = m_window->yourePresentingText;
}

// m_window is a QPointer, so a window already deleted reads as null and is left alone.
ViewPresentationWindowController::~ViewPresentationWindowController()
{
    // Dropped from the list (the list may be being emptied): the window closes without touching it.
    if (m_window) {
        m_window->closeWithoutController();
    }
}

QList<std::shared_ptr<ViewPresentationWindowController>>& ViewPresentationWindowController::openViewerWindowControllers()
{
    // A function-local static: it is built on the first call, and controllers still in it are
    // destroyed when the program exits.
    static QList<std::shared_ptr<ViewPresentationWindowController>> controllers;
    return controllers;
}

void ViewPresentationWindowController::removeControllersOf(const ViewPresentationWindow* window)
{
    auto& controllers = openViewerWindowControllers();
    // Last to first; the removed controllers are released after the walk.
    QList<std::shared_ptr<ViewPresentationWindowController>> removed;
    // Walking backwards keeps takeAt from shifting entries not yet visited. For example, [A, B, A]
    // with A's window takes index 2, then index 0, leaving [B].
    for (qsizetype i = controllers.size() - 1; i >= 0; --i) {
        if (controllers[i] && controllers[i]->window() == window) {
            // takeAt moves the shared pointer into removed, so a controller held only by the list
            // lives until this function returns.
            removed.append(controllers.takeAt(i));
        }
    }
}

std::shared_ptr<ViewPresentationWindowController> ViewPresentationWindowController::openForDisplay(
    qint64 display, QWidget* connectedViewController)
{
    // An empty result stops here before anything is made or added.
    const auto which = displayWithNumber(display);
    if (!which) {
        return nullptr;
    }
    auto& controllers = openViewerWindowControllers();
    std::shared_ptr<ViewPresentationWindowController> controller;
    for (const auto& candidate : controllers) {
        // A controller whose window is gone or closed is not reused; its stale entry stays while a
        // new one is appended.
        if (candidate && candidate->DisplayID == display && candidate->window() && !candidate->window()->isClosed()) {
            controller = candidate;
            break;
        }
    }
    if (!controller) {
        controller = std::make_shared<ViewPresentationWindowController>();
        // The constructor leaves DisplayID at -1, so it must be set before the next lookup can
        // match it.
        controller->DisplayID = display;
        controllers.append(controller);
    }
    ViewPresentationWindow* window = controller->window();
    // The title counts from one: display 0 is titled "Display 1".
    window->setWindowTitle(QCoreApplication::translate("ViewPresentationWindow", "Display") + QLatin1Char(' ') +
                           QString::number(display + 1));
    window->monitorID = display;
    window->monitorMask->addDisplay(*which);
    window->updateSharingAvatars();
    window->updateAnnotationConfiguration();
    window->connectedViewController = connectedViewController;
    // The request is sent only when the service has a sender set. It asks for the selected user's
    // picture.
    if (const auto& send = ViewerServices::shared().sendImageRequest) {
        send(window->selectedUser->uniqueId(), true);
    }
    // A window never made visible stays hidden here.
    if (window->madeVisibleOnce) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return controller;
}

void ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers()
{
    // A copy is walked, so a change to the list during an update does not disturb the loop.
    const auto controllers = openViewerWindowControllers();
    for (const auto& controller : controllers) {
        if (controller && controller->window()) {
            controller->window()->updateSharingAvatars();
        }
    }
}
