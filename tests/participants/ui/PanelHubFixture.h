#pragma once

// The participants panel of a launched shell joined to the TLS test hub on loopback: user lists
// as the hub sends them, and the frames the hub receives.
#include "participants/ui/PanelFixture.h"

#include "hub/connection/ConnectionEventBridge.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "session/RoomConfiguration.h"
#include "support/HubSession.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <QRegularExpression>

namespace panelhub {

using testsupport::HubFrame;

constexpr quint32 kPromoteMe = 0x03000000;
constexpr quint32 kPromoteUser = 0x03000002;
constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kDropUser = 0x20000002;
constexpr quint32 kDropMeeting = 0x40000000;
constexpr quint32 kLock = 0x00000005;
constexpr quint32 kUnlock = 0x00000006;
constexpr quint32 kEcho = 0x02000010;
// A frame of no command, queued behind whatever the client sent before it.
constexpr quint32 kBarrier = 0x7F0000FF;
const QString kOwnID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// One listed participant; role -1 leaves the role element out.
struct Listed {
    QString id;
    QString name;
    int role = 0;
    QString features;
};

inline QByteArray xmlText(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline QByteArray usersXml(const QList<Listed>& users)
{
    QByteArray xml = "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>";
    for (const Listed& u : users) {
        xml += "<ConnectedUser><uniqueId>" + xmlText(u.id) + "</uniqueId><username>" + xmlText(u.name) + "</username>";
        if (u.role >= 0) {
            static const char* names[] = {"guest", "presenter", "moderator"};
            xml += "<Role><Name>" + QByteArray(names[u.role]) + "</Name><Id>" + QByteArray::number(u.role) +
                   "</Id><Features>" + xmlText(u.features) + "</Features></Role>";
        }
        xml += "</ConnectedUser>";
    }
    return xml + "</Users></QNCConnectedUsers>";
}

// The text of the request's Token element; nullopt when there is none.
inline std::optional<QString> tokenOf(const QByteArray& payload)
{
    static const QRegularExpression element(QStringLiteral("<Token>(.*)</Token>|<Token\\s*/>"));
    const auto match = element.match(QString::fromUtf8(payload));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

}  // namespace panelhub

class PanelHubTest : public PanelTest {
protected:
    void SetUp() override
    {
        // Before anything in the process talks to the session bus.
        secretServiceMissing = testsupport::SecretService::ensureStarted();
        PanelTest::SetUp();
        ClientDataStream::destroy();
        QObject::connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamUsersUpdatedEvent,
                         &panel(), [this] { ++updates; });
        ASSERT_TRUE(hub.listen());
    }

    void TearDown() override
    {
        testsupport::leaveTestHub();
        PanelTest::TearDown();
    }

    // Authenticates with this version and mode and a one-display room; the connected screen shows.
    bool join(const QByteArray& version, const QByteArray& mode)
    {
        hub.replyTo(0x04000002,
                    {panelhub::HubFrame{0x04000003, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                    "<Authenticated>true</Authenticated><uniqueId>" +
                                                        panelhub::kOwnID.toLatin1() +
                                                        "</uniqueId><ReconnectId>R-1</ReconnectId><Version>" +
                                                        version + "</Version><ModeratedMode>" + mode +
                                                        "</ModeratedMode></QNCAuthResponse>"}});
        hub.replyTo(0x04000000, {panelhub::HubFrame{0x04000001, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                                "<RoomName>Board Room</RoomName><DisplayCount>1</"
                                                                "DisplayCount></QNCRXConfiguration>"}});
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({hub.address()});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        ClientDataStream::getInstance()->connectUsingPin(record, std::nullopt);
        return testsupport::waitUntil([&] {
            const auto current = ClientDataStream::currentInstance();
            const auto room = current ? current->getRoomConfig() : nullptr;
            return room && room->roomName == QLatin1String("Board Room") &&
                   !window().connectedViewController->isHidden();
        });
    }

    void leave()
    {
        window().connectedViewController->disconnectAction();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !hub.hasClient(); }));
    }

    // The hub sends the list; true once the panel shows as many rows.
    bool list(const QList<panelhub::Listed>& users)
    {
        const auto updatesBefore = updates;
        hub.send(panelhub::HubFrame{panelhub::kConnectedUsers, panelhub::usersXml(users)});
        return testsupport::waitUntil([&] {
            return updates > updatesBefore && UserManager::getInstance()->connectedUsers().size() == users.size() &&
                   panel().rowModel().count() == users.size();
        });
    }

    // Every frame the hub read up to a marker the client queues now, echoes left out: what the
    // client sent before this call.
    QList<panelhub::HubFrame> sentSoFar()
    {
        ClientDataStream::getInstance()->queueCommandToOutputStream(panelhub::HubFrame{panelhub::kBarrier, {}}.encoded());
        const auto marked = [&] {
            for (const auto& f : hub.receivedFrames()) {
                if (f.commandID == panelhub::kBarrier) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(testsupport::waitUntil(marked));
        QList<panelhub::HubFrame> frames;
        for (const auto& f : hub.receivedFrames()) {
            if (f.commandID == panelhub::kBarrier) {
                break;
            }
            if (f.commandID != panelhub::kEcho) {
                frames << f;
            }
        }
        hub.clearReceived();
        return frames;
    }

    static QList<quint32> idsOf(const QList<panelhub::HubFrame>& frames)
    {
        QList<quint32> ids;
        for (const auto& f : frames) {
            ids << f.commandID;
        }
        return ids;
    }

    testsupport::TestHub hub;
    QString secretServiceMissing;
    int updates = 0;  // users updates the client has published
};
