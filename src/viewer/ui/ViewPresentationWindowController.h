#pragma once

#include "viewer/ui/ViewPresentationWindow.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QWidget;

// The controller of one viewer window, and the list of the open viewers' controllers.
//
// Entry point: the connected screen's View button of hub display d calls
//     ViewPresentationWindowController::openForDisplay(d, connectedViewController);
// which finds the open viewer of d or makes one, sets its title ("Display" d + 1), display and
// display mask, brings its avatars and annotation controls up to date and sends the first
// "FullImage" request; a viewer that has shown a picture before comes to the front at once.
// Otherwise the window appears with its first picture (it emits firstPictureShown(d)).
// On every user-list change the connected screen calls updateSharingAvatarsOfOpenViewers().
// At disconnect the shell closes every open viewer, last first (closeWindow on each window).
//
// Main thread only.
class ViewPresentationWindowController {
public:
    // A controller with its window; DisplayID -1 until its creator sets it.
    ViewPresentationWindowController();
    ~ViewPresentationWindowController();
    ViewPresentationWindowController(const ViewPresentationWindowController&) = delete;
    ViewPresentationWindowController& operator=(const ViewPresentationWindowController&) = delete;

    // The open viewers' controllers, in the order they were opened.
    static QList<std::shared_ptr<ViewPresentationWindowController>>& openViewerWindowControllers();
    // Removes every controller of this window from the list (a window closing).
    static void removeControllersOf(const ViewPresentationWindow* window);
    // The viewer of hub display d (0-7), opened as described above; null outside 0-7.
    static std::shared_ptr<ViewPresentationWindowController> openForDisplay(qint64 display,
                                                                            QWidget* connectedViewController = nullptr);
    // updateSharingAvatars on the window of every open viewer, first to last.
    static void updateSharingAvatarsOfOpenViewers();

    ViewPresentationWindow* window() const { return m_window; }
    ViewPresentationWindow* getWindowInstance() const { return m_window; }

    QPointer<QLabel> noOneSharingText;
    QPointer<QLabel> yourePresentingText;
    qint64 DisplayID = -1;

private:
    QPointer<ViewPresentationWindow> m_window;
};
