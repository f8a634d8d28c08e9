#pragma once

#include "lookup/BaseLookupManager.h"
#include "session/ServerConfiguration.h"

#include <QString>

#include <memory>

// Receiver of the enterprise profile.
class GetProfileDelegate {
public:
    virtual ~GetProfileDelegate() = default;
    virtual void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration) = 0;
    virtual void getProfileFailed(const QString& message, const QString& debugMsg) = 0;
};

// Asks the enterprise lookup server for this computer's profile (the GetProfile operation) and
// fills a fresh ServerConfiguration from its key/value items. The server's key is not pinned for
// this request: its chain must pass the normal validation. A reply that cannot be used yields the
// default configuration; only a failed connection ends in getProfileFailed.
class getProfile : public BaseLookupManager {
public:
    // Time-out of the whole request (the request sets none of its own; this is the HTTPS
    // client's usual one).
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    getProfile();

    const QString& soapResponse() const { return m_soapResponse; }
    void setSoapResponse(const QString& value) { m_soapResponse = value; }
    bool alreadyTriedHTTPS() const { return m_alreadyTriedHTTPS; }
    void setAlreadyTriedHTTPS(bool value) { m_alreadyTriedHTTPS = value; }
    std::shared_ptr<GetProfileDelegate> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<GetProfileDelegate> consumer) { m_consumer = std::move(consumer); }
    qint64 screenCaptureCompressionDefault() const { return m_screenCaptureCompressionDefault; }
    void setScreenCaptureCompressionDefault(qint64 value) { m_screenCaptureCompressionDefault = value; }

    // `address`: the lookup server (host or address, optionally ":port").
    void requestProfile(const QString& address, std::shared_ptr<GetProfileDelegate> consumer);

    // The configuration a reply yields: defaults, then every known item of the reply.
    std::shared_ptr<ServerConfiguration> configurationFromReply(const QByteArray& reply);

protected:
    TrustHandling trustHandling() const override { return TrustHandling::PlatformDefault; }
    void connectionDidFinishLoading() override;
    void connectionDidFailWithError(qint64 code, const QString& description) override;

private:
    void fail(const QString& details);

    QString m_soapResponse;
    bool m_alreadyTriedHTTPS = false;
    std::shared_ptr<GetProfileDelegate> m_consumer;
    qint64 m_screenCaptureCompressionDefault = 80;
};
