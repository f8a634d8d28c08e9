/*
 * Sends the GetProfile SOAP request for this computer to the enterprise lookup server and turns
 * the reply into a ServerConfiguration for the consumer. requestProfile stores the consumer and
 * starts the request. The base class then calls connectionDidFinishLoading or
 * connectionDidFailWithError, and both paths end at the consumer. A reply that loads is always
 * delivered as a configuration, with defaults when it is unusable; only a bad endpoint or a failed
 * connection goes through fail, which also logs and shows an alert.
 */
#include "lookup/GetProfile.h"

#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "platform/Xml.h"

#include <QCoreApplication>
#include <QHostInfo>

namespace {
const QString kClass = QStringLiteral("getProfile");

QString connectionProblemText()
{
    //: Alert for Web Service connection error
    return QCoreApplication::translate("getProfile", "Problem connecting to Web Service");
}

QString errorWord()
{
    //: Error Message
    return QCoreApplication::translate("getProfile", "Error");
}
}  // namespace

getProfile::getProfile()
{
    setTimeoutInterval(kDefaultTimeout);
}

void getProfile::requestProfile(const QString& address, std::shared_ptr<GetProfileDelegate> consumer)
{
    m_consumer = std::move(consumer);
    // The only argument sent is the local host name, under the element name fqdn.
    const QString body = soapEnvelope(QStringLiteral("GetProfile"), {{QStringLiteral("fqdn"), QHostInfo::localHostName()}});
    const QString endpointText = makeEndPointWithAddress(address);
    const QUrl endpoint(endpointText, QUrl::StrictMode);
    // A URL without a host cannot be requested, so fail reports it with the endpoint text as the
    // details, and no request starts.
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        fail(endpointText);
        return;
    }
    startSoapRequest(endpoint, QStringLiteral("GetProfile"), body);
}

std::shared_ptr<ServerConfiguration> getProfile::configurationFromReply(const QByteArray& reply)
{
    auto configuration = std::make_shared<ServerConfiguration>();
    // Stored before any check, so soapResponse() holds the last reply even when that reply yields
    // only defaults.
    m_soapResponse = QString::fromUtf8(reply);
    if (!m_soapResponse.contains(QStringLiteral("CertificateHash"))) {
        return configuration;
    }
    ZP_LOG(-3, kClass, m_soapResponse);
    const platform::XmlParseResult parsed = platform::parseXml(reply);
    if (!parsed.ok()) {
        return configuration;
    }
    // Envelope, body, response, result: the result's children are the items.
    const platform::XmlElement* result = xmlChildAt(xmlChildAt(xmlChildAt(&*parsed.root, 0), 0), 0);
    if (!result) {
        return configuration;
    }
    for (const platform::XmlElement& item : result->children) {
        const platform::XmlElement* key = item.child(QStringLiteral("Key"));
        const platform::XmlElement* value = item.child(QStringLiteral("Value"));
        const QString keyText = key ? key->text() : QString();
        // Only an entry the configuration accepted updates the compression default, so a rejected
        // TileCompression value leaves the previous default (80 at first).
        if (configuration->applyProfileEntry(keyText, value ? value->text() : QString())
            && keyText == QLatin1String("TileCompression")) {
            m_screenCaptureCompressionDefault = configuration->tileCompression;
        }
    }
    return configuration;
}

void getProfile::connectionDidFinishLoading()
{
    auto configuration = configurationFromReply(soapResponseData());
    if (m_consumer) {
        m_consumer->profileConfigReceived(std::move(configuration));
    }
}

void getProfile::connectionDidFailWithError(qint64 code, const QString& description)
{
    // For code 7 and the description "timed out", the details are the translated "Error 7: timed
    // out", a newline, then the request URL; the alert's message stays the fixed connection text.
    fail(errorWord() + QStringLiteral(" %1: %2\n").arg(code).arg(description) + currentRequestUrl());
}

void getProfile::fail(const QString& details)
{
    const QString message = connectionProblemText();
    Message::log(message);
    Message::showUIAlert(message, details);
    if (m_consumer) {
        m_consumer->getProfileFailed(message, details);
    }
}
