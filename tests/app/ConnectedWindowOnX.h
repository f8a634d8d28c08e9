#pragma once

// The real main window on the test executable's X server (Xvfb with a window manager), joined to
// a TLS test hub on loopback and showing the connected screen. Input goes through the X server
// (xdotool) at the widgets' places on the screen. The audio services are quiet; everything else
// is the client's own.
#include "ShellFixture.h"

#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedServices.h"
#include "connected/ui/ConnectedViewController.h"
#include "plugins/ui/DisclosureButton.h"
#include "files/FileService.h"
#include "hub/connection/ClientDataStream.h"
#include "lookup/HUBConnectionData.h"
#include "plugins/PluginManager.h"
#include "session/UserManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/XServer.h"

#include <QTest>

#include <cmath>
#include <memory>
#include <optional>

// Drops the display and user models of the session. Each executable that uses this fixture defines
// it in a file of its own: the display model's header cannot meet Xlib's, which QTest brings in.
void destroySessionModels();

class ConnectedWindowOnX : public ShellTest {
protected:
    static constexpr quint32 kAuthRequest = 0x04000002;
    static constexpr quint32 kAuthResponse = 0x04000003;
    static constexpr quint32 kConfigRequest = 0x04000000;
    static constexpr quint32 kConfigResponse = 0x04000001;
    static constexpr quint32 kConnectedUsers = 0x20000001;
    // The client's own ID in the meeting.
    static inline const QByteArray kOwnId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // Limits for a loaded machine: each wait ends as soon as its condition holds.
    static constexpr std::chrono::seconds kLimit{30};

    void SetUp() override
    {
        x = testsupport::sharedXServer();
        if (!x) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        ShellTest::SetUp();
        launch();
        auto& s = ConnectedServices::current();
        s.showAdvancedAudio = [] { return false; };
        s.setAudioState = [](int) {};
        s.toggleACEMute = [] {};
        s.aceInputMute = [] { return std::optional<bool>(); };
        s.resetAudioState = [] {};
        ASSERT_TRUE(hub.listen());
        QWidget* main = window().getWindowInstance();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main, static_cast<int>(kLimitMs())));
    }

    void TearDown() override
    {
        if (!x) {
            return;
        }
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::invalidateReconnect();
        FileService::destroy();
        ButtonManager::destroy();
        PrimaryWindowController::destroy();
        ScreenSharingService::destroy();
        PluginManager::destroy();
        destroySessionModels();
        ClientDataStream::destroy();
        ConnectedServices::reset();
        ShellTest::TearDown();
    }

    static qint64 kLimitMs() { return std::chrono::milliseconds(kLimit).count(); }

    // Authenticates on a hub of protocol 3 with the room's configuration elements in `room`,
    // sends the participants (<ConnectedUser> elements) and waits for the connected screen. The
    // screens hear the file service as after a hand-over from the PIN screen.
    bool join(const QByteArray& room, const QByteArray& users)
    {
        using testsupport::HubFrame;
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                           "<Authenticated>true</Authenticated><uniqueId>" +
                                                               kOwnId +
                                                               "</uniqueId><ReconnectId>R-1</ReconnectId>"
                                                               "<Version>3.1.0.0</Version></QNCAuthResponse>"}});
        hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                               "<RoomName>Board Room</RoomName><DisplayCount>1"
                                                               "</DisplayCount>" +
                                                                   room + "</QNCRXConfiguration>"}});
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({hub.address()});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        ClientDataStream::getInstance()->connectUsingPin(record, std::nullopt);
        if (!testsupport::waitUntil([&] { return cvc().displayCount() == 1 && cvc().isVisible(); }, kLimit)) {
            return false;
        }
        window().registerDelegatesToCDS();
        if (!users.isEmpty()) {
            hub.send(HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + users +
                                                   "</Users></QNCConnectedUsers>"});
            const qsizetype expected = users.count("<ConnectedUser>");
            if (!testsupport::waitUntil(
                    [&] { return UserManager::getInstance()->connectedUsers().size() == expected; }, kLimit)) {
                return false;
            }
        }
        hub.clearReceived();
        return true;
    }

    static QByteArray user(const QByteArray& id, const QByteArray& name, const QByteArray& features)
    {
        return "<ConnectedUser><uniqueId>" + id + "</uniqueId><username>" + name + "</username><Role><Name>r</Name>"
               "<Id>2</Id><Features>" + features + "</Features></Role></ConnectedUser>";
    }

    ConnectedViewController& cvc() { return *window().connectedViewController; }

    // Waits until the plug-in bar has slid fully open (its pieces move while they animate).
    bool pluginBarOpen()
    {
        // An animation that replaced another ends a rounding error away from its end value.
        return testsupport::waitUntil(
            [&] {
                return std::abs(cvc().pluginScrollViewTop() - DisclosureButton::kOpenPosition) < 1e-6 &&
                       cvc().pluginScrollView->isVisible();
            },
            kLimit);
    }

    // A click of the pointer in the middle of the widget, once the widget shows on the screen and
    // stands still there.
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return widget->isVisible() && widget->isEnabled(); }, kLimit));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window(), static_cast<int>(kLimitMs())));
        const QPoint at = testsupport::settledMiddleOnScreen(widget, kLimit);
        ASSERT_FALSE(at.isNull()) << widget->objectName().toStdString() << " never stood still on the screen";
        ASSERT_TRUE(x->clickAt(at));
    }

    QList<testsupport::HubFrame> framesWithID(quint32 id) const
    {
        QList<testsupport::HubFrame> found;
        for (const testsupport::HubFrame& f : hub.receivedFrames()) {
            if (f.commandID == id) {
                found.append(f);
            }
        }
        return found;
    }

    testsupport::XServer* x = nullptr;
    testsupport::TestHub hub;
};
