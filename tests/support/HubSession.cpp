#include "support/HubSession.h"

#include "hub/connection/ClientDataStream.h"
#include "lookup/HUBConnectionData.h"
#include "session/RoomConfiguration.h"
#include "support/TestEnvironment.h"

#include <memory>
#include <optional>

namespace testsupport {

namespace {
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
}  // namespace

void scriptJoin(TestHub& hub, const QByteArray& authExtra, const QList<HubFrame>& afterConfiguration,
                const QByteArray& roomExtra)
{
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                       "<Authenticated>true</Authenticated>"
                                                       "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                       "<ReconnectId>R-1</ReconnectId><Version>3.1.0.0</Version>"
                                                           + authExtra + "</QNCAuthResponse>"}});
    hub.replyTo(kConfigRequest, QList<HubFrame>{HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                                          "<RoomName>Board Room</RoomName><DisplayCount>1"
                                                                          "</DisplayCount>" + roomExtra +
                                                                          "</QNCRXConfiguration>"}}
                                    + afterConfiguration);
}

bool joinTestHub(TestHub& hub, const QByteArray& authExtra)
{
    scriptJoin(hub, authExtra);
    auto record = std::make_shared<HUBConnectionData>();
    record->setServerIPAddresses({hub.address()});
    record->setServerServicePort(hub.port());
    record->setServerCertificateHash(hub.certificateSha1());
    auto connection = ClientDataStream::getInstance();
    connection->connectUsingPin(record, std::nullopt);
    return waitUntil([&] {
        auto current = ClientDataStream::currentInstance();
        auto room = current ? current->getRoomConfig() : nullptr;
        return room && room->roomName == QLatin1String("Board Room");
    });
}

void leaveTestHub()
{
    if (auto current = ClientDataStream::currentInstance()) {
        current->cleanup();
    }
    ClientDataStream::invalidateReconnect();
}

}  // namespace testsupport
