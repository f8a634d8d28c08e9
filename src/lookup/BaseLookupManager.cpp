#include "lookup/BaseLookupManager.h"

#include "logging/Message.h"
#include "platform/SettingsInForce.h"
#include "platform/Xml.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <deque>
#include <mutex>

const QString BaseLookupManager::kServiceNamespace = QStringLiteral("http://zorvo.com/plexa/ccservice/");
const QString BaseLookupManager::kServicePath = QStringLiteral("/Plexa/CCService.asmx");

namespace {

const QString kNotPinnedLine = QStringLiteral("ENTERPRISE SERVER NOT PINNED");
const QString kKeyMismatchText = QStringLiteral("Enterprise Server Public Key Mismatch\n\n");

std::mutex g_caMutex;
QList<QSslCertificate> g_additionalCaCertificates;

QList<QSslCertificate> additionalCaCertificates()
{
    std::lock_guard lock(g_caMutex);
    return g_additionalCaCertificates;
}

// Lower-case hexadecimal without one leading zero byte; empty when the text is not whole bytes
// of hexadecimal digits.
QString canonicalHex(const QString& text)
{
    if (text.isEmpty() || text.size() % 2 != 0) {
        return QString();
    }
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return QString();
        }
    }
    QString hex = text.toLower();
    if (hex.startsWith(QLatin1String("00")) && hex.size() > 2) {
        hex.remove(0, 2);
    }
    return hex;
}

// The certificate's public key in the forms a configured key may take: the subjectPublicKey
// bytes, the DER SubjectPublicKeyInfo and, for RSA, the modulus.
std::vector<QByteArray> publicKeyForms(const QSslCertificate& certificate)
{
    std::vector<QByteArray> forms;
    const QByteArray der = certificate.toDer();
    if (der.isEmpty()) {
        return forms;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &p, der.size());
    if (!x509) {
        return forms;
    }
    if (const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x509)) {
        forms.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits));
    }
    if (EVP_PKEY* key = X509_get0_pubkey(x509)) {
        unsigned char* spki = nullptr;
        const int spkiLength = i2d_PUBKEY(key, &spki);
        if (spkiLength > 0) {
            forms.emplace_back(reinterpret_cast<const char*>(spki), spkiLength);
        }
        OPENSSL_free(spki);
        BIGNUM* modulus = nullptr;
        if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 && modulus) {
            QByteArray bytes(BN_num_bytes(modulus), Qt::Uninitialized);
            BN_bn2bin(modulus, reinterpret_cast<unsigned char*>(bytes.data()));
            forms.push_back(bytes);
        }
        BN_free(modulus);
    }
    X509_free(x509);
    return forms;
}

// Errors that carry a server's HTTP answer rather than a failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

}  // namespace

BaseLookupManager::BaseLookupManager()
    : m_network(std::make_unique<QNetworkAccessManager>()), m_timer(std::make_unique<QTimer>())
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_network.get(), [this] { onTimeout(); });
    QObject::connect(m_network.get(), &QNetworkAccessManager::authenticationRequired, m_network.get(),
                     [this](QNetworkReply* reply, QAuthenticator*) { onAuthenticationRequired(reply); });
}

BaseLookupManager::~BaseLookupManager()
{
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, m_network.get(), nullptr);
        m_reply->abort();
    }
}

void BaseLookupManager::setPublicEnterpriseServerKey(const QString& value)
{
    if (value != m_publicEnterpriseServerKey) {
        // A kept-alive connection was accepted under the old key.
        m_network->clearConnectionCache();
    }
    m_publicEnterpriseServerKey = value;
}

QString BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults()
{
    return platform::settingsInForce::enterpriseServerPublicKey();
}

bool BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults()
{
    return platform::settingsInForce::clientOnlyAllowsTrustedCertificates();
}

QString BaseLookupManager::makeEndPointWithAddress(const QString& address)
{
    return QStringLiteral("https://") + address + kServicePath;
}

QString BaseLookupManager::soapEnvelope(const QString& operation, const std::vector<std::pair<QString, QString>>& values,
                                        EnvelopeStyle style)
{
    const bool onEnvelope = style == EnvelopeStyle::EnvelopeDeclarations;
    QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    if (onEnvelope) {
        body += QStringLiteral(
            "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<soap:Body>");
    } else {
        body += QStringLiteral(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
    }
    body += QLatin1Char('<') + operation + QStringLiteral(" xmlns=\"") + kServiceNamespace + QStringLiteral("\">");
    for (const auto& [name, value] : values) {
        body += QLatin1Char('<') + name + QLatin1Char('>') + platform::XmlWriter::escape(value) + QStringLiteral("</")
            + name + QLatin1Char('>');
    }
    body += QStringLiteral("</") + operation
        + (onEnvelope ? QStringLiteral("></soap:Body></soap:Envelope>") : QStringLiteral("></s:Body></s:Envelope>"));
    return body;
}

QString BaseLookupManager::normalisePublicKey(const QString& configured)
{
    QString key = configured;
    key.remove(QStringLiteral("256 bytes : "));
    // Preferences accepts a size label before one ":" for any size; the key is what follows it.
    if (key.count(QLatin1Char(':')) == 1) {
        key = key.section(QLatin1Char(':'), 1);
    }
    key.remove(QLatin1Char(' '));
    return key;
}

bool BaseLookupManager::isUsablePublicKey(const QString& configured)
{
    return !canonicalHex(normalisePublicKey(configured)).isEmpty();
}

bool BaseLookupManager::publicKeyMatches(const QString& normalisedKey, const QSslCertificate& certificate)
{
    const QString wanted = canonicalHex(normalisedKey);
    if (wanted.isEmpty()) {
        return false;
    }
    for (const QByteArray& form : publicKeyForms(certificate)) {
        if (canonicalHex(QString::fromLatin1(form.toHex())) == wanted) {
            return true;
        }
    }
    return false;
}

void BaseLookupManager::setAdditionalCaCertificatesForTesting(const QList<QSslCertificate>& certificates)
{
    std::lock_guard lock(g_caMutex);
    g_additionalCaCertificates = certificates;
}

void BaseLookupManager::startSoapRequest(const QUrl& url, const QString& operation, const QString& body)
{
    const QByteArray bytes = body.toUtf8();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(bytes.size()));
    request.setRawHeader("SOAPAction", (kServiceNamespace + operation).toUtf8());
    startRequest(std::move(request), QByteArrayLiteral("POST"), bytes);
}

void BaseLookupManager::startGetRequest(const QUrl& url)
{
    startRequest(QNetworkRequest(url), QByteArrayLiteral("GET"), QByteArray());
}

void BaseLookupManager::startRequest(QNetworkRequest request, const QByteArray& method, const QByteArray& body)
{
    cancelRequest();
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (request.url().scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        const auto extra = additionalCaCertificates();
        if (!extra.isEmpty()) {
            tls.addCaCertificates(extra);
        }
        request.setSslConfiguration(tls);
    }
    m_requestUrl = request.url();
    m_done = false;
    m_keepAlive = weak_from_this().lock();
    m_reply = method == "GET" ? m_network->get(request) : m_network->sendCustomRequest(request, method, body);
    QNetworkReply* reply = m_reply;
    QObject::connect(reply, &QNetworkReply::readyRead, m_network.get(), [this] { onReadyRead(); });
    QObject::connect(reply, &QNetworkReply::finished, m_network.get(), [this] { onFinished(); });
    // Both are answered while the connection waits, so an abort here stops the request before
    // any of it is written.
    QObject::connect(reply, &QNetworkReply::sslErrors, m_network.get(), [this] { onSslErrors(); }, Qt::DirectConnection);
    QObject::connect(reply, &QNetworkReply::encrypted, m_network.get(), [this] { onEncrypted(); }, Qt::DirectConnection);
    m_timer->start(m_timeoutInterval);
}

void BaseLookupManager::cancelRequest()
{
    m_timer->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        QObject::disconnect(reply, nullptr, m_network.get(), nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_done = true;
    releaseLater(std::move(m_keepAlive));
}

QString BaseLookupManager::currentRequestUrl() const
{
    return m_requestUrl.toString();
}

void BaseLookupManager::connectionDidReceiveData(const QByteArray& chunk)
{
    m_soapResponseData.append(chunk);
}

void BaseLookupManager::onReadyRead()
{
    if (m_done || !m_reply) {
        return;
    }
    // What has arrived, up to one byte past the limit: a read of the limit itself would allocate a
    // buffer of that size for every piece of every reply.
    const qint64 room = kMaxReplyBytes + 1 - m_soapResponseData.size();
    const QByteArray chunk = m_reply->read(std::max<qint64>(1, std::min(m_reply->bytesAvailable(), room)));
    if (m_soapResponseData.size() + chunk.size() > kMaxReplyBytes) {
        Message::debug(2, QStringLiteral("BaseLookupManager"),
                       QStringLiteral("Reply from %1 is larger than %2 bytes; request dropped")
                           .arg(currentRequestUrl())
                           .arg(kMaxReplyBytes));
        finishWith([this] {
            connectionDidFailWithError(QNetworkReply::ProtocolFailure,
                                       QStringLiteral("The reply is larger than %1 bytes.").arg(kMaxReplyBytes));
        });
        return;
    }
    if (!chunk.isEmpty()) {
        connectionDidReceiveData(chunk);
    }
    if (m_reply && m_reply->bytesAvailable() > 0) {
        onReadyRead();
    }
}

void BaseLookupManager::onFinished()
{
    if (m_done || !m_reply) {
        return;
    }
    onReadyRead();
    if (m_done) {
        return;
    }
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (error == QNetworkReply::NoError || (answered && isHttpStatusError(error))) {
        // The HTTP status is not examined: whatever body arrived is the reply.
        finishWith([this] { connectionDidFinishLoading(); });
    } else {
        const QString description = m_reply->errorString();
        finishWith([this, error, description] { connectionDidFailWithError(error, description); });
    }
}

void BaseLookupManager::onTimeout()
{
    if (m_done) {
        return;
    }
    finishWith([this] {
        connectionDidFailWithError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    });
}

void BaseLookupManager::onSslErrors()
{
    if (m_done || !m_reply || trustHandling() != TrustHandling::Pinned) {
        return;
    }
    if (!m_publicEnterpriseServerKey.isEmpty()) {
        // The pinned key is compared before the chain is judged: a server with another key is
        // refused as such, whatever its chain.
        const QSslCertificate leaf = m_reply->sslConfiguration().peerCertificate();
        if (!leaf.isNull() && !pinnedKeyMatches(leaf)) {
            refuseForKeyMismatch();
            return;
        }
        if (!leaf.isNull() && m_clientOnlyAllowsTrustedCertificates) {
            // The key passed; the chain's validation now refuses the server, and no encrypted
            // connection follows to say that the key passed.
            serverValidated();
        }
    }
    if (!m_clientOnlyAllowsTrustedCertificates) {
        // Relaxed trust: the chain is accepted whatever its validation errors.
        m_reply->ignoreSslErrors();
    } else if (m_publicEnterpriseServerKey.isEmpty()) {
        // The handshake fails here; this is the one trust decision of the connection.
        Message::print(kNotPinnedLine);
    }
}

void BaseLookupManager::onEncrypted()
{
    if (m_done || !m_reply || trustHandling() != TrustHandling::Pinned) {
        return;
    }
    if (m_publicEnterpriseServerKey.isEmpty()) {
        Message::print(kNotPinnedLine);
        return;
    }
    const QSslCertificate leaf = m_reply->sslConfiguration().peerCertificate();
    if (!leaf.isNull() && pinnedKeyMatches(leaf)) {
        serverValidated();
        return;
    }
    refuseForKeyMismatch();
}

bool BaseLookupManager::pinnedKeyMatches(const QSslCertificate& leaf)
{
    m_publicEnterpriseServerKey = normalisePublicKey(m_publicEnterpriseServerKey);
    return publicKeyMatches(m_publicEnterpriseServerKey, leaf);
}

void BaseLookupManager::refuseForKeyMismatch()
{
    finishWith([this] {
        reportKeyMismatch();
        Message::log(kKeyMismatchText);
        Message::showUIAlert(kKeyMismatchText, QString());
    });
}

void BaseLookupManager::onAuthenticationRequired(QNetworkReply* reply)
{
    if (m_done || reply != m_reply || trustHandling() != TrustHandling::Pinned) {
        return;
    }
    if (m_publicEnterpriseServerKey.isEmpty()) {
        // Default handling: no credentials, and the server's answer is the reply.
        Message::print(kNotPinnedLine);
        return;
    }
    finishWith([this] { reportWrongAuthentication(); });
}

void BaseLookupManager::finishWith(std::function<void()> report)
{
    m_done = true;
    m_timer->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        QObject::disconnect(reply, nullptr, m_network.get(), nullptr);
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
    }
    QMetaObject::invokeMethod(
        m_network.get(),
        [this, report = std::move(report)] {
            // Held here, not in the member: the report may start the next request.
            auto keep = std::move(m_keepAlive);
            report();
            releaseLater(std::move(keep));
        },
        Qt::QueuedConnection);
}

namespace {

// Managers waiting to be let go, oldest first (main thread). They are kept here rather than in
// the queued call itself: a call still queued when the application ends is destroyed while Qt
// holds its event-queue lock, and a network manager destroyed there waits forever for its
// worker thread. What is left at the end goes in a post routine, before that point.
std::deque<std::shared_ptr<BaseLookupManager>>& pendingReleases()
{
    static std::deque<std::shared_ptr<BaseLookupManager>> pending;
    return pending;
}

void releaseAllPending()
{
    auto pending = std::move(pendingReleases());
    pendingReleases().clear();
}

}  // namespace

void BaseLookupManager::releaseLater(std::shared_ptr<BaseLookupManager> keep)
{
    // Dropped on a later turn of the loop, outside every callback of this manager.
    if (!keep) {
        return;
    }
    static const bool postRoutineAdded = [] {
        qAddPostRoutine(releaseAllPending);
        return true;
    }();
    Q_UNUSED(postRoutineAdded);
    pendingReleases().push_back(std::move(keep));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto& pending = pendingReleases();
            if (!pending.empty()) {
                auto oldest = std::move(pending.front());
                pending.pop_front();
            }
        },
        Qt::QueuedConnection);
}
