#pragma once

// A launched shell with its connected screen, a hub connection object that never connects, and
// the session models fed by hand. The connected screen's services record their calls.

#include "app/PrimaryViewController.h"
#include "app/ShellFixture.h"
#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedServices.h"
#include "connected/ui/ConnectedViewController.h"
#include "connected/ui/DisplayPanels.h"
#include "hub/connection/ClientDataStream.h"
#include "plugins/PluginManager.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/RoomConfiguration.h"
#include "session/UserManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "ui/TextHelpers.h"

#include <QFontMetrics>
#include <QLabel>

#include <QStringList>

// A name from the hub or the system as a label shows it: whole where it fits (`fits`); wider than
// the label, elided at its width. The tool tip and the accessible name carry it whole.
inline void expectNameShown(const QLabel* label, const QString& name, bool fits)
{
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    EXPECT_EQ(label->accessibleName(), name);
    EXPECT_EQ(metrics.horizontalAdvance(name) <= width, fits) << "the case's name must fit or not as it says";
    EXPECT_LE(metrics.horizontalAdvance(label->text()), width);
    if (fits) {
        EXPECT_EQ(label->text(), name);
        EXPECT_TRUE(label->toolTip().isEmpty());
    } else {
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_TRUE(name.startsWith(label->text().chopped(1)));
        EXPECT_GT(label->text().size(), 20) << "as much of the name as the label holds";
        EXPECT_EQ(label->toolTip(), TextHelpers::plainToolTip(name));
    }
}

class ConnectedTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        launch();
        // Warn, Info and Debug lines reach the recorder (without method-entry or protocol lines).
        Message::setDebugSettings(true, 0, false, false, false);
        auto& s = ConnectedServices::current();
        s.showAdvancedAudio = [this] { return advancedAudio; };
        s.setAudioState = [this](int state) { calls << QStringLiteral("setAudioState %1").arg(state); };
        s.toggleACEMute = [this] { calls << QStringLiteral("toggleACEMute"); };
        s.aceInputMute = [this] { return aceMute; };
        s.resetAudioState = [this] { calls << QStringLiteral("resetAudioState"); };
        s.attachedDisplays = [this] {
            QList<AttachedDisplay> list;
            for (int i = 0; i < localDisplays; ++i) {
                list.append(AttachedDisplay(quint32(100 + i), QStringLiteral("Screen %1").arg(i), 0, 0, 0, QString()));
            }
            return list;
        };
        s.stopSharing = [this](quint8 d, bool all) { calls << QStringLiteral("stopSharing %1 %2").arg(d).arg(all); };
        s.takeover = [this](qint64 d) { calls << QStringLiteral("takeover %1").arg(d); };
        s.shareScreenAfterDisplaySelection = [this](QAbstractButton* b) {
            calls << QStringLiteral("shareScreenAfterDisplaySelection %1").arg(b ? b->property("tag").toInt() : -1);
        };
        s.mainDisplayID = [] { return qint64(-1); };
        s.sendViewerStart = [this](const std::shared_ptr<DisplayList>& d, qint64 w, qint64 h,
                                   const std::shared_ptr<DisplayList>&) {
            calls << QStringLiteral("sendViewerStart %1 %2x%3").arg(d ? d->getMask() : -1).arg(w).arg(h);
        };
        s.openViewer = [this](qint64 d, QWidget*) -> ViewPresentationWindow* {
            calls << QStringLiteral("openViewer %1").arg(d);
            return nullptr;
        };
        s.updateSharingAvatarsOfOpenViewers = [this] { calls << QStringLiteral("updateSharingAvatars"); };
        hub(3, 1);
    }

    void TearDown() override
    {
        const auto service = ScreenSharingService::getInstance();
        service->isActivelySharing = false;
        service->isAppSharing = false;
        service->displaysSelectedForSharing()->initializeListFromMaskInt(0);
        ButtonManager::destroy();
        PrimaryWindowController::destroy();
        ScreenSharingService::destroy();
        PluginManager::destroy();
        destroySessionModels();
        ClientDataStream::destroy();
        ConnectedServices::reset();
        ShellTest::TearDown();
    }

    static void destroySessionModels();
    ConnectedViewController& cvc() { return *window().connectedViewController; }
    std::shared_ptr<ButtonManager> buttons() { return ButtonManager::getInstance(); }

    // The hub's version and the client's own ID "me".
    void hub(qint64 major, qint64 minor, qint64 streamSupported = 0)
    {
        AuthResponse auth;
        auth.uniqueID = QStringLiteral("me");
        auth.hubVersionMajor = major;
        auth.hubVersionMinor = minor;
        auth.streamSupported = streamSupported;
        ClientDataStream::getInstance()->setAuthResponse(auth);
    }

    // A participant presenting to the displays of `mask`, with the rights listed in `features`.
    static std::shared_ptr<const ConnectedUser> user(const QString& id, const QString& name, qint64 mask,
                                                     const QString& features = QStringLiteral("Present TakeOver"))
    {
        auto u = std::make_shared<ConnectedUser>(id, QString(), name, QByteArray(), false);
        auto displays = std::make_shared<DisplayList>();
        displays->initializeListFromMaskInt(mask);
        u->setMonitorMask(displays);
        u->role()->parseRole(features);
        return u;
    }

    // (In ConnectedFixture.cpp: the display manager's header clashes with Xlib's Display,
    // which QTest brings in.)
    void configure(qint64 displayCount);
    void usersUpdate(const ConnectedUserList& list);

    // Sharing state as the service would hold it.
    void presenting(bool application, int original, qint64 mirroredMask)
    {
        const auto service = ScreenSharingService::getInstance();
        service->isActivelySharing = true;
        service->isAppSharing = application;
        service->displaysSelectedForSharing()->initializeListFromMaskInt(mirroredMask);
        buttons()->originalDisplayNum = original;
    }

    PanelButton* share(int i) { return qobject_cast<PanelButton*>(buttons()->shareButtons.value(i).data()); }
    PanelButton* appButton(int i) { return qobject_cast<PanelButton*>(buttons()->presentAppButtons.value(i).data()); }

    bool advancedAudio = false;
    int localDisplays = 1;
    std::optional<bool> aceMute;
    QStringList calls;
};
