#pragma once

#include "lookup/PinLookupManager.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

class QUdpSocket;

// Stand-alone discovery by broadcast: for a typed hub PIN, one encrypted request datagram to
// 255.255.255.255 port 16996; a hub that holds the same shared key and PIN answers with an
// encrypted hub description, which fills the shared hub record and goes to the consumer (the PIN
// screen) as receivedHUBDataFromPinLookup.
//
// The lobby owns one object for the run: setupUDP once, then sendDiscoveryPacket per typed PIN and
// requestEnded when its own answer timer gives up. A reply counts only while a request is
// outstanding; every other datagram is dropped before any key is derived. A socket failure shows
// its alert and ends the discovery; the next request sets the sockets up again. Main thread only.
//
// The request: the SHA-256 of the fixed plaintext (marker word, 0x01, 32 zero bytes) gives the
// 16-byte IV; the key is PBKDF2-HMAC-SHA1 (8000 rounds, 32 bytes, the IV as salt) of the upper-case
// hexadecimal SHA-256 of the shared key, "-" and the PIN; AES-256-CBC with PKCS7 padding; IV and
// ciphertext travel (64 bytes). A reply is IV and ciphertext under the key of the reply pass string,
// and opens to the marker word, 0x02 and a "PinLookupCompleteArgs" document.
class standAloneUDPSocket : public QObject {
    Q_OBJECT
public:
    // User defaults holding the values this system's hubs share; their defaults are used when
    // absent (README, "Settings").
    static const QString kMarkerSetting;    // "StandAloneDiscoveryMarker", five ASCII characters
    static const QString kReplyKeySetting;  // "StandAloneDiscoveryReplyKey"
    static const QByteArray kDefaultMarker;
    static const QString kDefaultReplyPassString;
    static constexpr quint16 kDefaultPort = 16996;

    explicit standAloneUDPSocket(QObject* parent = nullptr);
    ~standAloneUDPSocket() override;

    const QString& myIP() const { return m_myIP; }
    void setMyIP(const QString& ip) { m_myIP = ip; }
    quint16 myPort() const { return m_myPort; }
    void setMyPort(quint16 port) { m_myPort = port; }
    const QString& myPin() const { return m_myPin; }
    void setMyPin(const QString& pin) { m_myPin = pin; }
    QUdpSocket* myInSocket() const { return m_myInSocket; }
    QUdpSocket* myOutSocket() const { return m_myOutSocket; }
    const QByteArray& myDataSent() const { return m_myDataSent; }

    // Who hears a hub's answer (receivedHUBDataFromPinLookup only).
    void setConsumer(std::shared_ptr<PinLookupConsumer> consumer) { m_consumer = std::move(consumer); }

    // Binds the receiver to myPort and connects the broadcast sender to myIP:myPort. False after
    // a failure, which has been shown to the user.
    bool setupUDP();
    bool isSetUp() const { return m_myInSocket != nullptr; }

    // One request for the typed hub PIN with the stand-alone shared key; it is outstanding until a
    // hub answers or requestEnded.
    void sendDiscoveryPacket(const QString& pin);
    // The answer time is over: later replies are dropped.
    void requestEnded() { m_outstanding = false; }
    bool isRequestOutstanding() const { return m_outstanding; }

    // The 64 request bytes; derived once per (shared key, PIN).
    QByteArray encryptDiscoveryPacket(const QString& sharedKey, const QString& pin);
    // The reply's document bytes, or empty bytes when the datagram is no discovery reply.
    static QByteArray decryptDiscoveryReply(const QByteArray& datagram);

    // The values in use (the setting, or its default).
    static QByteArray markerWord();
    static QString replyPassString();

signals:
    // A socket failed; the alert has been shown and the discovery has ended.
    void discoveryFailed(const QString& message, const QString& details);

private:
    void onReadyRead();
    void openReceived();
    void handleDatagram(const QByteArray& datagram);
    // Counts one opened reply of this request; false once the sender's or the request's share is used.
    bool mayOpenReplyFrom(const QHostAddress& sender);
    void reportSocketFailure(const QString& fixedText, int code, const QString& details);
    void closeSockets();

    QString m_myIP = QStringLiteral("255.255.255.255");
    quint16 m_myPort = kDefaultPort;
    QString m_myPin;
    QUdpSocket* m_myInSocket = nullptr;
    QUdpSocket* m_myOutSocket = nullptr;
    QByteArray m_myDataSent;
    bool m_outstanding = false;
    QHash<QHostAddress, int> m_opensBySender;
    int m_opensThisRequest = 0;
    bool m_overBudgetLogged = false;
    // Read but not yet opened: at most the request's share of openings.
    std::deque<QByteArray> m_received;
    bool m_openingScheduled = false;
    std::shared_ptr<PinLookupConsumer> m_consumer;

    QString m_cachedKey;
    QString m_cachedPin;
    QByteArray m_cachedPacket;
};
