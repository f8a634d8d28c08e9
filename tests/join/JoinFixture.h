#pragma once

// The launched shell (offscreen) with a PIN screen whose last step, opening the hub connection,
// is recorded; alerts, log lines and the lookup server's test CA as the lookup tests have them.
#include "app/PrimaryViewController.h"
#include "app/ShellFixture.h"
#include "hub/connection/ClientDataStream.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/HexPinManager.h"
#include "lookup/UserAppSettings.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/TestCertificate.h"
#include "support/HubSession.h"
#include "support/TestHub.h"

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>

namespace jointest {

// Made once per run: key generation is the slow part.
struct Certificates {
    testsupport::TestCertificate ca;
    testsupport::TestCertificate leaf;  // issued by ca, for 127.0.0.1
};

inline const Certificates& certificates()
{
    static const Certificates certs = [] {
        Certificates c;
        testsupport::TestCertificate::Options ca;
        ca.commonName = QStringLiteral("Join Test CA");
        ca.ipAddresses.clear();
        ca.certificateAuthority = true;
        c.ca = testsupport::TestCertificate::generate(ca);
        c.leaf = testsupport::TestCertificate::generateSignedBy(c.ca, {});
        return c;
    }();
    return certs;
}

// Calls of connect and proceedToConnection, and the records handed to the hub connection.
class RecordingPin : public PinViewController {
public:
    using PinViewController::PinViewController;
    QStringList calls;
    QList<std::shared_ptr<const HUBConnectionData>> opened;
    bool realConnect = true;
    void connect() override
    {
        calls << "connect";
        if (realConnect) {
            PinViewController::connect();
        }
    }
    void proceedToConnection() override
    {
        calls << "proceedToConnection";
        PinViewController::proceedToConnection();
    }

protected:
    void openHubConnection(std::shared_ptr<const HUBConnectionData> hubData) override { opened << hubData; }
};

class JoinTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        BaseLookupManager::setAdditionalCaCertificatesForTesting({certificates().ca.certificate()});
        launch();
        Message::setDebugSettings(true, 0, false, false, false);
        PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(10));
        // The window's own PIN screen steps aside for a recording one in its place.
        PrimaryWindowController& w = window();
        w.pinViewController->hide();
        pin = new RecordingPin(w.primaryViewController);
        pin->loadView(&w);
        w.pinViewController = pin;
        w.primaryViewController->placeAboveFooter(pin);
        auto settings = UserAppSettings::sharedUserAppSettings();
        settings->setUseAutoDiscovery("no");
    }
    void TearDown() override
    {
        testsupport::leaveTestHub();
        HexPinManager::setHubInfoPortForTesting(0);
        BaseLookupManager::setAdditionalCaCertificatesForTesting({});
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        auto settings = UserAppSettings::sharedUserAppSettings();
        settings->setUseAutoDiscovery("yes");
        settings->setUserSuppliedEnterpriseServeAddress(QString());
        settings->setLastDetectedAutoDiscoveryEnterpriseServerAddress(QString());
        ShellTest::TearDown();
    }

    void setStandAlone(bool standAlone)
    {
        app->isStandAloneMode = standAlone;
        pin->updatePINLayout(standAlone);
    }
    // Clicks the keys whose titles are the characters of `keys` ('<' Back, '#' Clear).
    void type(const QString& keys)
    {
        for (const QChar c : keys) {
            if (c == u'<') {
                pin->buttonBack->click();
            } else if (c == u'#') {
                pin->buttonClear->click();
            } else if (c.isDigit()) {
                pin->digitKeys()[std::size_t(c.digitValue())]->click();
            } else if (c.isUpper()) {
                pin->hexKeys()[std::size_t(c.unicode() - u'A')]->click();
            } else {
                pin->hexKeys()[std::size_t(6 + c.unicode() - u'a')]->click();
            }
        }
    }
    QString cells() const
    {
        QString s;
        for (QLineEdit* cell : pin->lcds()) {
            s += cell->text().isEmpty() ? QStringLiteral("_") : cell->text();
        }
        return s;
    }
    bool keypadEnabled() const
    {
        for (QPushButton* key : pin->keypadKeys()) {
            if (!key->isEnabled()) {
                return false;
            }
        }
        return pin->preferencesButton->isEnabled() && pin->zorvoPrivacyButton->isEnabled();
    }
    QString announced() const
    {
        auto* region = window().getWindowInstance()->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"));
        return region ? region->text() : QString();
    }
    bool shaking() const
    {
        return window().getWindowInstance()->findChild<QPropertyAnimation*>(QStringLiteral("shake")) != nullptr;
    }
    // A refused PIN's box and shake held until the test lets them go, so that a loaded machine
    // cannot end them before the test has looked (the interval is restored by release).
    void holdRefusal(QTimer& boxTimer)
    {
        boxTimer.setInterval(std::chrono::hours(1));
        PrimaryWindowController::setShakeDuration(std::chrono::hours(1));
    }
    void releaseRefusal(QTimer& boxTimer)
    {
        PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(10));
        if (auto* shake = window().getWindowInstance()->findChild<QPropertyAnimation*>(QStringLiteral("shake"))) {
            shake->setCurrentTime(shake->duration());  // ends where it began, then deletes itself
        }
        boxTimer.setInterval(50);
        if (boxTimer.isActive()) {
            boxTimer.start();
        }
    }
    PrimaryWindowController& window() const { return *PrimaryWindowController::sharedPrimaryWindowController(); }

    // A TLS lookup server that answers LookupPin and GetProfile by the request's operation. A profile
    // is read only when its reply names a certificate hash, as the lookup server's profiles do.
    void serveLookups(testsupport::LocalHttpServer& server, const QByteArray& lookupReply,
                      const QByteArray& profileReply = testsupport::profileReply(
                          {{"CertificateHash", "00112233445566778899aabbccddeeff00112233"}, {"AllowFileTransfer", "True"}}))
    {
        ASSERT_TRUE(server.listenTls(certificates().leaf.certificate(), certificates().leaf.privateKey()));
        server.setResponder([=](const testsupport::LocalHttpServer::Request& request) {
            const bool profile = request.header("SOAPAction").contains("GetProfile");
            return testsupport::LocalHttpServer::Reply::ok(profile ? profileReply : lookupReply);
        });
        UserAppSettings::sharedUserAppSettings()->setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
    }

    QPointer<RecordingPin> pin;
};

}  // namespace jointest
