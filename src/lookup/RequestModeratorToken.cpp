/*
 * Sends one SOAP RequestModeratorToken call carrying a moderator e-mail address and turns the
 * outcome into a call on the consumer. connect builds the envelope, checks the URL and hands the
 * request to the base class's SOAP machinery. The base class then calls the overrides here. A
 * finished load is checked as text, parsed as XML and read for its Success and Status fields.
 * Connection and key-pinning failures go straight to the consumer's failure calls. A URL that
 * cannot be used is reported through failLater, so it reaches the consumer on a later event-loop
 * turn, like every other outcome. With no consumer set, the outcome is dropped.
 */
#include "lookup/RequestModeratorToken.h"

#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "platform/Xml.h"

#include <QTimer>

namespace {
const QString kOperation = QStringLiteral("RequestModeratorToken");
}  // namespace

RequestModeratorToken::RequestModeratorToken()
{
    setTimeoutInterval(std::chrono::seconds(15));
}

void RequestModeratorToken::connect(const QString& url, const QString& email)
{
    const QString body = soapEnvelope(kOperation, {{QStringLiteral("moderatorEmail"), email}});
    Message::print(QStringLiteral("----------- Mod Token SEND --------\n") + body);
    // In strict mode a bare host name without a scheme parses as a path, so host() is empty. For
    // example, "lookup" alone is refused here rather than sent.
    const QUrl endpoint(url, QUrl::StrictMode);
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        failLater(QStringLiteral("The lookup server address does not form a valid URL: ") + url);
        return;
    }
    startSoapRequest(endpoint, kOperation, body);
}

void RequestModeratorToken::failLater(const QString& description)
{
    // The caller usually lets go of the request as soon as connect returns.
    QTimer::singleShot(0, [self = shared_from_this(), description] {
        static_cast<RequestModeratorToken*>(self.get())->failedConnection(description);
    });
}

void RequestModeratorToken::failedConnection(const QString& description)
{
    if (auto consumer = m_consumer) {
        consumer->tokenRequestFailedConnection(QStringLiteral("Error: ") + description);
    }
}

void RequestModeratorToken::connectionDidFailWithError(qint64, const QString& description)
{
    failedConnection(description);
}

void RequestModeratorToken::reportWrongAuthentication()
{
    if (auto consumer = m_consumer) {
        consumer->tokenRequestFailedAuthentation(QStringLiteral("willSendRequestForAuthenticationChallenge 2"));
    }
}

void RequestModeratorToken::reportKeyMismatch()
{
    if (auto consumer = m_consumer) {
        consumer->tokenRequestFailedAuthentation(QStringLiteral("willSendRequestForAuthenticationChallenge 1"));
    }
}

void RequestModeratorToken::serverValidated()
{
    Message::print(QStringLiteral("ENTERPRISE SERVER VALIDATED/macOS"));
}

void RequestModeratorToken::connectionDidFinishLoading()
{
    const QString text = QString::fromUtf8(soapResponseData());
    Message::print(QStringLiteral("----------- Mod Token RECEIVE --------") + text);
    // A cheap text check before the XML parse: a reply that lacks either element name is refused
    // without parsing.
    if (!text.contains(QStringLiteral("RequestModeratorTokenResponse")) || !text.contains(QStringLiteral("RequestModeratorTokenResult"))) {
        failedConnection(QStringLiteral("The lookup server's reply is not a RequestModeratorToken response."));
        return;
    }
    const platform::XmlParseResult parsed = platform::parseXml(soapResponseData());
    if (!parsed.ok()) {
        failedConnection(QStringLiteral("The lookup server's reply is not an XML document."));
        return;
    }
    // Envelope, body, response, result: the result's children are the answer's fields.
    const platform::XmlElement* result = xmlChildAt(xmlChildAt(xmlChildAt(&*parsed.root, 0), 0), 0);
    // A result element with no child fields counts as no answer, as a missing one does.
    if (!result || result->children.empty()) {
        failedConnection(QStringLiteral("The lookup server's reply holds no result."));
        return;
    }
    bool success = false;
    QString status;
    for (const platform::XmlElement& field : result->children) {
        if (field.name == QLatin1String("Success")) {
            // If Success appears more than once, the last one wins. A reply with no Success field
            // at all ends up as a rejection.
            success = platform::xmlBool(field.value);
        } else if (field.name == QLatin1String("Status")) {
            status = field.text();
        } else {
            Message::print(QStringLiteral("unknown element ") + field.name);
        }
    }
    // The local copy keeps the consumer alive through the call, even if setConsumer replaces it
    // meanwhile.
    auto consumer = m_consumer;
    if (!consumer) {
        return;
    }
    if (success) {
        consumer->tokenRequestSuccessful();
    } else {
        consumer->tokenRequestServerRejected(status);
    }
}
