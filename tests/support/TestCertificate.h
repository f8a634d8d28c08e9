#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace testsupport {

// A certificate and RSA key made at test time with OpenSSL, for TLS test servers on loopback.
class TestCertificate {
public:
    struct Options {
        QString commonName = QStringLiteral("localhost");
        QStringList ipAddresses = {QStringLiteral("127.0.0.1")};  // subjectAltName IP entries
        QStringList dnsNames;                                       // subjectAltName DNS entries
        bool certificateAuthority = false;                          // basicConstraints CA:TRUE, keyCertSign
        int validDays = 2;
        int keyBits = 2048;
    };

    // Self-signed.
    static TestCertificate generate(const Options& options);
    static TestCertificate generate() { return generate(Options{}); }
    // Issued by `issuer` (which should be made with certificateAuthority set).
    static TestCertificate generateSignedBy(const TestCertificate& issuer, const Options& options);

    bool isNull() const { return m_certificate.isNull(); }
    const QSslCertificate& certificate() const { return m_certificate; }
    const QSslKey& privateKey() const { return m_privateKey; }
    const QByteArray& certificatePem() const { return m_certificatePem; }
    const QByteArray& privateKeyPem() const { return m_privateKeyPem; }

    // SHA-1 of the DER certificate as lower-case hexadecimal (the hub fingerprint form).
    QByteArray sha1FingerprintHex() const;
    // DER SubjectPublicKeyInfo.
    QByteArray publicKeyDer() const;
    // The subjectPublicKey bytes (for RSA: the DER RSAPublicKey).
    QByteArray subjectPublicKeyBytes() const;
    // The RSA modulus, big-endian, without a leading zero byte.
    QByteArray rsaModulus() const;
    // The name under which a CA directory (/etc/ssl/certs) holds this certificate: its subject's
    // OpenSSL hash and ".0".
    QString caDirectoryName() const;

private:
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
    QByteArray m_certificatePem;
    QByteArray m_privateKeyPem;
};

}  // namespace testsupport
