/*
 * Fetches a stand-alone hub's service port and certificate hash over plain HTTP and hands them, or
 * a failure, to the consumer. requestHubInfo stores the consumer, builds the URL and starts a GET.
 * The base class then calls connectionDidFinishLoading or connectionDidFailWithError, and each of
 * these ends in one consumer call. The process-wide manager lives in g_instance, and the port
 * override is atomic so tests may set it from any thread.
 */
#include "lookup/HexPinManager.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/Xml.h"

#include <atomic>
#include <mutex>

namespace {
const QString kClass = QStringLiteral("HexPinManager");
const QString kInfoPath = QStringLiteral("/StandAloneInfo/info.xml");

std::atomic<quint16> g_testPort{0};
platform::SharedInstance<HexPinManager> g_instance;
}  // namespace

HexPinManager::HexPinManager()
{
    // A hub that does not answer is given up after ten seconds.
    setTimeoutInterval(std::chrono::seconds(10));
}

std::shared_ptr<HexPinManager> HexPinManager::getInstance()
{
    return g_instance.get();
}

std::shared_ptr<HexPinManager> HexPinManager::instance()
{
    return g_instance.current();
}

void HexPinManager::setInstance(std::shared_ptr<HexPinManager> manager)
{
    const std::shared_ptr<HexPinManager> old = g_instance.exchange(std::move(manager));  // released after the lock
}

void HexPinManager::destroy()
{
    setInstance(nullptr);
}

void HexPinManager::setHubInfoPortForTesting(quint16 port)
{
    g_testPort.store(port);
}

quint16 HexPinManager::hubInfoPort()
{
    const quint16 port = g_testPort.load();
    // Zero marks no override: setting 8080 asks on port 8080, and setting 0 afterwards returns to
    // 80.
    return port ? port : kHubInfoPort;
}

void HexPinManager::requestHubInfo(const QString& address, std::shared_ptr<HexPinConsumer> consumer)
{
    m_consumer = std::move(consumer);
    Message::debug(0, kClass, QStringLiteral("Requesting standalone data from ") + address);
    // Built from parts, so an address can only ever name the host.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address, QUrl::StrictMode);
    url.setPort(hubInfoPort());
    url.setPath(kInfoPath);
    // StrictMode rejects a host text with invalid characters, leaving the URL invalid or hostless;
    // then any earlier request is cancelled and the consumer gets the failure at once.
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        Message::debug(2, kClass, QStringLiteral("No hub information URL forms from the address ") + address);
        cancelRequest();
        reportFailure();
        return;
    }
    // Cleared so that bytes of an earlier reply are not parsed together with this one.
    setSoapResponseData(QByteArray());
    startGetRequest(url);
}

void HexPinManager::connect(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // An unusable URL text is ignored, and the consumer gets no report.
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return;
    }
    setSoapResponseData(QByteArray());
    startGetRequest(parsed);
}

void HexPinManager::reportFailure()
{
    if (m_consumer) {
        m_consumer->failedToReceiveHexPinData();
    }
}

void HexPinManager::connectionDidFailWithError(qint64 code, const QString& description)
{
    Message::debug(0, kClass, QStringLiteral("Hub information request failed %1: %2").arg(code).arg(description));
    reportFailure();
}

void HexPinManager::connectionDidFinishLoading()
{
    const QString text = QString::fromUtf8(soapResponseData());
    Message::print(QStringLiteral("----------- StandAloneHubData RECEIVE --------\n") + text);
    qint64 port = 0;
    QString hash;
    // The XML is parsed only when both words occur; otherwise port stays 0 and hash empty, which
    // ends in the failure report.
    if (text.contains(QStringLiteral("hubinfo")) && text.contains(QStringLiteral("port"))) {
        const platform::XmlParseResult parsed = platform::parseXml(soapResponseData());
        if (parsed.ok()) {
            for (const platform::XmlElement& element : parsed.root->children) {
                if (element.name == QLatin1String("port")) {
                    // A repeated element overwrites the earlier one, so the last port and the last
                    // hash win.
                    port = platform::xmlInteger(element.value);
                } else if (element.name == QLatin1String("hash")) {
                    hash = element.text();
                } else {
                    Message::print(QStringLiteral("unknown element ") + element.name);
                }
            }
        } else {
            Message::debug(2, kClass, QStringLiteral("Hub information is not readable XML: ") + parsed.error);
        }
    }
    // A port that no TCP connection can use is as unusable as none.
    if (HUBConnectionData::isUsableServicePort(port) && !hash.isEmpty()) {
        if (m_consumer) {
            m_consumer->receivedStandAloneHubData(port, hash);
        }
    } else {
        reportFailure();
    }
}
