/*
 * Reads the key/value pairs of pin lookup replies into a HUBConnectionData. storePair maps the six
 * known keys onto the record, and keyAndValue extracts one pair's texts. parseLookupData uses them
 * to report which required keys are missing. lookupPin::parsePINDataWithData finds the pair list
 * in a reply and counts what it could not use, adding that count to a process-wide failure total.
 */
#include "lookup/LookupReplyParsing.h"

#include "logging/Message.h"

#include <array>

namespace {

const QString kIPAddress = QStringLiteral("IPAddress");
const QString kServicePort = QStringLiteral("ServicePort");
const QString kCertificateHash = QStringLiteral("CertificateHash");
const QString kClientHostName = QStringLiteral("ClientHostName");
const QString kClientVersion = QStringLiteral("ClientVersion");
const QString kIsRoomMode = QStringLiteral("IsRoomMode");

// Stores one pair's value; false when the key is not one of the six known names.
bool storePair(const QString& key, const std::optional<QString>& value, HUBConnectionData& record)
{
    // An absent value is stored as an empty text, so an IPAddress pair without a value appends an
    // empty address.
    const QString text = value.value_or(QString());
    if (key == kIPAddress) {
        record.appendServerIPAddress(text);
    } else if (key == kServicePort) {
        record.setServerServicePort(platform::xmlInteger(value));
    } else if (key == kCertificateHash) {
        record.setServerCertificateHash(text);
    } else if (key == kClientHostName) {
        record.setServerClientHostName(text);
    } else if (key == kClientVersion) {
        record.setServerClientVersion(text);
    } else if (key == kIsRoomMode) {
        // Only the exact text False clears room mode; "false", an empty value or an absent value
        // all set it.
        record.setServerIsRoomMode(text != QLatin1String("False"));
    } else {
        return false;
    }
    return true;
}

// The pair's Key text (empty when there is none) and its Value text (none without a Value child
// or without text).
std::pair<QString, std::optional<QString>> keyAndValue(const platform::XmlElement& pair)
{
    const platform::XmlElement* key = pair.child(QStringLiteral("Key"));
    const platform::XmlElement* value = pair.child(QStringLiteral("Value"));
    return {key ? key->text() : QString(), value ? value->value : std::nullopt};
}

}  // namespace

const platform::XmlElement* xmlChildAt(const platform::XmlElement* element, std::size_t index)
{
    if (!element || index >= element->children.size()) {
        return nullptr;
    }
    return &element->children[index];
}

QString parseLookupData(const std::vector<platform::XmlElement>& pairs, HUBConnectionData& record)
{
    // Required keys, reported in this order when missing.
    std::array<std::pair<QString, bool>, 5> required = {{
        {kIPAddress, false}, {kServicePort, false}, {kCertificateHash, false}, {kClientHostName, false}, {kIsRoomMode, false},
    }};
    for (const platform::XmlElement& pair : pairs) {
        const auto [key, value] = keyAndValue(pair);
        // Unknown keys and pairs without a key text are logged and skipped, so they never mark a
        // required key as seen.
        if (key.isEmpty() || !storePair(key, value, record)) {
            Message::print(QStringLiteral("Unhandled element encountered parsing pin lookup data"));
            continue;
        }
        for (auto& [name, seen] : required) {
            if (name == key) {
                seen = true;
            }
        }
    }
    QString missing;
    for (const auto& [name, seen] : required) {
        if (!seen) {
            // Each missing name gets a leading space: a reply without ServicePort and IsRoomMode
            // yields " ServicePort IsRoomMode", and a complete one yields an empty string.
            // ClientVersion is stored but not required.
            missing += QLatin1Char(' ') + name;
        }
    }
    return missing;
}

std::atomic<qint64> lookupPin::s_failureCount{0};

qint64 lookupPin::failureCount()
{
    return s_failureCount.load();
}

void lookupPin::setFailureCount(qint64 value)
{
    s_failureCount.store(value);
}

void lookupPin::parsePINDataWithData(const QByteArray& data, bool isNetworkResponse)
{
    // The shared record is published whole: a changed copy takes its place.
    HUBConnectionData::updateSharedHUBConnectionData(
        [&](HUBConnectionData& record) { parsePINDataWithData(data, isNetworkResponse, record); });
}

qint64 lookupPin::parsePINDataWithData(const QByteArray& data, bool isNetworkResponse, HUBConnectionData& record)
{
    qint64 failures = 0;
    m_soapResponse = QString::fromUtf8(data);
    // A reply without the word CertificateHash counts as one failure and is not parsed.
    if (!m_soapResponse.contains(kCertificateHash)) {
        ++failures;
    } else if (const platform::XmlParseResult parsed = platform::parseXml(data); !parsed.ok()) {
        ++failures;
    } else {
        const platform::XmlElement* root = &*parsed.root;
        const platform::XmlElement* list = nullptr;
        if (isNetworkResponse) {
            // A network reply nests the pair list as the second child of the element three levels
            // below the root. A stored reply has the list directly under the root, at index 2 when
            // the text mentions MeetingId and at index 1 otherwise.
            list = xmlChildAt(xmlChildAt(xmlChildAt(xmlChildAt(root, 0), 0), 0), 1);
        } else {
            list = xmlChildAt(root, m_soapResponse.contains(QStringLiteral("MeetingId")) ? 2 : 1);
        }
        if (!list) {
            // A document too short to hold the pair list is as unusable as an unreadable one.
            ++failures;
        } else {
            for (const platform::XmlElement& pair : list->children) {
                const auto [key, value] = keyAndValue(pair);
                // Each unusable pair adds one: a list with an unknown key and a keyless pair
                // returns 2, while the known pairs around them are still stored.
                if (key.isEmpty() || !storePair(key, value, record)) {
                    ++failures;
                }
            }
        }
    }
    // The global count only grows here; setFailureCount is the way to reset it.
    s_failureCount += failures;
    return failures;
}
