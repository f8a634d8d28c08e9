#pragma once

#include "lookup/HUBConnectionData.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// Base of every client of the enterprise lookup service (and of the stand-alone hub information
// request): the reply buffer, the lookup server's trust settings, the SOAP request conventions
// and the public-key pinning of the lookup server.
//
// Create managers with std::make_shared: a running request keeps its manager alive until the
// last callback has been delivered, so the caller need not hold it. Everything runs on the main
// thread. Each request ends in exactly one outcome callback.
class BaseLookupManager : public std::enable_shared_from_this<BaseLookupManager> {
public:
    // The service's SOAP namespace: default namespace of every operation element, and prefix of
    // every "SOAPAction" value.
    static const QString kServiceNamespace;
    static const QString kServicePath;  // "/Plexa/CCService.asmx"
    // Larger replies are cut off and end as a connection failure.
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    BaseLookupManager();
    virtual ~BaseLookupManager();
    BaseLookupManager(const BaseLookupManager&) = delete;
    BaseLookupManager& operator=(const BaseLookupManager&) = delete;

    const QByteArray& soapResponseData() const { return m_soapResponseData; }
    void setSoapResponseData(const QByteArray& value) { m_soapResponseData = value; }

    // The lookup server's public key as hexadecimal text; empty means the server is not pinned.
    const QString& publicEnterpriseServerKey() const { return m_publicEnterpriseServerKey; }
    void setPublicEnterpriseServerKey(const QString& value);

    // True: the server's chain must validate. False: chain validation errors are accepted.
    bool clientOnlyAllowsTrustedCertificates() const { return m_clientOnlyAllowsTrustedCertificates; }
    void setClientOnlyAllowsTrustedCertificates(bool value) { m_clientOnlyAllowsTrustedCertificates = value; }

    // The two trust settings as the user defaults hold them: "EnterpriseServerPublicKey" (absent:
    // empty) and "ClientOnlyAllowsTrustedCertificates" (absent: true, so an unconfigured client
    // validates the chain; only an explicit false relaxes it).
    static QString enterpriseServerPublicKeyFromUserDefaults();
    static bool clientOnlyAllowsTrustedCertificatesFromUserDefaults();

    // "https://" + address + "/Plexa/CCService.asmx", the address inserted as it stands.
    static QString makeEndPointWithAddress(const QString& address);

    // Where the envelope declares its prefixes.
    enum class EnvelopeStyle {
        BodyDeclarations,      // prefix "s"; "xsi" and "xsd" declared on the body
        EnvelopeDeclarations,  // prefix "soap"; "xsi", "xsd" and "soap" declared on the envelope
    };
    // A SOAP 1.1 envelope around one operation element whose children are `values` (name, text);
    // every text is XML-escaped.
    static QString soapEnvelope(const QString& operation, const std::vector<std::pair<QString, QString>>& values,
                                EnvelopeStyle style = EnvelopeStyle::BodyDeclarations);

    // The configured key with every "256 bytes : ", a label before a single ":" (such as
    // "128 bytes : ") and every blank removed.
    static QString normalisePublicKey(const QString& configured);
    // True when the configured key, normalised, is whole bytes of hexadecimal digits: a key the
    // check can ever match.
    static bool isUsablePublicKey(const QString& configured);
    // True when the normalised key is the whole of the certificate's RSA modulus, its
    // subjectPublicKey (RSAPublicKey DER) or its DER SubjectPublicKeyInfo, in hexadecimal,
    // ignoring letter case and one leading zero byte. An empty key never matches.
    static bool publicKeyMatches(const QString& normalisedKey, const QSslCertificate& certificate);

    // The whole-request time-out (the operation's default until set).
    std::chrono::milliseconds timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(std::chrono::milliseconds interval) { m_timeoutInterval = interval; }

    // Tests: CA certificates trusted in addition to the system's, for every lookup request.
    static void setAdditionalCaCertificatesForTesting(const QList<QSslCertificate>& certificates);

protected:
    // How the TLS layer's questions about the server are answered.
    enum class TrustHandling {
        Pinned,          // chain relaxation and public-key pinning (PIN, meeting-ID, moderator token)
        PlatformDefault, // the chain must validate; no pinning (profile)
        None,            // no TLS involved, nothing to answer (stand-alone hub information)
    };
    virtual TrustHandling trustHandling() const { return TrustHandling::Pinned; }

    // POST of a SOAP body by the service's conventions: "Content-Type", "Content-Length" (UTF-8
    // bytes), "SOAPAction", no cache, the time-out.
    void startSoapRequest(const QUrl& url, const QString& operation, const QString& body);
    // Plain GET, no cache, the time-out.
    void startGetRequest(const QUrl& url);
    // Drops a running request without any callback; the request lets go of the manager.
    void cancelRequest();
    // The URL of the running (or last) request, as text.
    QString currentRequestUrl() const;

    // Outcome callbacks; each request ends in exactly one of connectionDidFinishLoading and
    // connectionDidFailWithError, or in one of the two trust failures.
    virtual void connectionDidReceiveData(const QByteArray& chunk);
    virtual void connectionDidFinishLoading() = 0;
    virtual void connectionDidFailWithError(qint64 code, const QString& description) = 0;
    // A non-server-trust challenge (an HTTP authentication request) while the server is pinned.
    virtual void reportWrongAuthentication() {}
    // The server's public key is not the pinned one (the alert is the base class's).
    virtual void reportKeyMismatch() {}
    // The server passed the pin.
    virtual void serverValidated() {}

private:
    void startRequest(QNetworkRequest request, const QByteArray& method, const QByteArray& body);
    void onReadyRead();
    void onFinished();
    void onEncrypted();
    void onSslErrors();
    // Normalises the configured key and compares it with the leaf certificate's.
    bool pinnedKeyMatches(const QSslCertificate& leaf);
    // Ends the request before anything is sent, with the key-mismatch report and alert.
    void refuseForKeyMismatch();
    void onAuthenticationRequired(QNetworkReply* reply);
    void onTimeout();
    // Ends the running request: no further callback of the reply counts, `report` runs on the
    // next turn of the main loop, and the keep-alive is dropped after it.
    void finishWith(std::function<void()> report);
    static void releaseLater(std::shared_ptr<BaseLookupManager> keep);

    QByteArray m_soapResponseData;
    QString m_publicEnterpriseServerKey;
    bool m_clientOnlyAllowsTrustedCertificates = true;
    std::chrono::milliseconds m_timeoutInterval{15000};

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTimer> m_timer;
    QNetworkReply* m_reply = nullptr;  // owned by m_network
    QUrl m_requestUrl;
    bool m_done = true;
    std::shared_ptr<BaseLookupManager> m_keepAlive;
};
