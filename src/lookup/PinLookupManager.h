#pragma once

#include "lookup/BaseLookupManager.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/UserAppSettings.h"

#include <QString>

#include <memory>

// Receiver of a PIN lookup's outcome: exactly one of the three calls per request.
class PinLookupConsumer {
public:
    virtual ~PinLookupConsumer() = default;
    // The hub was found; the record is the manager's, filled.
    virtual void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) = 0;
    // The server answered, but with no hub for this PIN.
    virtual void invalidPINEntered() = 0;
    // `message` is a user text of the message table, `debugMsg` a technical text for the log.
    virtual void pinLookupFailed(const QString& message, const QString& debugMsg) = 0;
};

// Marks the classes that perform PIN lookups.
class PinLookupProvider {
public:
    virtual ~PinLookupProvider() = default;
};

// Asks the enterprise lookup server which hub shows a PIN (the LookupPin operation) and reads the
// answer into a fresh hub connection record. One manager per attempt; never retries.
class PinLookupManager : public BaseLookupManager, public PinLookupProvider {
public:
    PinLookupManager();

    std::shared_ptr<PinLookupConsumer> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<PinLookupConsumer> consumer) { m_consumer = std::move(consumer); }
    std::shared_ptr<HUBConnectionData> hubConnectionData() const { return m_hubConnectionData; }
    void setHubConnectionData(std::shared_ptr<HUBConnectionData> record) { m_hubConnectionData = std::move(record); }

    // Stores the trust settings and the consumer, records the PIN, chooses the server from the
    // settings and sends the request.
    void requestHUBDataWithPin(const QString& pin, const UserAppSettings& settings, const QString& publicEnterpriseServerKey,
                               bool clientOnlyAllowsTrustedCertificates, std::shared_ptr<PinLookupConsumer> consumer);
    // Builds and sends the request to the endpoint URL text.
    void connect(const QString& url, const QString& pin);

    // Forward to the consumer, when there is one.
    void hubDataReceived(std::shared_ptr<HUBConnectionData> hubData);
    void invalidPINEntered();
    void pinLookupFailed(const QString& message, const QString& debugMsg);

protected:
    void connectionDidFinishLoading() override;
    void connectionDidFailWithError(qint64 code, const QString& description) override;
    void reportWrongAuthentication() override;
    void reportKeyMismatch() override;
    void serverValidated() override;

private:
    std::shared_ptr<PinLookupConsumer> m_consumer;
    std::shared_ptr<HUBConnectionData> m_hubConnectionData;
};
