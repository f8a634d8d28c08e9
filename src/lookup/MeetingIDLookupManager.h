#pragma once

#include "lookup/BaseLookupManager.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/UserAppSettings.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QTimer;

// Receiver of one meeting-ID lookup's outcome: exactly one of the three calls per request.
class MeetingIDLookupConsumer {
public:
    virtual ~MeetingIDLookupConsumer() = default;
    // The meeting's hub was found; the record is the manager's own, filled.
    virtual void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) = 0;
    // `message` is a user text of the message table, `debugMsg` a technical text for the log.
    virtual void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) = 0;
    // The server knows the operation but has no such meeting running (yet).
    virtual void scheduledMeetingNotFound() = 0;
};

// Marks the classes that perform meeting-ID lookups.
class MeetingIDLookupProvider {
public:
    virtual ~MeetingIDLookupProvider() = default;
};

// Asks the enterprise lookup server which hub hosts a scheduled meeting (GetMeetingInformation)
// and reads the answer into a fresh hub connection record. One manager per attempt.
class MeetingIDLookupManager : public BaseLookupManager, public MeetingIDLookupProvider {
public:
    MeetingIDLookupManager();

    std::shared_ptr<MeetingIDLookupConsumer> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<MeetingIDLookupConsumer> consumer) { m_consumer = std::move(consumer); }
    std::shared_ptr<HUBConnectionData> hubConnectionData() const { return m_hubConnectionData; }

    // One lookup for the meeting ID that `link` carries. A link without a meeting ID, or a server
    // address that makes no URL, reaches the consumer before this returns; every other outcome
    // comes later, on the main thread.
    void requestHUBDataWithURL(const QUrl& link, const UserAppSettings& settings, const QString& publicEnterpriseServerKey,
                               bool clientOnlyAllowsTrustedCertificates);
    // Builds and sends the request to the endpoint URL text.
    void connect(const QString& url, const QString& meetingID);
    // Drops a running request; its outcome reaches nobody.
    void stop();

    // Forward to the consumer, when there is one.
    void hubDataReceived(std::shared_ptr<HUBConnectionData> hubData);
    void meetingNotFound();
    void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg);

protected:
    void connectionDidFinishLoading() override;
    void connectionDidFailWithError(qint64 code, const QString& description) override;
    void reportWrongAuthentication() override;
    void reportKeyMismatch() override;
    void serverValidated() override;

private:
    std::shared_ptr<MeetingIDLookupConsumer> m_consumer;
    std::shared_ptr<HUBConnectionData> m_hubConnectionData;
};

// Receiver of a meeting-ID poll's outcome: one of the two calls per poll.
class MeetingIDLookupPollConsumer {
public:
    virtual ~MeetingIDLookupPollConsumer() = default;
    virtual void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) = 0;
    virtual void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) = 0;
};

// Marks the classes that poll for a scheduled meeting.
class MeetingIDLookupPollProvider {
public:
    virtual ~MeetingIDLookupPollProvider() = default;
};

// Asks for a scheduled meeting again and again, a retry interval apart, while the server answers
// "not found", until it is found, an attempt fails, or the poll is stopped.
//
// One chain of attempts at a time: performLookup starts a new attempt at once, cancelling a
// pending retry and the attempt in flight (whose outcome then reaches nobody). Create it with
// std::make_shared; it lives on the main thread.
class MeetingIDLookupPollManager : public MeetingIDLookupConsumer,
                                   public MeetingIDLookupPollProvider,
                                   public std::enable_shared_from_this<MeetingIDLookupPollManager> {
public:
    MeetingIDLookupPollManager();
    ~MeetingIDLookupPollManager() override;
    MeetingIDLookupPollManager(const MeetingIDLookupPollManager&) = delete;
    MeetingIDLookupPollManager& operator=(const MeetingIDLookupPollManager&) = delete;

    std::shared_ptr<MeetingIDLookupPollConsumer> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<MeetingIDLookupPollConsumer> consumer) { m_consumer = std::move(consumer); }
    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& link) { m_url = link; }
    std::shared_ptr<UserAppSettings> userAppSettings() const { return m_userAppSettings; }
    void setUserAppSettings(std::shared_ptr<UserAppSettings> settings) { m_userAppSettings = std::move(settings); }
    const QString& publicEnterpriseServerKey() const { return m_publicEnterpriseServerKey; }
    void setPublicEnterpriseServerKey(const QString& key) { m_publicEnterpriseServerKey = key; }
    bool clientOnlyAllowsTrustedCertificates() const { return m_clientOnlyAllowsTrustedCertificates; }
    void setClientOnlyAllowsTrustedCertificates(bool value) { m_clientOnlyAllowsTrustedCertificates = value; }
    bool stopped() const { return m_stopped; }
    void setStopped(bool value) { m_stopped = value; }
    std::shared_ptr<MeetingIDLookupManager> scheduledMeetingLookupManager() const { return m_scheduledMeetingLookupManager; }

    // Time between a "not found" answer and the next attempt (1 s unless changed).
    std::chrono::milliseconds retryInterval() const { return m_retryInterval; }
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }
    bool isRetryPending() const;
    // Nothing scheduled or under way: no retry pending and no attempt in flight.
    bool isIdle() const { return !isRetryPending() && !m_scheduledMeetingLookupManager; }

    // One attempt, now. url and userAppSettings must be set.
    void performLookup();
    // Ends the poll: no further attempt, and no outcome is passed on.
    void stopRequestforHUBData();

    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) override;
    void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) override;
    void scheduledMeetingNotFound() override;

private:
    void dropAttempt();
    void finish();

    std::shared_ptr<MeetingIDLookupPollConsumer> m_consumer;
    std::shared_ptr<MeetingIDLookupManager> m_scheduledMeetingLookupManager;
    std::unique_ptr<QTimer> m_meetingConnectTimer;
    QUrl m_url;
    std::shared_ptr<UserAppSettings> m_userAppSettings;
    QString m_publicEnterpriseServerKey;
    bool m_clientOnlyAllowsTrustedCertificates = true;
    bool m_stopped = false;
    std::chrono::milliseconds m_retryInterval{1000};
};
