/*
 * Runs one PIN discovery at a time over UDP broadcast. setupUDP binds a receiver on the port and a
 * sender connected to the broadcast address. sendDiscoveryPacket encrypts and sends the request
 * and resets the per-request budgets. Incoming datagrams are drained in onReadyRead, filtered by
 * shape and by per-sender and per-request budgets, and queued. openReceived then decrypts a few
 * per event-loop turn through handleDatagram. The first reply that decrypts, parses and holds
 * usable hub data fills the shared hub record, ends the request and tells the consumer. A socket
 * failure closes both sockets and emits discoveryFailed.
 */
#include "lookup/StandAloneUDPSocket.h"

#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "lookup/StandAloneKey.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QUdpSocket>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>

const QString standAloneUDPSocket::kMarkerSetting = QStringLiteral("StandAloneDiscoveryMarker");
const QString standAloneUDPSocket::kReplyKeySetting = QStringLiteral("StandAloneDiscoveryReplyKey");
// Used when the marker setting is empty, or not printable ASCII of exactly this length.
const QByteArray standAloneUDPSocket::kDefaultMarker = QByteArrayLiteral("PLEXA");
const QString standAloneUDPSocket::kDefaultReplyPassString = QStringLiteral("Zorvo-Plexa-Standalone-Discovery-Reply-v1");

namespace {

const QString kClass = QStringLiteral("UDPSocket");
const QString kIncorrect = QStringLiteral("STANDALONE PLEXA INCORRECT UDP DATA RECEIVED");
const QByteArray kDocumentEnd = QByteArrayLiteral("</PinLookupCompleteArgs>");
constexpr int kIvBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kIterations = 8000;
constexpr char kRequestType = 0x01;
constexpr char kReplyType = 0x02;
// Caps how many queued replies openReceived decrypts in one event-loop turn.
constexpr int kDatagramsOpenedPerTurn = 4;
// Opening a reply derives a key from the reply's own IV (milliseconds), so no key can be made ahead
// of the datagram: one request opens at most this many replies from one sender, and in all. Beyond
// them a datagram costs only its reading, while a hub at another address is still heard.
constexpr int kOpensPerSender = 8;
// With 8 per sender and 64 in all, one request fully serves at most 8 senders. A ninth reply from
// one address is dropped unopened.
constexpr int kOpensPerRequest = 64;

// At least an IV and one cipher block, and whole blocks after the IV.
bool hasReplyShape(const QByteArray& datagram)
{
    // For example, 64 bytes passes: 64 ≥ 32 and (64 − 16) % 16 = 0. 40 bytes fails, because 24 %
    // 16 = 8.
    return datagram.size() >= 2 * kIvBytes && (datagram.size() - kIvBytes) % kIvBytes == 0;
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), kIterations,
                                          kKeyBytes, reinterpret_cast<unsigned char*>(key.data()));
    // A failed derivation gives an empty key, which aes256cbc then refuses because its size is not
    // 32.
    return ok == 1 ? key : QByteArray();
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// AES-256-CBC with PKCS7 padding; none when the cipher fails (for decryption: the padding).
std::optional<QByteArray> aes256cbc(bool encrypt, const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || key.size() != kKeyBytes || iv.size() != kIvBytes
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                             reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0)
            != 1) {
        return std::nullopt;
    }
    // Leaves room for one extra block: padding adds at most one block on encryption, and
    // decryption writes no more than its input.
    QByteArray output(input.size() + kIvBytes, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &last) != 1) {
        return std::nullopt;
    }
    // Cut to what the update and final steps wrote, which leaves out the removed padding on
    // decryption.
    output.truncate(written + last);
    return output;
}

bool isUtf8(const QByteArray& bytes)
{
    // Stateless, so the whole buffer is judged in this one call and hasError covers any invalid
    // sequence in it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

}  // namespace

standAloneUDPSocket::standAloneUDPSocket(QObject* parent) : QObject(parent) {}

standAloneUDPSocket::~standAloneUDPSocket() = default;

QByteArray standAloneUDPSocket::markerWord()
{
    const QString configured = platform::UserDefaults::standard().stringForKey(kMarkerSetting);
    if (configured.isEmpty()) {
        return kDefaultMarker;
    }
    const QByteArray bytes = configured.toLatin1();
    // The setting must have the default's length and only characters from 0x21 to 0x7E. "HUB42" is
    // used, while "HUB 4" (a space) or "HUB4" (too short) falls back to the default.
    bool ascii = configured.size() == kDefaultMarker.size();
    for (const QChar c : configured) {
        ascii = ascii && c.unicode() > 0x20 && c.unicode() < 0x7F;
    }
    if (!ascii) {
        Message::debug(2, kClass, kMarkerSetting + QStringLiteral(" is not five ASCII characters; the default is used"));
        return kDefaultMarker;
    }
    return bytes;
}

QString standAloneUDPSocket::replyPassString()
{
    const QString configured = platform::UserDefaults::standard().stringForKey(kReplyKeySetting);
    return configured.isEmpty() ? kDefaultReplyPassString : configured;
}

bool standAloneUDPSocket::setupUDP()
{
    // Any earlier sockets are released first, so a repeated setup replaces them instead of binding
    // the port a second time.
    closeSockets();
    m_myInSocket = new QUdpSocket(this);
    m_myOutSocket = new QUdpSocket(this);
    connect(m_myInSocket, &QUdpSocket::readyRead, this, &standAloneUDPSocket::onReadyRead);

    // With DontShareAddress the bind fails if another socket already holds this port, and that
    // failure is shown to the user.
    if (!m_myInSocket->bind(QHostAddress::AnyIPv4, m_myPort, QAbstractSocket::DontShareAddress)) {
        reportSocketFailure(QStringLiteral("Standalone Bind Error "), m_myInSocket->error(), m_myInSocket->errorString());
        return false;
    }
    // Port 0 lets the system pick the sender's local port.
    if (!m_myOutSocket->bind(QHostAddress::AnyIPv4, 0)) {
        reportSocketFailure(QStringLiteral("Standalone Broadcast Error "), m_myOutSocket->error(), m_myOutSocket->errorString());
        return false;
    }
    const int enable = 1;
    // Sending to a broadcast address needs SO_BROADCAST on the descriptor. errno is saved at once,
    // before later calls can change it.
    if (::setsockopt(int(m_myOutSocket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) != 0) {
        const int code = errno;
        reportSocketFailure(QStringLiteral("Standalone Broadcast Error "), code, QString::fromLocal8Bit(strerror(code)));
        return false;
    }
    // For UDP, connecting only fixes the default peer so write() needs no address. The state check
    // catches an address that could not be used.
    m_myOutSocket->connectToHost(QHostAddress(m_myIP), m_myPort);
    if (m_myOutSocket->state() != QAbstractSocket::ConnectedState) {
        reportSocketFailure(QStringLiteral("Standalone Connect Error "), m_myOutSocket->error(), m_myOutSocket->errorString());
        return false;
    }
    return true;
}

void standAloneUDPSocket::sendDiscoveryPacket(const QString& pin)
{
    // Sockets are set up on first use, and again after a failure has closed them.
    if (!isSetUp() && !setupUDP()) {
        return;
    }
    // The budgets and the queue of unopened replies restart with each request, so leftovers of the
    // last one are neither opened nor counted.
    m_myDataSent = encryptDiscoveryPacket(StandAloneKey::current(), pin);
    m_outstanding = true;
    m_opensBySender.clear();
    m_opensThisRequest = 0;
    m_overBudgetLogged = false;
    m_received.clear();
    if (m_myOutSocket->write(m_myDataSent) != m_myDataSent.size()) {
        // The lobby's answer timer covers a request that did not go out.
        Message::debug(2, kClass, QStringLiteral("Discovery request not sent: ") + m_myOutSocket->errorString());
    }
}

QByteArray standAloneUDPSocket::encryptDiscoveryPacket(const QString& sharedKey, const QString& pin)
{
    // The IV comes from fixed bytes, so the same key and PIN always give the same packet, and a
    // cached packet can be reused.
    if (!m_cachedPacket.isEmpty() && sharedKey == m_cachedKey && pin == m_cachedPin) {
        return m_cachedPacket;
    }
    Message::debug(0, kClass, QStringLiteral("PSK: ") + Message::maskSecret(sharedKey));
    // Five marker bytes, the type byte and 32 zeros make 38 bytes. PKCS7 pads these to 48, and
    // with the 16-byte IV the datagram is 64 bytes.
    const QByteArray plaintext = markerWord() + QByteArray(1, kRequestType) + QByteArray(32, '\0');
    const QByteArray iv = sha256(plaintext).left(kIvBytes);
    // For example, the 64 upper-case hex digits of the key's hash, "-" and "123456" make a 71-byte
    // password.
    const QByteArray pass = sha256(sharedKey.toUtf8()).toHex().toUpper() + '-' + pin.toUtf8();
    const auto ciphertext = aes256cbc(true, plaintext, pbkdf2(pass, iv), iv);
    if (!ciphertext) {
        Message::debug(3, kClass, QStringLiteral("The discovery request could not be encrypted"));
        // An empty result is not cached, so the next request tries again.
        return QByteArray();
    }
    m_cachedKey = sharedKey;
    m_cachedPin = pin;
    m_cachedPacket = iv + *ciphertext;
    return m_cachedPacket;
}

QByteArray standAloneUDPSocket::decryptDiscoveryReply(const QByteArray& datagram)
{
    // The cheap shape check runs before the costly key derivation.
    if (!hasReplyShape(datagram)) {
        return QByteArray();
    }
    const QByteArray iv = datagram.left(kIvBytes);
    // Each reply's own IV is the salt, so every datagram needs its own PBKDF2 run. A wrong key
    // usually fails on the padding and gives no value.
    const auto plaintext = aes256cbc(false, datagram.mid(kIvBytes), pbkdf2(replyPassString().toUtf8(), iv), iv);
    const QByteArray marker = markerWord();
    // Refuses plaintext under another marker and a request-type packet (0x01) that opened under
    // this key.
    if (!plaintext || plaintext->size() < marker.size() + 1 || !plaintext->startsWith(marker)
        || plaintext->at(marker.size()) != kReplyType) {
        return QByteArray();
    }
    const qsizetype start = marker.size() + 1;
    // The document runs up to and including the closing tag, and any bytes after it are dropped.
    const qsizetype end = plaintext->indexOf(kDocumentEnd, start);
    if (end < 0) {
        return QByteArray();
    }
    const QByteArray document = plaintext->mid(start, end + kDocumentEnd.size() - start);
    return isUtf8(document) ? document : QByteArray();
}

void standAloneUDPSocket::onReadyRead()
{
    // Every datagram is read here, inside the socket's own notice: a socket read outside it can
    // take the datagrams a notice already queued announces, which then finds nothing, and the
    // socket announces nothing more. Only a request's candidates are kept, a bounded number.
    while (m_myInSocket && m_myInSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_myInSocket->receiveDatagram();
        // Outside a request, datagrams are still read so the socket's queue empties, but none is
        // kept.
        if (!m_outstanding) {
            continue;
        }
        Message::print(QStringLiteral("STANDALONE UDP DATA RECEIVED"));
        // The broadcast also reaches this host's receiver on the same port, byte for byte equal to
        // what was sent.
        if (datagram.data() == m_myDataSent) {
            continue;  // our own broadcast
        }
        if (!hasReplyShape(datagram.data())) {
            Message::print(kIncorrect);
            continue;
        }
        // Only counted datagrams are queued, so the queue never holds more than the request's 64
        // openings.
        if (mayOpenReplyFrom(datagram.senderAddress())) {
            m_received.push_back(datagram.data());
        }
    }
    // Only one queued call at a time. openReceived schedules itself again while replies remain.
    if (!m_received.empty() && !m_openingScheduled) {
        m_openingScheduled = true;
        QMetaObject::invokeMethod(this, &standAloneUDPSocket::openReceived, Qt::QueuedConnection);
    }
}

void standAloneUDPSocket::openReceived()
{
    // Opening a datagram derives a key (milliseconds): only a few are opened per turn of the event
    // loop, so that a flood cannot hold the main thread, and the lobby's answer timer can still end
    // the request (after which the rest are dropped).
    m_openingScheduled = false;
    for (int opened = 0; opened < kDatagramsOpenedPerTurn && !m_received.empty(); ++opened) {
        const QByteArray datagram = m_received.front();
        m_received.pop_front();
        handleDatagram(datagram);
    }
    // A reply handled in this turn may have ended the request, and the remaining queue is then
    // dropped.
    if (!m_outstanding) {
        m_received.clear();
    }
    if (!m_received.empty()) {
        m_openingScheduled = true;
        QMetaObject::invokeMethod(this, &standAloneUDPSocket::openReceived, Qt::QueuedConnection);
    }
}

bool standAloneUDPSocket::mayOpenReplyFrom(const QHostAddress& sender)
{
    if (m_opensThisRequest < kOpensPerRequest) {
        // operator[] starts an unseen sender at zero. A sender's ninth reply finds 8 and is
        // refused, and once 64 are counted every sender is refused.
        int& fromSender = m_opensBySender[sender];
        if (fromSender < kOpensPerSender) {
            ++fromSender;
            ++m_opensThisRequest;
            return true;
        }
    }
    // Logged once per request, so a flood adds a single line.
    if (!m_overBudgetLogged) {
        m_overBudgetLogged = true;
        Message::debug(2, kClass, QStringLiteral("Too many discovery replies for one request; further ones from ")
                                      + sender.toString() + QStringLiteral(" and beyond the limit are dropped unopened"));
    }
    return false;
}

void standAloneUDPSocket::handleDatagram(const QByteArray& datagram)
{
    // The request may have ended after this datagram was queued.
    if (!m_outstanding) {
        return;
    }
    const QByteArray document = decryptDiscoveryReply(datagram);
    if (document.isEmpty()) {
        Message::print(kIncorrect);
        return;
    }
    HUBConnectionData reply;
    lookupPin parser;
    // A nonzero result means the document did not yield hub data.
    if (parser.parsePINDataWithData(document, false, reply) != 0) {
        Message::debug(2, kClass, QStringLiteral("A hub's discovery reply holds no usable hub data"));
        return;
    }
    // Another hub may still answer with data that can be used; the lobby's timer ends the wait.
    if (const QString problem = reply.connectionProblem(); !problem.isEmpty()) {
        Message::debug(2, kClass, QStringLiteral("A hub's discovery reply holds no usable hub data: ") + problem);
        return;
    }
    // Only these six fields of the reply are copied into the shared hub record.
    HUBConnectionData::updateSharedHUBConnectionData([&reply](HUBConnectionData& shared) {
        shared.setServerIPAddresses(reply.serverIPAddresses());
        shared.setServerServicePort(reply.serverServicePort());
        shared.setServerCertificateHash(reply.serverCertificateHash());
        shared.setServerClientHostName(reply.serverClientHostName());
        shared.setServerClientVersion(reply.serverClientVersion());
        shared.setServerIsRoomMode(reply.serverIsRoomMode());
    });
    // The first usable reply ends the request, and openReceived drops the replies still queued.
    m_outstanding = false;
    if (auto consumer = m_consumer) {
        consumer->receivedHUBDataFromPinLookup(std::make_shared<HUBConnectionData>());
    }
}

void standAloneUDPSocket::reportSocketFailure(const QString& fixedText, int code, const QString& details)
{
    // For example, "Standalone Bind Error " and code 8 give the title "Standalone Bind Error 8",
    // with the error text as details.
    const QString message = fixedText + QString::number(code);
    Message::log(QStringLiteral("%1: %2").arg(message, details));
    Message::showUIAlert(message, details);
    // Closing also ends any outstanding request. The next sendDiscoveryPacket sets the sockets up
    // again.
    closeSockets();
    emit discoveryFailed(message, details);
}

void standAloneUDPSocket::closeSockets()
{
    m_outstanding = false;
    // Disconnecting before deleteLater keeps a socket that is awaiting deletion from reaching
    // onReadyRead, which stops at a null receiver anyway.
    for (QUdpSocket** socket : {&m_myInSocket, &m_myOutSocket}) {
        if (*socket) {
            (*socket)->disconnect(this);
            (*socket)->close();
            (*socket)->deleteLater();
            *socket = nullptr;
        }
    }
}
