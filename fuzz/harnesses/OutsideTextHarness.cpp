#include "harnesses/Harnesses.h"

#include "app/LaunchArguments.h"
#include "files/File.h"
#include "files/ReceivedFileWriter.h"
#include "logging/SecretMasking.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/HexPinManager.h"
#include "lookup/LookupReplyParsing.h"
#include "lookup/PlexaURLParser.h"
#include "lookup/StandAloneUDPSocket.h"
#include "lookup/URLService.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "platform/media/SdpText.h"
#include "platform/x11/Edid.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

namespace zpfuzz {

namespace {

QString utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

// A meeting link as the command line, the single-instance socket and the window hand it over, and
// the readings the link's routing decides on; the masking of the form logs show.
void meetingLink(const QByteArray& bytes)
{
    const QString text = utf8(bytes);
    const LaunchArguments parsed = LaunchArguments::parse({QStringLiteral("zorvoplexa"), text});
    ZPFUZZ_CHECK(parsed.links.size() + parsed.ignored.size() <= 1);
    const QUrl link(text);
    if (const std::optional<QString> query = linkquery::rawQuery(link)) {
        for (const auto& [key, value] : linkquery::pairs(*query)) {
            ZPFUZZ_CHECK(!key.isNull() && !value.isNull());
        }
    }
    URLService::lastPathComponent(link);
    const std::optional<QString> meetingID = PlexaURLParser::extractMeetingIDFrom(link);
    ZPFUZZ_CHECK(!meetingID || meetingID->size() == 36);
    PlexaURLParser::extractModeratorTokenFrom(link);
    const QString masked = URLService::maskedLinkText(text);
    const QString logged = secretmasking::maskForLog(text);
    ZPFUZZ_CHECK(!masked.isNull() || text.isNull());
    ZPFUZZ_CHECK(!logged.isNull() || text.isNull());
}

// A hub's own completion document (the decrypted discovery reply's content), read as the
// discovery reads it.
void hubDocument(const QByteArray& bytes)
{
    HUBConnectionData record;
    lookupPin parser;
    const qint64 failures = parser.parsePINDataWithData(bytes, false, record);
    ZPFUZZ_CHECK(failures >= 0);
}

// The stand-alone hub's information document, through the manager that asks for it.
class HubInfoProbe : public HexPinManager {
public:
    void deliver(const QByteArray& bytes)
    {
        setSoapResponseData(bytes);
        connectionDidFinishLoading();
    }
};

class HubInfoConsumer : public HexPinConsumer {
public:
    void receivedStandAloneHubData(qint64 port, const QString& hash) override
    {
        ZPFUZZ_CHECK(port > 0 && port <= 65535 && !hash.isEmpty());
        ++answers;
    }
    void failedToReceiveHexPinData() override { ++answers; }
    int answers = 0;
};

void hubInformation(const QByteArray& bytes)
{
    auto consumer = std::make_shared<HubInfoConsumer>();
    HubInfoProbe probe;
    probe.setConsumer(consumer);
    probe.deliver(bytes);
    ZPFUZZ_CHECK(consumer->answers == 1);
}

// A discovery datagram: opened with the reply key, its document read as the hub's reply.
void discoveryDatagram(const QByteArray& bytes)
{
    const QByteArray document = standAloneUDPSocket::decryptDiscoveryReply(bytes);
    ZPFUZZ_CHECK(document.isEmpty() || document.size() < bytes.size());
    if (!document.isEmpty()) {
        hubDocument(document);
    }
}

// DNS discovery: SRV answers (priority, weight, port, target length, target; repeated) put in
// the order they are tried, their target names checked; the input as resolver configuration too.
void dnsAnswers(const QByteArray& bytes)
{
    std::vector<EnterpriseServerDiscovery::SrvAnswer> answers;
    qsizetype at = 0;
    while (at + 7 <= bytes.size() && answers.size() < 64) {
        EnterpriseServerDiscovery::SrvAnswer answer;
        answer.priority = qFromBigEndian<quint16>(bytes.constData() + at);
        answer.weight = qFromBigEndian<quint16>(bytes.constData() + at + 2);
        answer.port = qFromBigEndian<quint16>(bytes.constData() + at + 4);
        const qsizetype length = std::min<qsizetype>(uchar(bytes[at + 6]), bytes.size() - at - 7);
        answer.target = utf8(bytes.mid(at + 7, length));
        answers.push_back(answer);
        at += 7 + length;
    }
    const auto ordered = EnterpriseServerDiscovery::orderedAnswers(answers);
    ZPFUZZ_CHECK(ordered.size() <= answers.size());
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        ZPFUZZ_CHECK(ordered[i - 1].priority <= ordered[i].priority);
    }
    for (const auto& answer : answers) {
        if (const std::optional<QString> host = EnterpriseServerDiscovery::hostName(answer.target)) {
            ZPFUZZ_CHECK(!host->isEmpty() && host->size() <= 253);
        }
    }
    const QStringList domains = EnterpriseServerDiscovery::searchDomains(utf8(bytes));
    std::optional<QString> fallback;
    EnterpriseServerDiscovery::srvQueryNames(domains, &fallback);
}

void edid(const QByteArray& bytes)
{
    if (const auto info = platform::x11::parseEdid(bytes)) {
        ZPFUZZ_CHECK(info->productName.size() <= 13);
        ZPFUZZ_CHECK(info->vendorID >= 0 && info->vendorID <= 0xffff);
    }
}

// An SDP answer from the hub: accepted or refused with a reason; an offer filled with candidates.
void sdpAnswer(const QByteArray& bytes)
{
    const QString text = utf8(bytes);
    QString reason;
    if (!platform::media::isAcceptableAnswer(text, &reason)) {
        ZPFUZZ_CHECK(!reason.isEmpty());
    }
    platform::media::withCandidates(text, {{0, QStringLiteral("candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host")},
                                           {7, QStringLiteral("candidate:2 1 UDP 1 ::1 9 typ host")}});
}

// A received file name as it is saved: plain, inside the folder, at most 255 bytes, whole
// characters only.
void receivedFileName(const QByteArray& bytes)
{
    const QString cleaned = File::cleanReceivedName(utf8(bytes));
    ZPFUZZ_CHECK(!cleaned.isEmpty() && !cleaned.contains(QLatin1Char('/')));
    ZPFUZZ_CHECK(cleaned != QLatin1String(".") && cleaned != QLatin1String(".."));
    for (int n : {0, 1, 9999}) {
        const QString fitted = ReceivedFileWriter::fittedName(cleaned, n);
        ZPFUZZ_CHECK(fitted.toUtf8().size() <= ReceivedFileWriter::kMaxNameBytes);
        ZPFUZZ_CHECK(!fitted.isEmpty() && !fitted.startsWith(QLatin1Char('.')) == !cleaned.startsWith(QLatin1Char('.')));
        ZPFUZZ_CHECK(!fitted.contains(QLatin1Char('/')));
        ZPFUZZ_CHECK(!hasLoneSurrogate(fitted));
    }
}

// The user-defaults file as found on disk (any bytes): every key reads without harm.
void userDefaultsFile(const QByteArray& bytes)
{
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/defaults.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return;
        }
        file.write(bytes);
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString previous = defaults.storageLocation();
    defaults.setStorageLocation(path);
    const QStringList keys = defaults.allKeys();
    for (const QString& key : keys.mid(0, 64)) {
        defaults.boolForKey(key);
        defaults.integerForKey(key);
        defaults.stringForKey(key);
        defaults.dataForKey(key);
    }
    defaults.boolForKey(QStringLiteral("EnableDebugging"));
    defaults.stringForKey(QStringLiteral("DebugFileLocation"));
    defaults.setStorageLocation(previous);
}

// The bytes of one connection to the single-instance socket, in pieces of the first byte's size.
void singleInstanceSocket(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    const qsizetype piece = 1 + uchar(bytes[0]) % 64;
    platform::LinkRequestLines lines(platform::SingleInstance::kMaxLinkBytes, platform::SingleInstance::kMaxLinks);
    int requests = 0;
    for (qsizetype at = 1; at < bytes.size() && !lines.full(); at += piece) {
        for (const auto& request : lines.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)))) {
            ++requests;
            if (request.kind == platform::LinkRequestLines::Kind::Link) {
                ZPFUZZ_CHECK(!request.link.isEmpty());
            }
        }
    }
    ZPFUZZ_CHECK(requests <= platform::SingleInstance::kMaxLinks + 1);
}

}  // namespace

void outsideText(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 11) {
    case 0:
        meetingLink(bytes);
        break;
    case 1:
        lookupReply(LookupReader::Pin, bytes);
        break;
    case 2:
        hubDocument(bytes);
        break;
    case 3:
        hubInformation(bytes);
        break;
    case 4:
        discoveryDatagram(bytes);
        break;
    case 5:
        dnsAnswers(bytes);
        break;
    case 6:
        edid(bytes);
        break;
    case 7:
        sdpAnswer(bytes);
        break;
    case 8:
        receivedFileName(bytes);
        break;
    case 9:
        userDefaultsFile(bytes);
        break;
    default:
        singleInstanceSocket(bytes);
        break;
    }
    drainMainQueue();
}

}  // namespace zpfuzz
