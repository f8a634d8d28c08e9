/*
 * Keeps each hub display's session buttons and Displays-menu actions in step with the session.
 * update() reads the session once into a Facts record, then calls updateDisplay for each index
 * that every button list covers. Each call first hides the optional controls, then picks one of
 * three cases (not presenting, presenting a display, presenting an application) to set visibility,
 * enabled state, titles, images and widths. focusPresentedButton then focuses the presented
 * display's button. The single instance sits behind a mutex-guarded shared pointer and registers
 * with the audio manager, and its mute callback posts its work to the main thread.
 */
#include "connected/ui/ButtonManager.h"

#include "audio/model/AudioManager.h"
#include "connected/ui/ConnectedServices.h"
#include "connected/ui/DisplayPanels.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/Fonts.h"
#include "platform/SettingsInForce.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayManager.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "ui/ScreenHost.h"
#include "ui/Stylizer.h"

#include <QSignalBlocker>
#include <QSlider>
#include <QCoreApplication>
#include <QPushButton>

#include <mutex>

namespace {

const QString kClass = QStringLiteral("ButtonManager");

std::mutex g_mutex;
std::shared_ptr<ButtonManager> g_instance;

// Gives the title functions the "ButtonManager" translation context.
QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("ButtonManager", text, comment);
}

// Null when the index is out of range, including originalDisplayNum's -1, or when the widget is
// gone. Callers can pass the result straight to the null-tolerant helpers below.
template <typename T>
T* at(const QList<QPointer<T>>& list, int i)
{
    return i >= 0 && i < list.size() ? list[i].data() : nullptr;
}

void setHidden(QWidget* widget, bool hidden)
{
    if (widget) {
        widget->setHidden(hidden);
    }
}

// Menu items are hidden by turning their visibility off.
void setHidden(QAction* item, bool hidden)
{
    if (item) {
        item->setVisible(!hidden);
    }
}

template <typename T>
void setEnabled(T* control, bool enabled)
{
    if (control) {
        control->setEnabled(enabled);
    }
}

// Only PanelButton instances take image names; any other button, or null, is left alone.
void setImages(QAbstractButton* button, const char* image, const char* alternate)
{
    if (auto* panel = qobject_cast<PanelButton*>(button)) {
        panel->setImageNames(QString::fromLatin1(image), QString::fromLatin1(alternate));
    }
}

void setWidth(QAbstractButton* button, int width)
{
    if (button) {
        button->resize(width, button->height());
    }
}

void setTitle(QAbstractButton* button, const QString& title)
{
    if (button) {
        button->setText(title);
    }
}

// The image pairs of the present buttons and the widths that go with them.
void wideIdle(QAbstractButton* b)
{
    setImages(b, "ShareExtraWidthButton", "ShareExtraWidthButtonDepressed");
}
void wideActive(QAbstractButton* b)
{
    setImages(b, "ShareExtraWidthButtonDepressed", "ShareExtraWidthButton");
}
void narrowIdle(QAbstractButton* b)
{
    setImages(b, "ShareButton", "ShareButtonDepressed");
}
void narrowActive(QAbstractButton* b)
{
    setImages(b, "ShareButtonDepressed", "ShareButton");
}
void moreIdle(QAbstractButton* b)
{
    setImages(b, "ShareMoreButton", "ShareMoreButtonOnDepressed");
}
void moreActive(QAbstractButton* b)
{
    setImages(b, "ShareMoreButtonOn", "ShareMoreButtonOnDepressed");
}
// The wide width depends on position: a button at x 0 gets 160, any other gets 128.
void shareWideWidth(QAbstractButton* b)
{
    if (b) {
        setWidth(b, b->x() == 0 ? 160 : 128);
    }
}

// The present buttons' titles: white, centred.
void styleTitle(QAbstractButton* button)
{
    if (auto* panel = qobject_cast<PanelButton*>(button)) {
        panel->setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14));
        panel->setTitleColors(QColor::fromRgbF(1, 1, 1, 1), QColor::fromRgbF(1, 1, 1, 1));
    }
}

}  // namespace

// What one update reads once: the session state the rules depend on.
struct ButtonManager::Facts {
    DisplayManager::UserCounts usersPerDisplay{};
    bool mayPresent = true;
    bool presenting = false;
    bool application = false;
    bool avStreaming = false;
    bool severalLocalDisplays = false;
    bool showAdvancedAudio = false;
    std::shared_ptr<DisplayList> mirrored;
};

// A later caller finds the stored instance and returns it without registering again, so only the
// creating call registers. Registration runs after the lock is released, so the mutex is not held
// across the audio manager call.
std::shared_ptr<ButtonManager> ButtonManager::getInstance()
{
    std::shared_ptr<ButtonManager> made;
    {
        std::lock_guard lock(g_mutex);
        if (g_instance) {
            return g_instance;
        }
        made = std::make_shared<ButtonManager>();
        g_instance = made;
    }
    AudioManager::registerDelegate(made, kClass);
    return made;
}

std::shared_ptr<ButtonManager> ButtonManager::currentInstance()
{
    std::lock_guard lock(g_mutex);
    return g_instance;
}

void ButtonManager::destroy()
{
    // The instance is taken out under the lock and unregistered outside it; with no instance,
    // nothing happens.
    std::shared_ptr<ButtonManager> old;
    {
        std::lock_guard lock(g_mutex);
        old.swap(g_instance);
    }
    if (!old) {
        return;
    }
    AudioManager::unregisterDelegate(old.get());
}

ButtonManager::ButtonManager()
{
    // Without a host, the five menu lists stay empty and the updates skip menu items through at().
    // Menu n goes to index n−1, matching the button lists.
    if (const ScreenHost* host = ScreenHost::shared()) {
        for (int n = 1; n <= 8; ++n) {
            const ScreenHost::DisplayMenu menu = host->displayMenu(n);
            viewPresentationMenuButtons.append(menu.view);
            shareMenuButtons.append(menu.presentDisplay);
            presentAppMenuButtons.append(menu.presentApp);
            presentAppMoreMenuButtons.append(menu.selectApp);
            takeOverMenuButtons.append(menu.takeOver);
        }
    }
}

// Null or deleted buttons and out-of-range indices are skipped; click() emits the button's usual
// signals.
void ButtonManager::press(const QList<QPointer<QAbstractButton>>& buttons, qsizetype index)
{
    if (index >= 0 && index < buttons.size() && buttons[index]) {
        buttons[index]->click();
    }
}

QString ButtonManager::presentDisplayTitle()
{
    return tr("Present Display", "Present Display Button");
}
QString ButtonManager::mirrorDisplayTitle()
{
    return tr("Mirror Display", "Mirror Display Button");
}
QString ButtonManager::stopMirroringDisplayTitle()
{
    return tr("Stop Mirroring", "Stop Mirroring Button");
}
// The padding keeps the stop titles of the two kinds apart. "Stop Presenting" has newlines here
// and space-newline padding for applications. "Stop Mirroring" is bare for displays and
// space-padded for applications. So a title comparison tells a display from an application.
QString ButtonManager::stopPresentingDisplayTitle()
{
    return QLatin1Char('\n') + tr("Stop Presenting", "Stop Presenting Button") + QLatin1Char('\n');
}
QString ButtonManager::presentApplicationTitle()
{
    return tr("Present Application", "Present Application Button");
}
QString ButtonManager::mirrorApplicationTitle()
{
    return tr("Mirror Application", "Mirror Application Button");
}
QString ButtonManager::stopMirroringApplicationTitle()
{
    return QLatin1Char(' ') + tr("Stop Mirroring", "Stop Mirroring Button") + QLatin1Char(' ');
}
QString ButtonManager::stopPresentingApplicationTitle()
{
    return QStringLiteral(" \n") + tr("Stop Presenting", "Stop Presenting Button") + QStringLiteral("\n ");
}

std::shared_ptr<const ConnectedUser> ButtonManager::ownUser()
{
    const auto connection = ClientDataStream::currentInstance();
    const QString ownID = connection ? connection->getAuthResponse()->uniqueID : QString();
    for (const auto& user : UserManager::getInstance()->connectedUsers()) {
        if (user && user->uniqueId() == ownID) {
            return user;
        }
    }
    // The fallback is logged only for hubs of major version 3 and up, where the rights are
    // checked; older hubs grant every right anyway.
    if (hubVersionMajor() >= 3) {
        Message::debug(2, kClass, QStringLiteral("Own user not in the user list; \"Anonymous\" stands in with every right"));
    }
    return ConnectedUser::anonymousUser();
}

qint64 ButtonManager::hubVersionMajor()
{
    const auto connection = ClientDataStream::currentInstance();
    // Gives -1 without a connection, which makes mayPresent true and leaves mayTakeOver depending
    // only on the user count.
    return connection ? connection->getAuthResponse()->hubVersionMajor : -1;
}

bool ButtonManager::mayPresent()
{
    if (hubVersionMajor() < 3) {
        return true;
    }
    const auto me = ownUser();
    // Needs a user whose role grants CAN_PRESENT; a user without a role may not present.
    return me && me->role() && me->role()->isGranted(SessionPermissions::CAN_PRESENT);
}

bool ButtonManager::mayTakeOver(qint64 u)
{
    // Takeover needs at least two users presenting on the display: u of 1 gives false before any
    // rights check.
    if (u < 2) {
        return false;
    }
    if (hubVersionMajor() < 3) {
        return true;
    }
    const auto me = ownUser();
    return me && me->role() && me->role()->isGranted(SessionPermissions::CAN_TAKEOVER);
}

void ButtonManager::update()
{
    Message::stackTrace(kClass, QStringLiteral("streamUsersUpdatedEvent"));
    // An empty share list ends the update before any session state is read.
    if (shareButtons.isEmpty()) {
        return;
    }
    const auto& services = ConnectedServices::current();
    const auto displays = DisplayManager::getInstance();
    const auto service = ScreenSharingService::getInstance();
    const auto connection = ClientDataStream::currentInstance();

    Facts facts;
    facts.usersPerDisplay = displays->usersPerDisplay();
    facts.mayPresent = mayPresent();
    facts.presenting = service->isActivelySharing;
    facts.application = service->isAppSharing;
    facts.mirrored = service->displaysSelectedForSharing();
    const auto server = connection ? connection->getServerConfig() : nullptr;
    // A/V streaming needs all four: bit value 2 in the hub's stream support, the A/V mode setting,
    // a server configuration, and that configuration's streaming flag.
    facts.avStreaming = connection && (connection->getAuthResponse()->streamSupported & 2) != 0 &&
                        platform::settingsInForce::avMode() && server &&
                        server->audioVideoStreamingSupport;
    // The service callbacks may be empty, and an empty one counts as false.
    facts.severalLocalDisplays = services.attachedDisplays && services.attachedDisplays().size() >= 2;
    facts.showAdvancedAudio = services.showAdvancedAudio && services.showAdvancedAudio();

    // Never past the room's display count or the shortest list.
    qsizetype n = std::min<qsizetype>(displays->displayCount(), kMaxHubDisplays);
    // With four hub displays but three mute buttons, n is 3 and display 4's controls keep their
    // previous state.
    for (const qsizetype size : {viewPresentationButtons.size(), shareButtons.size(), shareMoreButtons.size(),
                                 presentAppButtons.size(), presentAppMoreButtons.size(), takeOverButtons.size(),
                                 muteButtons.size(), advancedAudioControls.size()}) {
        n = std::min(n, size);
    }
    for (int i = 0; i < n; ++i) {
        // facts is passed by reference, so a revoked right found at one display clears presenting
        // for every later display and for focusPresentedButton.
        updateDisplay(i, facts);
    }
    focusPresentedButton(facts);
}

void ButtonManager::updateDisplay(int i, Facts& facts)
{
    // u is the number of users presenting on this display; the rules treat 4 and above as crowded.
    const qint64 u = facts.usersPerDisplay[static_cast<std::size_t>(i)];
    QAbstractButton* share = at(shareButtons, i);
    QAbstractButton* shareMore = at(shareMoreButtons, i);
    QAbstractButton* app = at(presentAppButtons, i);
    QAbstractButton* appMore = at(presentAppMoreButtons, i);
    QAbstractButton* takeOver = at(takeOverButtons, i);
    QAbstractButton* mute = at(muteButtons, i);
    QWidget* advanced = at(advancedAudioControls, i);
    QAction* shareItem = at(shareMenuButtons, i);
    QAction* appItem = at(presentAppMenuButtons, i);
    QAction* appMoreItem = at(presentAppMoreMenuButtons, i);
    QAction* takeOverItem = at(takeOverMenuButtons, i);

    // Visibility by the right to present.
    setHidden(share, !facts.mayPresent);
    setHidden(shareItem, !facts.mayPresent);
    setHidden(app, !facts.mayPresent);
    setHidden(appItem, !facts.mayPresent);
    // The optional controls start hidden, and the cases below show only those that apply.
    setHidden(shareMore, true);
    setHidden(takeOver, true);
    setHidden(takeOverItem, true);
    setHidden(mute, true);
    setHidden(advanced, true);

    const bool revoked = (facts.presenting || facts.application) && !facts.mayPresent;
    if (revoked) {
        // The right is gone: every presentation ends, and the later displays see none.
        const auto& services = ConnectedServices::current();
        if (services.stopSharing) {
            // The stop call happens at most once per update: the cleared facts send every later
            // display to the not-presenting case.
            services.stopSharing(0, true);
        }
        facts.presenting = false;
        facts.application = false;
    } else if (!facts.presenting) {
        // A: not presenting.
        const bool roomy = u < 4;
        setEnabled(app, roomy);
        setTitle(app, presentApplicationTitle());
        wideIdle(app);
        setWidth(app, 160);
        setEnabled(appItem, roomy);
        // Hidden on a crowded display, and for a user who may not present.
        setHidden(appItem, u > 3 || !facts.mayPresent);
        setHidden(appMore, true);
        setHidden(appMoreItem, true);
        setHidden(mute, true);
        setHidden(advanced, true);
        setEnabled(share, roomy);
        setTitle(share, presentDisplayTitle());
        setEnabled(shareItem, roomy);
        setHidden(shareItem, u > 3 || !facts.mayPresent);
        setEnabled(shareMore, roomy);
        // With one local display, the share button alone is wide and the more button stays hidden.
        // With two or more, it narrows to 100 to make room for the more button, which shows only
        // with the right to present.
        if (!facts.severalLocalDisplays) {
            setHidden(shareMore, true);
            wideIdle(share);
            shareWideWidth(share);
        } else {
            if (facts.mayPresent) {
                setHidden(shareMore, false);
            }
            narrowIdle(share);
            setWidth(share, 100);
        }
        moreIdle(shareMore);
        setHidden(takeOver, true);
        setHidden(takeOverItem, true);
    } else if (!facts.application) {
        // B: presenting a display.
        setEnabled(app, false);
        setHidden(appItem, true);
        setHidden(shareMore, true);
        setEnabled(shareMore, false);
        setEnabled(share, true);
        setEnabled(shareItem, true);
        setHidden(shareItem, false);
        const auto which = displayWithNumber(i);
        // The display this client presents to gets the stop title, takeover if allowed, and the
        // audio controls. Other displays are either mirrored already or offered for mirroring.
        if (i == originalDisplayNum) {
            wideActive(share);
            shareWideWidth(share);
            const bool takeOverShown = mayTakeOver(u);
            setHidden(takeOver, !takeOverShown);
            setHidden(takeOverItem, !takeOverShown);
            if (facts.severalLocalDisplays) {
                if (facts.mayPresent) {
                    setHidden(shareMore, false);
                }
                setEnabled(shareMore, true);
                moreActive(shareMore);
                narrowActive(share);
                setWidth(share, 100);
            }
            setTitle(share, stopPresentingDisplayTitle());
            // Mute shows only with A/V streaming on and advanced audio off; with advanced audio
            // on, the controls are shown instead.
            setHidden(mute, !(facts.avStreaming && !facts.showAdvancedAudio));
            if (facts.showAdvancedAudio) {
                setHidden(advanced, false);
            }
            const auto& services = ConnectedServices::current();
            if (mute && services.aceInputMute) {
                if (const auto muted = services.aceInputMute()) {
                    // Signals are blocked so that setting the state from aceInputMute does not
                    // fire the button's own toggle handlers.
                    const QSignalBlocker quiet(mute);
                    mute->setChecked(*muted);
                }
            }
        } else if (which && facts.mirrored && facts.mirrored->contains(*which)) {
            setTitle(share, stopMirroringDisplayTitle());
            wideActive(share);
            shareWideWidth(share);
        } else {
            // Mirroring is offered only below four users, and never during A/V streaming.
            setEnabled(share, u < 4);
            setTitle(share, mirrorDisplayTitle());
            wideIdle(share);
            shareWideWidth(share);
            if (facts.avStreaming) {
                setEnabled(share, false);
            }
        }
    } else {
        // C: presenting an application.
        setEnabled(share, false);
        setHidden(shareItem, true);
        wideIdle(share);
        shareWideWidth(share);
        setEnabled(shareMore, false);
        setEnabled(app, true);
        setHidden(appItem, false);
        const auto which = displayWithNumber(i);
        // On the presented display, the application button narrows to 118 beside its more button,
        // and takeover follows mayTakeOver.
        if (i == originalDisplayNum) {
            setEnabled(appMore, true);
            setHidden(appMore, false);
            setEnabled(appMoreItem, true);
            setHidden(appMoreItem, false);
            const bool takeOverShown = mayTakeOver(u);
            setHidden(takeOver, !takeOverShown);
            setHidden(takeOverItem, !takeOverShown);
            narrowActive(app);
            setWidth(app, 118);
            setTitle(app, stopPresentingApplicationTitle());
        } else if (which && facts.mirrored && facts.mirrored->contains(*which)) {
            wideActive(app);
            setWidth(app, 160);
            setTitle(app, stopMirroringApplicationTitle());
        } else {
            setEnabled(app, false);
            wideIdle(app);
            setWidth(app, 160);
            setTitle(app, mirrorApplicationTitle());
            // u of 3 enables mirroring the application again; u of 4 leaves it disabled.
            if (u <= 3) {
                setEnabled(app, true);
                setEnabled(appItem, true);
            }
        }
    }
    // Font and title colour are reapplied to both present buttons on every update, after their
    // titles change.
    styleTitle(share);
    styleTitle(app);
}

void ButtonManager::focusPresentedButton(const Facts& facts)
{
    // Nothing is focused without share buttons or while not presenting, including after a revoked
    // right has cleared presenting.
    if (shareButtons.isEmpty() || !facts.presenting) {
        return;
    }
    const ScreenHost* host = ScreenHost::shared();
    if (!host || !host->getWindowInstance()) {
        return;
    }
    // A new layout during a share may leave the presented display outside the lists.
    QAbstractButton* button = at(facts.application ? presentAppButtons : shareButtons, originalDisplayNum);
    // at() gives null for originalDisplayNum -1 or an index past the list, and then nothing takes
    // focus.
    if (button) {
        button->setFocus();
    }
}

void ButtonManager::systemMuteToggled(bool muted)
{
    // Queued on the application object, the lambda runs on the main thread whatever thread calls
    // this.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), muted] {
            if (const auto self = weak.lock()) {
                for (const auto& button : std::as_const(self->muteButtons)) {
                    if (button) {
                        // Blocking signals keeps the buttons from reporting this change as a user
                        // toggle.
                        const QSignalBlocker quiet(button.data());
                        button->setChecked(muted);
                    }
                }
            }
        },
        Qt::QueuedConnection);
}

void ButtonManager::showAudioRouting(double value)
{
    for (const auto& controls : std::as_const(advancedAudioControls)) {
        if (auto* slider = controls ? controls->findChild<QSlider*>(QStringLiteral("advancedAudioSlider")) : nullptr) {
            const QSignalBlocker quiet(slider);
            // The slider snaps to one end: 0.3 gives its minimum, and 0.5 or more gives its
            // maximum.
            slider->setValue(value < 0.5 ? slider->minimum() : slider->maximum());
        }
    }
}
