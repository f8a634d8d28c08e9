/*
 * Scripts the hub side of a client's join and of file transfers. scriptJoin() registers canned
 * answers to the authentication and configuration requests. joinTestHub() then points the client's
 * connection at the hub and waits for the scripted room name, so the two must agree on "Board
 * Room". fileDelivery() builds the frames of one file, and leaveTestHub() ends the client's
 * connection.
 */
#include "support/HubSession.h"

#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "session/RoomConfiguration.h"
#include "support/TestEnvironment.h"

#include <QtEndian>

#include <memory>
#include <optional>

namespace testsupport {

namespace {
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kStartFile = 0x30000000;
constexpr quint32 kFileBlock = 0x30000001;
constexpr qsizetype kFileBlockSize = 64000;
}  // namespace

void scriptJoin(TestHub& hub, const QByteArray& authExtra, const QList<HubFrame>& afterConfiguration,
                const QByteArray& roomExtra)
{
    // authExtra goes inside the response element, so extra fields extend the same answer.
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                       "<Authenticated>true</Authenticated>"
                                                       "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                       "<ReconnectId>R-1</ReconnectId><Version>3.1.0.0</Version>"
                                                           + authExtra + "</QNCAuthResponse>"}});
    // The frames in afterConfiguration are queued right after the configuration answer, in their
    // order.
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
    // The hub's certificate hash goes into the record so the client can match the certificate the
    // hub presents.
    record->setServerCertificateHash(hub.certificateSha1());
    auto connection = ClientDataStream::getInstance();
    connection->connectUsingPin(record, std::nullopt);
    // The room name arrives only after authentication and configuration both went through, so it
    // marks a complete join; waitUntil's default limit applies.
    return waitUntil([&] {
        auto current = ClientDataStream::currentInstance();
        auto room = current ? current->getRoomConfig() : nullptr;
        return room && room->roomName == QLatin1String("Board Room");
    });
}

QList<HubFrame> fileDelivery(const QByteArray& fileId, const QByteArray& offerXml, const QByteArray& content, bool whole)
{
    const auto block = [&](const QByteArray& data, bool eof) {
        // Each block is the file's GUID bytes, one end-flag byte, a 4-byte little-endian length
        // and the data.
        QByteArray payload = StreamHelperFunctions::guidBytes(QString::fromLatin1(fileId));
        payload.append(eof ? '\x01' : '\x00');
        QByteArray length(4, '\0');
        qToLittleEndian<quint32>(static_cast<quint32>(data.size()), length.data());
        return HubFrame{kFileBlock, payload + length + data};
    };
    QList<HubFrame> frames{HubFrame{kStartFile, "<QNCFileStart>" + offerXml + "</QNCFileStart>"}};
    // 150000 bytes give blocks of 64000, 64000 and 22000. Empty content gives only the start frame
    // and, with `whole`, the end block.
    for (qsizetype at = 0; at < content.size(); at += kFileBlockSize) {
        frames.append(block(content.mid(at, kFileBlockSize), false));
    }
    // The closing block is empty and carries the end flag; without it the transfer stays open.
    if (whole) {
        frames.append(block({}, true));
    }
    return frames;
}

void leaveTestHub()
{
    if (auto current = ClientDataStream::currentInstance()) {
        current->cleanup();
    }
    // Runs even when no connection exists.
    ClientDataStream::invalidateReconnect();
}

}  // namespace testsupport
