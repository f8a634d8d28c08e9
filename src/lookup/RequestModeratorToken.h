#pragma once

#include "lookup/BaseLookupManager.h"

#include <QString>

#include <memory>

// Receiver of a moderator-token request's outcome: exactly one of the four calls per request.
class RequestModeratorTokenConsumer {
public:
    virtual ~RequestModeratorTokenConsumer() = default;
    // The server accepted the request: an invitation is on its way to the address.
    virtual void tokenRequestSuccessful() = 0;
    // The server answered without success; `status` is its status text, empty when it gave none.
    virtual void tokenRequestServerRejected(const QString& status) = 0;
    // No usable answer: "Error: " and a description.
    virtual void tokenRequestFailedConnection(const QString& text) = 0;
    // The lookup server failed the key pinning; `text` names the failed check.
    virtual void tokenRequestFailedAuthentation(const QString& text) = 0;
};

// Asks the enterprise lookup server to e-mail a moderator invitation (RequestModeratorToken).
// One object per request; create it with std::make_shared and set the consumer and the trust
// settings before connect.
class RequestModeratorToken : public BaseLookupManager {
public:
    RequestModeratorToken();

    std::shared_ptr<RequestModeratorTokenConsumer> consumer() const { return m_consumer; }
    void setConsumer(std::shared_ptr<RequestModeratorTokenConsumer> consumer) { m_consumer = std::move(consumer); }

    // Builds and sends the request to the endpoint URL text. Every outcome comes later, on the
    // main thread.
    void connect(const QString& url, const QString& email);

protected:
    void connectionDidFinishLoading() override;
    void connectionDidFailWithError(qint64 code, const QString& description) override;
    void reportWrongAuthentication() override;
    void reportKeyMismatch() override;
    void serverValidated() override;

private:
    // Reported on the next turn of the loop, like every other outcome.
    void failLater(const QString& description);
    void failedConnection(const QString& description);

    std::shared_ptr<RequestModeratorTokenConsumer> m_consumer;
};
