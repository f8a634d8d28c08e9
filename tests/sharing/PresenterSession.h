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

#include <QColor>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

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
// A plain frame of no command, which the test hub records like any other.
constexpr quint32 kFiller = 0x7F0000FF;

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

    // The hub answers each frame-index echo as it reads it, as a hub does.
    void answerEchoes()
    {
        hub.setFrameHandler([](testsupport::TestHub& hub, const HubFrame& frame) {
            if (frame.commandID == kEchoIndex && frame.payload.size() > 1 && frame.payload[0] == 0 && frame.payload[1] == 1) {
                QByteArray reply = frame.payload;
                reply[0] = 1;
                hub.send(HubFrame{kEchoIndex, reply});
            }
        });
    }

    // The frame-index echoes the hub has received (not the client's answers to the hub's own echoes).
    QList<HubFrame> indexEchoes() const
    {
        QList<HubFrame> echoes = framesOf(kEchoIndex);
        echoes.removeIf([](const HubFrame& frame) { return frame.payload.size() < 2 || frame.payload[0] != 0 || frame.payload[1] != 1; });
        return echoes;
    }

    // Waits until the client has handled every frame the hub sent so far: the hub asks for an
    // echo and waits for the client's answer, which comes after everything sent before it.
    bool roundTrip()
    {
        const QByteArray marker = "round trip " + QByteArray::number(++m_roundTrips);
        hub.send(HubFrame{kEchoIndex, QByteArray(1, '\0') + char(0x7f) + marker});
        return testsupport::waitUntil([&] {
            const QList<HubFrame> echoes = framesOf(kEchoIndex);
            return std::any_of(echoes.begin(), echoes.end(), [&](const HubFrame& frame) { return frame.payload.endsWith(marker); });
        });
    }

    // A hub that has stopped reading, and a client whose send path is full: 16 MiB of plain
    // frames are queued, and true once half of them still wait in the connection, more than the
    // sockets between the two take on loopback (a few MiB). What is sent next waits behind them
    // until the hub reads again.
    bool fillSendPath()
    {
        constexpr qint64 kFrame = 1024 * 1024;
        constexpr int kFrames = 16;
        hub.setReadingPaused(true);
        for (int k = 0; k < kFrames; ++k) {
            cds->queueCommandToOutputStream(HubFrame{kFiller, QByteArray(kFrame, 'f')}.encoded());
        }
        return testsupport::waitUntil([&] { return cds->getOutputDataLength() >= kFrames * kFrame / 2; });
    }

    // What the hub read of the presentations, a letter a step: a viewer start as the letter of the
    // first text of `starts` its payload holds (upper case), a picture as the letter of the colour
    // of `pictures` nearest to its first tile's top-left pixel (lower case), a viewer stop as '|'.
    // Echoes and other frames are left out, and a letter repeated in a row is written once:
    // "Aa|Bb" reads A's start(s), A's pictures, the stop, B's start(s), B's pictures.
    QString transcript(const QList<QPair<QString, QChar>>& starts, const QList<QPair<QColor, QChar>>& pictures) const
    {
        QString steps;
        const auto add = [&steps](QChar step) {
            if (steps.isEmpty() || steps.back() != step) {
                steps += step;
            }
        };
        for (const HubFrame& frame : hub.receivedFrames()) {
            if (frame.commandID == kViewerStop) {
                add(QLatin1Char('|'));
            } else if (frame.commandID == kViewerStart) {
                const QString text = QString::fromUtf8(frame.payload);
                QChar letter = QLatin1Char('?');
                for (const auto& [marker, name] : starts) {
                    if (text.contains(marker)) {
                        letter = name;
                        break;
                    }
                }
                add(letter);
            } else if (frame.commandID == kViewerData) {
                const QColor seen = testsupport::viewerDataTiles(frame.payload).value(0).decoded().pixelColor(0, 0);
                QChar letter = QLatin1Char('?');
                int nearest = std::numeric_limits<int>::max();
                for (const auto& [colour, name] : pictures) {
                    const int distance = std::abs(colour.red() - seen.red()) + std::abs(colour.green() - seen.green()) +
                                         std::abs(colour.blue() - seen.blue());
                    if (distance < nearest) {
                        nearest = distance;
                        letter = name;
                    }
                }
                add(letter);
            }
        }
        return steps;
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
    int m_roundTrips = 0;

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
