#pragma once

#include "session/ProtocolEnumerations.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// The hand-over record between finding a hub and connecting to it. Shared by reference
// (std::shared_ptr): every holder of a record sees the changes made through any other.
// Records are filled and read on the main thread; they carry no lock of their own.
class HUBConnectionData {
public:
    HUBConnectionData() = default;

    // The process-wide record the hub connection works from; created on first use with the
    // defaults. Replacing it is safe from any thread.
    static std::shared_ptr<HUBConnectionData> sharedHUBConnectionData();
    static void setSharedHUBConnectionData(std::shared_ptr<HUBConnectionData> record);

    const QStringList& serverIPAddresses() const { return m_serverIPAddresses; }
    void setServerIPAddresses(const QStringList& value) { m_serverIPAddresses = value; }
    // Lookup replies list the addresses one by one.
    void appendServerIPAddress(const QString& value) { m_serverIPAddresses.append(value); }

    qint64 serverServicePort() const { return m_serverServicePort; }
    void setServerServicePort(qint64 value) { m_serverServicePort = value; }

    // Hexadecimal SHA-1 fingerprint of the hub's certificate, as the lookup returned it.
    const QString& serverCertificateHash() const { return m_serverCertificateHash; }
    void setServerCertificateHash(const QString& value) { m_serverCertificateHash = value; }

    const QString& serverClientHostName() const { return m_serverClientHostName; }
    void setServerClientHostName(const QString& value) { m_serverClientHostName = value; }

    const QString& serverClientVersion() const { return m_serverClientVersion; }
    void setServerClientVersion(const QString& value) { m_serverClientVersion = value; }

    bool serverIsRoomMode() const { return m_serverIsRoomMode; }
    void setServerIsRoomMode(bool value) { m_serverIsRoomMode = value; }

    // True while the reached hub has shown a certificate whose fingerprint matches.
    bool serverValidated() const { return m_serverValidated; }
    void setServerValidated(bool value) { m_serverValidated = value; }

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
    bool m_serverValidated = false;
    MeetingType m_meetingType = MeetingType::PinBased;
    QString m_pin;
    QString m_scheduledMeetingID;
    QUrl m_queryURL{QString()};
};
