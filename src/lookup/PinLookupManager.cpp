/*
 * Looks up which hub shows a given PIN with one LookupPin SOAP request to the enterprise server,
 * and never retries. The caller passes the consumer along with the request. When the base class
 * reports the reply loaded, connectionDidFinishLoading checks it in stages and gives the consumer
 * one of three outcomes. A reply without LookupPinResponse is bad info, and one without
 * CertificateHash means an invalid PIN. Otherwise the reply is parsed, its pairs are read into the
 * manager's record, and the filled record is delivered only if connectionProblem finds nothing
 * wrong.
 */
#include "lookup/PinLookupManager.h"

#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "lookup/UserMessageTexts.h"

namespace {
const QString kClass = QStringLiteral("PinLookupManager");

QString cannotConnectText()
{
    return userMessageText(MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS);
}

QString badInfoText()
{
    return userMessageText(MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS);
}
}  // namespace

// The record is created once per manager; setHubConnectionData can replace it before a request.
PinLookupManager::PinLookupManager() : m_hubConnectionData(std::make_shared<HUBConnectionData>())
{
    setTimeoutInterval(std::chrono::seconds(15));
}

void PinLookupManager::requestHUBDataWithPin(const QString& pin, const UserAppSettings& settings,
                                             const QString& publicEnterpriseServerKey,
                                             bool clientOnlyAllowsTrustedCertificates,
                                             std::shared_ptr<PinLookupConsumer> consumer)
{
    setPublicEnterpriseServerKey(publicEnterpriseServerKey);
    setClientOnlyAllowsTrustedCertificates(clientOnlyAllowsTrustedCertificates);
    // The consumer is stored before connect, because connect reports an unusable server address
    // synchronously.
    m_consumer = std::move(consumer);
    // The PIN goes into the record before sending, so the delivered record names the PIN it
    // answers.
    m_hubConnectionData->setPin(pin);
    connect(makeEndPointWithAddress(settings.enterpriseServerAddress()), pin);
}

void PinLookupManager::connect(const QString& url, const QString& pin)
{
    const QString body = soapEnvelope(QStringLiteral("LookupPin"), {{QStringLiteral("Pin"), pin}});
    Message::debug(0, kClass, QStringLiteral("Attempting to contact tolvex server at ") + url);
    Message::print(QStringLiteral("----------- Pin Lookup SEND --------\n") + body);
    const QUrl endpoint(url, QUrl::StrictMode);
    // A text with no scheme, such as "server", still makes a valid QUrl, but one whose host is
    // empty; this check catches it.
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        pinLookupFailed(cannotConnectText(), QStringLiteral("Problem connecting to Web Service:\n\n") + url);
        return;
    }
    startSoapRequest(endpoint, QStringLiteral("LookupPin"), body);
}

void PinLookupManager::hubDataReceived(std::shared_ptr<HUBConnectionData> hubData)
{
    // With no consumer set, the outcome is dropped without notice.
    if (m_consumer) {
        m_consumer->receivedHUBDataFromPinLookup(std::move(hubData));
    }
}

void PinLookupManager::invalidPINEntered()
{
    if (m_consumer) {
        m_consumer->invalidPINEntered();
    }
}

void PinLookupManager::pinLookupFailed(const QString& message, const QString& debugMsg)
{
    if (m_consumer) {
        m_consumer->pinLookupFailed(message, debugMsg);
    }
}

// Every transport error shows the user the same cannot-connect text; the code and description
// appear only in the debug text.
void PinLookupManager::connectionDidFailWithError(qint64 code, const QString& description)
{
    pinLookupFailed(cannotConnectText(), QStringLiteral("Enterprise Server Connection Error %1: %2").arg(code).arg(description));
}

void PinLookupManager::reportWrongAuthentication()
{
    pinLookupFailed(cannotConnectText(), QStringLiteral("Enterprise Server using incorrect TLS authentication"));
}

void PinLookupManager::reportKeyMismatch()
{
    pinLookupFailed(cannotConnectText(), QStringLiteral("Enterprise Server Public Key Mismatch"));
}

void PinLookupManager::serverValidated()
{
    Message::debug(0, kClass, QStringLiteral("Enterprise Server Validated / macOS"));
}

void PinLookupManager::connectionDidFinishLoading()
{
    const QString text = QString::fromUtf8(soapResponseData());
    Message::print(QStringLiteral("----------- Pin Lookup RECEIVE --------") + text);
    // A reply that lacks the operation's response name, such as an error page, is reported as bad
    // info.
    if (!text.contains(QStringLiteral("LookupPinResponse"))) {
        pinLookupFailed(badInfoText(), QStringLiteral("Pin info lookup failure - LookupPinResponse command not found"));
        return;
    }
    // This is a plain text search made before parsing: a reply without CertificateHash means the
    // server knows no hub for the PIN.
    if (!text.contains(QStringLiteral("CertificateHash"))) {
        invalidPINEntered();
        return;
    }
    const platform::XmlParseResult parsed = platform::parseXml(soapResponseData());
    if (!parsed.ok()) {
        pinLookupFailed(badInfoText(),
                        QStringLiteral("Pin info lookup failure - unable to construct XML document from HUB provided data payload"));
        return;
    }
    // Envelope, body, response, result: the pairs are the children of the result's second child.
    // A document without that element has no pairs, so every required key is reported missing.
    const platform::XmlElement* list =
        xmlChildAt(xmlChildAt(xmlChildAt(xmlChildAt(&*parsed.root, 0), 0), 0), 1);
    // A non-empty result starts with a blank, so it follows the colon in the message directly.
    const QString missing = parseLookupData(list ? list->children : std::vector<platform::XmlElement>{}, *m_hubConnectionData);
    if (!missing.isEmpty()) {
        pinLookupFailed(badInfoText(),
                        QStringLiteral("Pin info lookup failure - key/value pairs missing from HUB provided XML payload:") + missing);
    } else if (const QString problem = m_hubConnectionData->connectionProblem(); problem.isEmpty()) {
        // The consumer gets this manager's own record, not a copy.
        hubDataReceived(m_hubConnectionData);
    } else {
        pinLookupFailed(badInfoText(),
                        QStringLiteral("Pin info lookup failure - invalid values detected in HUB provided XML payload: ") + problem);
    }
}
