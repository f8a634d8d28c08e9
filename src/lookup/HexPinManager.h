#pragma once

#include "lookup/BaseLookupManager.h"

#include <QString>

#include <memory>

// Receiver of the stand-alone hub information.
class HexPinConsumer {
public:
    virtual ~HexPinConsumer() = default;
    virtual void receivedStandAloneHubData(qint64 port, const QString& hash) = 0;
    // The hub could not be asked, or its answer held no usable port and hash.
    virtual void failedToReceiveHexPinData() = 0;
};

// Asks a stand-alone hub for its service port and certificate hash: an HTTP GET of
// "/StandAloneInfo/info.xml" on port 80 of the hub's address. One request at a time.
class HexPinManager : public BaseLookupManager {
public:
    static constexpr quint16 kHubInfoPort = 80;

    HexPinManager();

    static std::shared_ptr<HexPinManager> getInstance();
    static std::shared_ptr<HexPinManager> instance();
    static void setInstance(std::shared_ptr<HexPinManager> manager);
    static void destroy();

    std::shared_ptr<HexPinConsumer> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<HexPinConsumer> consumer) { m_consumer = std::move(consumer); }

    // Starts the request for the hub at `address` (a host address text); a request still running
    // on this manager is dropped without a report.
    void requestHubInfo(const QString& address, std::shared_ptr<HexPinConsumer> consumer);
    // A GET of the given URL text, leaving the consumer as it is.
    void connect(const QString& url);

    // Tests: the port the hub information is asked on (80 unless set; 0 restores 80).
    static void setHubInfoPortForTesting(quint16 port);
    static quint16 hubInfoPort();

protected:
    TrustHandling trustHandling() const override { return TrustHandling::None; }
    void connectionDidFinishLoading() override;
    void connectionDidFailWithError(qint64 code, const QString& description) override;

private:
    void reportFailure();

    std::shared_ptr<HexPinConsumer> m_consumer;
};
