/*
 * Makes RSA certificates and keys with OpenSSL at test time and hands them out both as PEM bytes
 * and as Qt objects. generateSignedBy() builds and signs an X.509 certificate, using the issuer's
 * parsed PEM key when an issuer is given and the new key otherwise; generate() is the self-signed
 * case, reached through a null issuer. The other methods reparse the stored PEM to pull out a
 * fingerprint, key bytes and the CA directory name. Checked failures throw std::runtime_error with
 * a "test certificate:" prefix.
 */
#include "support/TestCertificate.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// One deleter with an overload per OpenSSL type, so Owned<T> frees each object with its matching
// free function when it leaves scope.
struct Free {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("test certificate: ") + what);
}

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    // The pointer refers into the BIO's own memory; the QByteArray copies the bytes out before the
    // BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

Owned<X509> parseCertificate(const QByteArray& pem)
{
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Owned<X509> x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!x509) {
        fail("unreadable certificate");
    }
    return x509;
}

Owned<EVP_PKEY> parseKey(const QByteArray& pem)
{
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        fail("unreadable key");
    }
    return key;
}

void addExtension(X509* subject, X509* issuer, int nid, const QString& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Giving the context both certificates lets "hash" compute the subject key identifier from the
    // subject's key, and lets "keyid:always" read the issuer's identifier.
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.toLatin1().constData());
    if (!ext) {
        fail("bad extension");
    }
    X509_add_ext(subject, ext, -1);
    X509_EXTENSION_free(ext);
}

TestCertificate::Options checked(const TestCertificate::Options& options)
{
    // A key below 1024 bits throws before any key is generated.
    if (options.keyBits < 1024) {
        fail("key too small");
    }
    return options;
}

}  // namespace

TestCertificate TestCertificate::generate(const Options& options)
{
    // A default TestCertificate is null, so generateSignedBy() signs the new certificate with its
    // own key.
    return generateSignedBy(TestCertificate(), checked(options));
}

TestCertificate TestCertificate::generateSignedBy(const TestCertificate& issuer, const Options& options)
{
    Owned<EVP_PKEY> key(EVP_RSA_gen(static_cast<unsigned int>(options.keyBits)));
    if (!key) {
        fail("key generation failed");
    }
    Owned<X509> x509(X509_new());
    X509_set_version(x509.get(), 2);

    unsigned char serialBytes[16];
    RAND_bytes(serialBytes, sizeof serialBytes);
    // Clearing the top bit keeps the 128-bit serial a positive INTEGER.
    serialBytes[0] &= 0x7f;
    Owned<BIGNUM> serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509.get()));

    // Valid from an hour ago until validDays from now; the default 2 days gives 172,800 s, with
    // the cast to long done before multiplying.
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), static_cast<long>(options.validDays) * 86400);
    X509_set_pubkey(x509.get(), key.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(options.commonName.toUtf8().constData()), -1, -1, 0);

    Owned<X509> issuerCert;
    Owned<EVP_PKEY> issuerKey;
    if (!issuer.isNull()) {
        issuerCert = parseCertificate(issuer.certificatePem());
        issuerKey = parseKey(issuer.privateKeyPem());
    }
    // A self-signed certificate is its own signer, so its issuer name equals its subject name.
    X509* signer = issuerCert ? issuerCert.get() : x509.get();
    X509_set_issuer_name(x509.get(), X509_get_subject_name(signer));

    QStringList alt;
    for (const QString& ip : options.ipAddresses) {
        alt << QStringLiteral("IP:") + ip;
    }
    for (const QString& dns : options.dnsNames) {
        alt << QStringLiteral("DNS:") + dns;
    }
    if (!alt.isEmpty()) {
        addExtension(x509.get(), signer, NID_subject_alt_name, alt.join(QLatin1Char(',')));
    }
    addExtension(x509.get(), signer, NID_basic_constraints,
                 options.certificateAuthority ? QStringLiteral("critical,CA:TRUE") : QStringLiteral("CA:FALSE"));
    addExtension(x509.get(), signer, NID_key_usage,
                 options.certificateAuthority ? QStringLiteral("critical,keyCertSign,cRLSign,digitalSignature")
                                              : QStringLiteral("critical,digitalSignature,keyEncipherment"));
    if (!options.certificateAuthority) {
        addExtension(x509.get(), signer, NID_ext_key_usage, QStringLiteral("serverAuth,clientAuth"));
    }
    addExtension(x509.get(), signer, NID_subject_key_identifier, QStringLiteral("hash"));
    if (issuerCert) {
        addExtension(x509.get(), signer, NID_authority_key_identifier, QStringLiteral("keyid:always"));
    }
    // Signed with SHA-256 by the issuer's key, or by the new key when self-signed.
    if (X509_sign(x509.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) <= 0) {
        fail("signing failed");
    }

    Owned<BIO> certBio(BIO_new(BIO_s_mem()));
    Owned<BIO> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), x509.get());
    // The private key is written unencrypted, with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

    TestCertificate result;
    result.m_certificatePem = bioBytes(certBio.get());
    result.m_privateKeyPem = bioBytes(keyBio.get());
    result.m_certificate = QSslCertificate(result.m_certificatePem, QSsl::Pem);
    result.m_privateKey = QSslKey(result.m_privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // Reading both PEMs back through Qt checks that Qt accepts them; a null certificate or key
    // throws.
    if (result.m_certificate.isNull() || result.m_privateKey.isNull()) {
        fail("Qt could not read the generated certificate");
    }
    return result;
}

QByteArray TestCertificate::sha1FingerprintHex() const
{
    return QCryptographicHash::hash(m_certificate.toDer(), QCryptographicHash::Sha1).toHex();
}

QByteArray TestCertificate::publicKeyDer() const
{
    Owned<X509> x509 = parseCertificate(m_certificatePem);
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_PUBKEY allocates the buffer, which is freed below with
    // OPENSSL_free; a non-positive length gives an empty array.
    const int length = i2d_PUBKEY(X509_get0_pubkey(x509.get()), &der);
    QByteArray out(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    return out;
}

QByteArray TestCertificate::subjectPublicKeyBytes() const
{
    Owned<X509> x509 = parseCertificate(m_certificatePem);
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x509.get());
    // The bit string's content bytes, without the DER tag, the length or the unused-bits count.
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits));
}

QByteArray TestCertificate::rsaModulus() const
{
    Owned<X509> x509 = parseCertificate(m_certificatePem);
    BIGNUM* n = nullptr;
    // The call allocates n, which is owned below; a key without an RSA modulus gives an empty
    // array.
    if (EVP_PKEY_get_bn_param(X509_get0_pubkey(x509.get()), OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
        return QByteArray();
    }
    Owned<BIGNUM> modulus(n);
    // BN_num_bytes counts only significant bytes, so a 2048-bit modulus gives 256 bytes with no
    // leading zero.
    QByteArray out(BN_num_bytes(modulus.get()), Qt::Uninitialized);
    BN_bn2bin(modulus.get(), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QString TestCertificate::caDirectoryName() const
{
    Owned<X509> x509 = parseCertificate(m_certificatePem);
    // The subject-name hash is written as eight lower-case hexadecimal digits, zero-padded,
    // followed by ".0"; for example, 0x1a2b3c gives "001a2b3c.0".
    return QStringLiteral("%1.0").arg(qulonglong(X509_subject_name_hash(x509.get())), 8, 16, QLatin1Char('0'));
}

}  // namespace testsupport
