#pragma once

#include "audio/model/AudioManagerDelegate.h"

#include <QAbstractButton>
#include <QAction>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class ConnectedUser;

// The connected screen's session buttons per hub display (index 0 for display 1) and the
// Displays-menu items that mirror them, kept in step with the session: on every users update it
// decides, display by display, which are shown and enabled, what the two present buttons say and
// which images they carry. It also brings the system mute into the Mute buttons.
//
// One instance at a time (getInstance/destroy), made afresh by each layout of the connected
// screen. It hears the hub through the connected screen, which runs update() after each users
// update the event bridge brings. A made instance registers with the audio manager, and destroy
// takes it off. Main thread only, apart from systemMuteToggled (any thread).
class ButtonManager : public AudioManagerDelegate, public std::enable_shared_from_this<ButtonManager> {
public:
    static std::shared_ptr<ButtonManager> getInstance();
    static std::shared_ptr<ButtonManager> sharedInstance() { return getInstance(); }
    // The instance if there is one; never creates it.
    static std::shared_ptr<ButtonManager> currentInstance();
    // Takes the instance off the audio manager's list and drops it.
    static void destroy();

    // The five menu lists are taken from the screens' host (the application's Displays menu).
    ButtonManager();

    QList<QPointer<QAbstractButton>> viewPresentationButtons;
    QList<QPointer<QAction>> viewPresentationMenuButtons;
    QList<QPointer<QAbstractButton>> shareButtons;
    QList<QPointer<QAction>> shareMenuButtons;
    QList<QPointer<QAbstractButton>> shareMoreButtons;
    QList<QPointer<QAbstractButton>> presentAppButtons;
    QList<QPointer<QAction>> presentAppMenuButtons;
    QList<QPointer<QAbstractButton>> presentAppMoreButtons;
    QList<QPointer<QAction>> presentAppMoreMenuButtons;
    QList<QPointer<QAbstractButton>> takeOverButtons;
    QList<QPointer<QAction>> takeOverMenuButtons;
    QList<QPointer<QAbstractButton>> muteButtons;
    QList<QPointer<QWidget>> advancedAudioControls;
    // The hub display this client presents to; -1 until a presenting action sets it.
    int originalDisplayNum = -1;

    // Presses the button at the index of the list; nothing when the index is not in the list.
    static void press(const QList<QPointer<QAbstractButton>>& buttons, qsizetype index);

    // ---- the rights the rules use (also the connected screen's actions) ----
    // The client's own user, or the "Anonymous" stand-in with every right.
    static std::shared_ptr<const ConnectedUser> ownUser();
    static qint64 hubVersionMajor();
    static bool mayPresent();
    // u: the number of users presenting on the display.
    static bool mayTakeOver(qint64 u);

    // The rules over the session state.
    void update();
    // Any thread: the Mute buttons take the state on the main thread.
    void systemMuteToggled(bool muted) override;
    // The advanced audio sliders show the routing: 0.0 the computer's output, 1.0 the room.
    // Nothing is sent: the audio state is already what they show. Main thread.
    void showAudioRouting(double value);

    // Titles of the present buttons, as set and as compared by the present action.
    static QString presentDisplayTitle();
    static QString mirrorDisplayTitle();
    static QString stopMirroringDisplayTitle();
    static QString stopPresentingDisplayTitle();
    static QString presentApplicationTitle();
    static QString mirrorApplicationTitle();
    static QString stopMirroringApplicationTitle();
    static QString stopPresentingApplicationTitle();

private:
    struct Facts;
    void updateDisplay(int i, Facts& facts);
    void focusPresentedButton(const Facts& facts);
};
