#pragma once

// A presenter's connection to a TLS test hub on loopback, shared by the sharing tests: the hub
// authenticates the client with a known user ID and names a mouse port in its room configuration.
#include "hub/commands/CommandConnection.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/ViewerData.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace sharingtest {

using testsupport::HubFrame;

constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kViewerStart = 0x02000001;
constexpr quint32 kViewerStop = 0x02000002;
constexpr quint32 kViewerData = 0x02000003;
constexpr quint32 kRequestStop = 0x02000006;
constexpr quint32 kEchoIndex = 0x02000010;
constexpr quint32 kLock = 0x00000005;

inline const QString kMe = QStringLiteral("4D3C2B1A-5E6F-7A8B-9C0D-112233445566");

class PresenterSession {
public:
    // Listens, connects the client and waits until the configuration has arrived.
    void open(qint64 mousePort)
    {
        ClientDataStream::setCommandLookup({});
        ClientDataStream::invalidateReconnect();
        ClientDataStream::installCommandConnection();
        ASSERT_TRUE(hub.listen());
        hub.replyTo(kAuthRequest,
                    {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse><Authenticated>true</Authenticated>"
                                             "<uniqueId>" + kMe.toUtf8() + "</uniqueId></QNCAuthResponse>"}});
        hub.replyTo(kConfigRequest,
                    {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Room</RoomName>"
                                               "<DisplayCount>2</DisplayCount><HighPerformanceMousePort>"
                                                   + QByteArray::number(mousePort)
                                                   + "</HighPerformanceMousePort></QNCRXConfiguration>"}});
        connect();
    }

    // A new connection object to the same hub, as after a disconnect.
    void reconnect()
    {
        if (cds) {
            cds->cleanup();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() >= 1; }));
        connect();
    }

    void close()
    {
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        cds.reset();
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
    }

    QList<HubFrame> framesOf(quint32 commandID) const
    {
        QList<HubFrame> result;
        for (const HubFrame& frame : hub.receivedFrames()) {
            if (frame.commandID == commandID) {
                result.append(frame);
            }
        }
        return result;
    }

    bool waitForFramesOf(quint32 commandID, int count)
    {
        return testsupport::waitUntil([&] { return framesOf(commandID).size() >= count; });
    }

    // Waits until everything the client queued so far has reached the hub: a lock request sent
    // now arrives after it.
    bool flush()
    {
        const int marks = framesOf(kLock).size();
        cds->sendLockRequest();
        return waitForFramesOf(kLock, marks + 1);
    }

    // The hub's reply to the frame-index echo of `index`.
    static QByteArray echoReply(qint64 index, char kind = 1)
    {
        QByteArray payload(1, 1);
        payload.append(kind);
        payload.append(StreamHelperFunctions::guidBytes(kMe).mid(1, 15));
        QByteArray number(8, Qt::Uninitialized);
        qToLittleEndian<qint64>(index, number.data());
        return payload + number;
    }

    testsupport::TestHub hub;
    std::shared_ptr<ClientDataStream> cds;

private:
    void connect()
    {
        cds = ClientDataStream::getInstance();
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        const int configs = framesOf(kConfigRequest).size();
        cds->connectUsingPin(record, QStringLiteral("Presenter"));
        ASSERT_TRUE(waitForFramesOf(kConfigRequest, configs + 1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !cds->isTimeoutTimerActive(); }));
    }
};

using testsupport::SentTile;
using testsupport::viewerDataTiles;

}  // namespace sharingtest
