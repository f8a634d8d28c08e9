#pragma once

#include "sharing/model/AttachedDisplay.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QAbstractButton;
class DisplayList;
class QWidget;
class ViewPresentationWindow;

// What the connected screen asks of the audio, sharing and viewer subsystems, as replaceable
// functions: the real ones by default, recorders in tests. Main thread only.
struct ConnectedServices {
    // ---- audio ----
    std::function<bool()> showAdvancedAudio;
    std::function<void(int state)> setAudioState;  // 2: to the room, 3: stays on the computer
    std::function<void()> toggleACEMute;
    // The capture device's input mute; nothing when it cannot be read.
    std::function<std::optional<bool>()> aceInputMute;
    // Back to state 0 without touching any device (the end of a session).
    std::function<void()> resetAudioState;

    // ---- this computer's displays ----
    std::function<QList<AttachedDisplay>()> attachedDisplays;

    // ---- sharing ----
    std::function<void(quint8 display, bool allDisplays)> stopSharing;
    std::function<void(qint64 originalDisplayNum)> takeover;
    // The start-presenting sequence of the display chooser for this control.
    std::function<void(QAbstractButton* control)> shareScreenAfterDisplaySelection;
    // The main display's identifier (presenting without the chooser).
    std::function<qint64()> mainDisplayID;
    // Mirror Application: the running presentation also goes to these displays.
    std::function<void(const std::shared_ptr<DisplayList>& displays, qint64 width, qint64 height,
                       const std::shared_ptr<DisplayList>& exclusive)>
        sendViewerStart;

    // ---- viewer ----
    // Opens or raises the viewer of hub display d (which asks for a full image); its window.
    std::function<ViewPresentationWindow*(qint64 display, QWidget* connectedViewController)> openViewer;
    // Every open viewer refreshes its presenters.
    std::function<void()> updateSharingAvatarsOfOpenViewers;

    static ConnectedServices real();
    // The functions in use; tests replace single members.
    static ConnectedServices& current();
    static void reset();
};
