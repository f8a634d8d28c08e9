/*
 * Builds the production set of ConnectedServices, each member a lambda forwarding to the audio
 * manager, the screen sharing service, the screen host's display chooser, the hub connection or
 * the viewer window controller, and keeps one process-wide instance of it. current() hands that
 * instance out by reference so tests can overwrite single members, and reset() puts every member
 * back by assigning a fresh real().
 */
#include "connected/ui/ConnectedServices.h"

#include "audio/model/AudioManager.h"
#include "hub/connection/ClientDataStream.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "ui/ScreenHost.h"
#include "viewer/ui/ViewPresentationWindowController.h"

namespace {

ConnectedServices& storage()
{
    // A function-local static, built once on the first call to current() or reset(), as the
    // language guarantees.
    static ConnectedServices services = ConnectedServices::real();
    return services;
}

}  // namespace

ConnectedServices ConnectedServices::real()
{
    ConnectedServices s;
    s.showAdvancedAudio = [] { return AudioManager::showAdvancedAudio(); };
    s.setAudioState = [](int state) { AudioManager::setAudioState(static_cast<AudioManager::AudioState>(state)); };
    s.toggleACEMute = [] { AudioManager::toggleACEMute(); };
    s.aceInputMute = [] { return AudioManager::getACEMute(); };
    s.resetAudioState = [] { AudioManager::resetCurrentState(); };
    s.attachedDisplays = [] { return ScreenSharingService::getInstance()->getAttachedDisplays(); };
    s.stopSharing = [](quint8 display, bool all) { ScreenSharingService::getInstance()->stopSharing(display, all); };
    s.takeover = [](qint64 original) { ScreenSharingService::getInstance()->takeover(original); };
    s.shareScreenAfterDisplaySelection = [](QAbstractButton* control) {
        const ScreenHost* host = ScreenHost::shared();
        if (host && host->attachedDisplaysViewController) {
            host->attachedDisplaysViewController->shareScreenAfterDisplaySelection(control);
        }
    };
    // The main display is the first listed (the primary monitor); its ID is the one the chooser's
    // tiles carry. -1 (the capture's own word for the primary monitor) when none is listed.
    s.mainDisplayID = [] {
        // Read through current() at call time rather than through s, so a replaced
        // attachedDisplays also changes this answer: displays listed with IDs 5 then 7 give 5, an
        // empty list gives -1.
        const auto& list = ConnectedServices::current().attachedDisplays;
        const QList<AttachedDisplay> displays = list ? list() : QList<AttachedDisplay>();
        return displays.isEmpty() ? qint64(-1) : qint64(displays.front().displayID);
    };
    s.sendViewerStart = [](const std::shared_ptr<DisplayList>& displays, qint64 width, qint64 height,
                           const std::shared_ptr<DisplayList>& exclusive) {
        // Without a current connection the request is dropped.
        if (const auto connection = ClientDataStream::currentInstance()) {
            connection->sendViewerStart(displays, width, height, exclusive);
        }
    };
    s.openViewer = [](qint64 display, QWidget* controller) {
        const auto viewer = ViewPresentationWindowController::openForDisplay(display, controller);
        // A viewer that could not be opened yields no window, which viewScreen takes as nothing to
        // wait for.
        return viewer ? viewer->window() : nullptr;
    };
    s.updateSharingAvatarsOfOpenViewers = [] { ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers(); };
    return s;
}

ConnectedServices& ConnectedServices::current()
{
    return storage();
}

void ConnectedServices::reset()
{
    storage() = real();
}
