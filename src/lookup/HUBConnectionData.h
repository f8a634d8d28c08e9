#pragma once

#include "session/ProtocolEnumerations.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// The hand-over record between finding a hub and connecting to it.
//
// Thread rule: a record is filled by whoever made it (a lookup, a meeting link) before it is
// handed over; once handed over (to a consumer, to the connection, or published as the shared
// record) it is never changed in place, so any thread may read it without a lock. To change the
// shared record, publish a changed copy (updateSharedHUBConnectionData).
//
// The shared record is the one the hub connection connects from (ClientDataStream::getHubData and
// setHubData reach it): the record a lookup hands to the connection becomes the shared record
// itself, not a copy. Whether the reached hub proved its certificate belongs to the connection
// (ClientDataStream::getServerValidated), not to the record.
class HUBConnectionData {
public:
    HUBConnectionData() = default;

    // The process-wide record; a default one until something is published. Safe from any thread.
    static std::shared_ptr<const HUBConnectionData> sharedHUBConnectionData();
    // Publishes the record as the shared one (a default record for null).
    static void setSharedHUBConnectionData(std::shared_ptr<const HUBConnectionData> record);
    // Publishes a copy of the shared record with `change` applied, in one step, and returns it.
    static std::shared_ptr<const HUBConnectionData> updateSharedHUBConnectionData(
        const std::function<void(HUBConnectionData&)>& change);

    const QStringList& serverIPAddresses() const { return m_serverIPAddresses; }
    void setServerIPAddresses(const QStringList& value) { m_serverIPAddresses = value; }
    // Lookup replies list the addresses one by one.
    void appendServerIPAddress(const QString& value) { m_serverIPAddresses.append(value); }

    qint64 serverServicePort() const { return m_serverServicePort; }
    void setServerServicePort(qint64 value) { m_serverServicePort = value; }

    // A TCP port a connection can be opened to: 1 to 65535.
    static bool isUsableServicePort(qint64 port);
    // Why no connection can be opened from this record, or "" when one can: it lists no address,
    // an empty address, or a service port outside 1 to 65535. Every reader of a hub description
    // refuses such a record, so that the person gets the failed lookup's alert and the keypad back
    // instead of a connection that never starts.
    QString connectionProblem() const;

    // Hexadecimal SHA-1 fingerprint of the hub's certificate, as the lookup returned it.
    const QString& serverCertificateHash() const { return m_serverCertificateHash; }
    void setServerCertificateHash(const QString& value) { m_serverCertificateHash = value; }

    const QString& serverClientHostName() const { return m_serverClientHostName; }
    void setServerClientHostName(const QString& value) { m_serverClientHostName = value; }

    const QString& serverClientVersion() const { return m_serverClientVersion; }
    void setServerClientVersion(const QString& value) { m_serverClientVersion = value; }

    bool serverIsRoomMode() const { return m_serverIsRoomMode; }
    void setServerIsRoomMode(bool value) { m_serverIsRoomMode = value; }

    MeetingType meetingType() const { return m_meetingType; }
    void setMeetingType(MeetingType value) { m_meetingType = value; }

    const QString& pin() const { return m_pin; }
    void setPin(const QString& value) { m_pin = value; }

    const QString& scheduledMeetingID() const { return m_scheduledMeetingID; }
    void setScheduledMeetingID(const QString& value) { m_scheduledMeetingID = value; }

    // The meeting link the join came from; an empty URL (never absent) when there is none.
    const QUrl& queryURL() const { return m_queryURL; }
    void setQueryURL(const QUrl& value) { m_queryURL = value; }

private:
    QStringList m_serverIPAddresses;
    qint64 m_serverServicePort = 0;
    QString m_serverCertificateHash;
    QString m_serverClientHostName;
    QString m_serverClientVersion;
    bool m_serverIsRoomMode = false;
    MeetingType m_meetingType = MeetingType::PinBased;
    QString m_pin;
    QString m_scheduledMeetingID;
    QUrl m_queryURL{QString()};
};
