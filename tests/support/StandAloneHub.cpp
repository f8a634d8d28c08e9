/*
 * Plays the hub's side of UDP PIN discovery using OpenSSL directly. Requests and replies are
 * AES-256-CBC, keyed by PBKDF2 over a pass string with the datagram's 16-byte IV as salt.
 * onReadyRead() records every datagram and opens 64-byte ones with the shared-key-and-PIN key.
 * When a datagram proves to be a request, it answers the sender's address at the configured port
 * with makeReply(). listen() must come first, because it creates the socket that sendRaw() and the
 * replies use.
 */
#include "support/StandAloneHub.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace testsupport {

namespace {

QByteArray digestSha256(const QByteArray& bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// PBKDF2-HMAC-SHA1 with 8000 iterations gives the 32-byte key AES-256 needs.
QByteArray deriveKey(const QByteArray& pass, const QByteArray& salt)
{
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      int(salt.size()), 8000, EVP_sha1(), sizeof(key), key);
    return QByteArray(reinterpret_cast<const char*>(key), sizeof(key));
}

// AES-256-CBC; `pad` switches PKCS7 padding. Empty on failure.
QByteArray cipher(bool encrypt, const QByteArray& in, const QByteArray& key, const QByteArray& iv, bool pad = true)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The extra 32 bytes leave room for the padding block that EVP_CipherFinal_ex may add on
    // encryption.
    QByteArray out(in.size() + 32, '\0');
    int n = 0;
    int m = 0;
    bool ok = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0)
        == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0) == 1;
    ok = ok
        && EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &n,
                            reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()))
            == 1;
    ok = ok && EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? out.left(n + m) : QByteArray();
}

}  // namespace

StandAloneHub::StandAloneHub() = default;
StandAloneHub::~StandAloneHub() = default;

bool StandAloneHub::listen(const Config& config)
{
    m_config = config;
    m_socket = std::make_unique<QUdpSocket>();
    if (!m_socket->bind(QHostAddress::AnyIPv4, config.port)) {
        m_error = m_socket->errorString();
        return false;
    }
    QObject::connect(m_socket.get(), &QUdpSocket::readyRead, m_socket.get(), [this] { onReadyRead(); });
    return true;
}

QByteArray StandAloneHub::expectedRequest() const
{
    const QByteArray plain = m_config.marker + QByteArray(1, '\x01') + QByteArray(32, '\0');
    // The IV is the first 16 bytes of the plaintext's SHA-256, so the same configuration always
    // yields the same request bytes.
    const QByteArray iv = digestSha256(plain).left(16);
    // The pass is the shared key's SHA-256 as upper-case hex, then "-", then the PIN.
    const QByteArray pass = digestSha256(m_config.sharedKey.toUtf8()).toHex().toUpper() + "-" + m_config.pin.toUtf8();
    return iv + cipher(true, plain, deriveKey(pass, iv), iv);
}

QByteArray StandAloneHub::makeReply(const QByteArray& document, char type, bool validPadding) const
{
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
    QByteArray plain = m_config.marker + QByteArray(1, type) + document;
    const QByteArray key = deriveKey(m_config.replyPassString.toUtf8(), iv);
    if (validPadding) {
        return iv + cipher(true, plain, key, iv);
    }
    // Whole blocks whose last byte is no padding length.
    plain.append(QByteArray(16 - plain.size() % 16, '\x00'));
    return iv + cipher(true, plain, key, iv, false);
}

void StandAloneHub::sendRaw(const QByteArray& datagram, const QHostAddress& to)
{
    m_socket->writeDatagram(datagram, to, m_config.port);
}

void StandAloneHub::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        m_received << datagram.data();
        const QByteArray data = datagram.data();
        // A five-byte marker, one type byte and 32 zero bytes make 38 bytes, padded to 48; with
        // the 16-byte IV in front, that is 64.
        if (data.size() != 64) {
            continue;
        }
        const QByteArray iv = data.left(16);
        const QByteArray pass = digestSha256(m_config.sharedKey.toUtf8()).toHex().toUpper() + "-" + m_config.pin.toUtf8();
        const QByteArray plain = cipher(false, data.mid(16), deriveKey(pass, iv), iv);
        if (plain.size() != 38 || !plain.startsWith(m_config.marker) || plain.at(5) != '\x01') {
            continue;
        }
        // Counted even when not answering, so a test can tell that a request arrived but got no
        // reply.
        ++m_recognised;
        m_lastRequester = datagram.senderAddress();
        if (m_answering) {
            // The reply goes to the configured port on the sender's address, not to the sender's
            // source port.
            m_socket->writeDatagram(makeReply(m_config.document), m_lastRequester, m_config.port);
            ++m_replies;
        }
    }
}

}  // namespace testsupport
