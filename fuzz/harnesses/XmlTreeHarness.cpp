#include "harnesses/Harnesses.h"

#include "hub/commands/Command.h"
#include "logging/SecretMasking.h"
#include "hub/commands/ViewerCommands.h"
#include "logging/Message.h"
#include "platform/Xml.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <string>

namespace zpfuzz {

namespace {

// The XML reading steps of the command base, opened up for the harness.
class ProbeCommand : public Command {
public:
    ProbeCommand() : Command(CommandEnum::kDEBUGMESSAGE) {}
    void handleIncoming(const QByteArray& /*payload*/) override {}
    std::optional<QByteArray> buildOutgoing(const Parameters& /*parameters*/) override { return std::nullopt; }
    using Command::readChildren;
    using Command::readIncomingXml;
};

struct TreeShape {
    int depth = 0;
    qsizetype elements = 0;
};

// What the tree promises whatever the document: named elements, values trimmed and never empty.
void checkElement(const platform::XmlElement& element, int depth, TreeShape& shape)
{
    shape.depth = std::max(shape.depth, depth);
    ++shape.elements;
    ZPFUZZ_CHECK(!element.name.isEmpty());
    if (element.value) {
        ZPFUZZ_CHECK(!element.value->isEmpty());
        ZPFUZZ_CHECK(element.value->trimmed() == *element.value);
        ZPFUZZ_CHECK(element.text() == *element.value);
    } else {
        ZPFUZZ_CHECK(element.text().isEmpty());
    }
    // The value rules never fail, whatever the text.
    (void)platform::xmlBool(element.value);
    (void)platform::xmlInteger(element.value);
    for (const platform::XmlElement& child : element.children) {
        const platform::XmlElement* first = element.child(child.name);
        ZPFUZZ_CHECK(first != nullptr && first->name == child.name);
        checkElement(child, depth + 1, shape);
    }
}

// Texts the writer can carry unchanged: the reader turns a carriage return into a line feed and
// XML has no form for most control characters.
bool writable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n')) {
            return false;
        }
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool writeTree(platform::XmlWriter& writer, const platform::XmlElement& element)
{
    // A prefixed name needs its namespace declaration, which the writer does not make.
    if (element.name.contains(QLatin1Char(':'))) {
        return false;
    }
    if (element.children.empty()) {
        if (!writable(element.text())) {
            return false;
        }
        writer.element(element.name, element.text());
        return true;
    }
    writer.startElement(element.name);
    for (const platform::XmlElement& child : element.children) {
        if (!writeTree(writer, child)) {
            return false;
        }
    }
    writer.endElement();
    return true;
}

// Names, leaf values and shape agree (values of elements with children are not written).
bool sameTree(const platform::XmlElement& a, const platform::XmlElement& b)
{
    if (a.name != b.name || a.children.size() != b.children.size()) {
        return false;
    }
    if (a.children.empty()) {
        return a.value == b.value;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!sameTree(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

// The writer escapes every value once: what it writes from a parsed tree parses back to that tree.
void checkRoundTrip(const platform::XmlElement& root, const platform::XmlLimits& limits)
{
    platform::XmlWriter writer(QStringLiteral("QNCFuzz"));
    if (!writeTree(writer, root)) {
        return;
    }
    platform::XmlLimits wider = limits;
    wider.maxDepth += 1;
    wider.maxElements += 1;
    wider.maxBytes = std::numeric_limits<qsizetype>::max();
    const platform::XmlParseResult again = platform::parseXml(writer.toUtf8(), wider);
    ZPFUZZ_CHECK(again.ok());
    ZPFUZZ_CHECK(again.root->name == QLatin1String("QNCFuzz"));
    ZPFUZZ_CHECK(again.root->children.size() == 1);
    ZPFUZZ_CHECK(sameTree(root, again.root->children.front()));
}

void parseAndCheck(const QByteArray& bytes, const platform::XmlLimits& limits, bool roundTrip)
{
    const platform::XmlParseResult result = platform::parseXml(bytes, limits);
    if (!result.ok()) {
        ZPFUZZ_CHECK(!result.error.isEmpty());
        return;
    }
    ZPFUZZ_CHECK(bytes.size() <= limits.maxBytes);
    TreeShape shape;
    checkElement(*result.root, 1, shape);
    ZPFUZZ_CHECK(shape.depth <= limits.maxDepth);
    ZPFUZZ_CHECK(shape.elements <= limits.maxElements);
    if (roundTrip) {
        checkRoundTrip(*result.root, limits);
    }
}

// The integer rule written out plainly: optional sign, decimal digits only, inside 64 bits.
std::optional<qint64> referenceInteger(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::string s = text.toStdString();
    std::size_t start = 0;
    if (s[0] == '+' || s[0] == '-') {
        start = 1;
    }
    if (start == s.size()) {
        return std::nullopt;
    }
    for (std::size_t i = start; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return std::nullopt;
        }
    }
    if (s[0] == '+') {
        s.erase(0, 1);
    }
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

void checkValueRules(const QString& text)
{
    const std::optional<QString> value = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    const qint64 integer = platform::xmlInteger(value);
    const std::optional<qint64> expected = referenceInteger(text);
    ZPFUZZ_CHECK(integer == expected.value_or(0));
    const bool boolean = platform::xmlBool(value);
    ZPFUZZ_CHECK(boolean == (text.toLower() == QLatin1String("true") || expected == 1));
}

void readThroughCommand(const QByteArray& payload, uint8_t params)
{
    static const char* const preChecks[] = {"", "QNC", "QNCConfigResponse", "<"};
    Command::XmlReadOptions options(QString::fromLatin1(preChecks[params & 3]));
    if (params & 4) {
        options.onPreCheckFailed(2, QStringLiteral("pre-check failed"));
        options.onParseError(2, QStringLiteral("XML PARSE ERROR"));
    }
    if (params & 8) {
        options.withLogName(QStringLiteral("kFUZZ"));
        options.withLimits(platform::XmlLimits{256, 4, 16});
    }
    if (params & 16) {
        options.withSecretElements({QStringLiteral("RoomName")});
    }
    static ProbeCommand probe;
    const std::optional<Command::IncomingXml> xml = probe.readIncomingXml(payload, options);
    if (!xml) {
        return;
    }
    const std::optional<QString> text = Command::decodeUtf8(payload);
    ZPFUZZ_CHECK(text && *text == xml->text);
    ZPFUZZ_CHECK(xml->text.contains(options.preCheckText));
    // Every child either known or logged as unknown; the walk reaches every element.
    qsizetype visited = 0;
    std::function<bool(const platform::XmlElement&)> visit = [&](const platform::XmlElement& element) {
        ++visited;
        (void)Command::unknownChildText(element);
        probe.readChildren(element, visit);
        // Half the names count as unknown (and get their log line); the secret one is known.
        return (element.name.size() & 1) == 0 || element.name == QLatin1String("ReconnectId");
    };
    probe.readChildren(xml->root, visit);
    TreeShape shape;
    checkElement(xml->root, 1, shape);
    ZPFUZZ_CHECK(visited == shape.elements - 1);
}

void collectValues(const platform::XmlElement& element, const QStringList& names, QStringList& out)
{
    if (names.contains(element.name) && element.value) {
        out.append(*element.value);
    }
    for (const platform::XmlElement& child : element.children) {
        collectValues(child, names, out);
    }
}

// What the reader takes as a secret element's value never shows in the text's log form.
void checkMasking(const QByteArray& bytes)
{
    const std::optional<QString> text = Command::decodeUtf8(bytes);
    if (!text) {
        return;
    }
    static const QStringList names = {QStringLiteral("ReconnectId"), QStringLiteral("accessToken"),
                                      QStringLiteral("Token")};
    QString masked = secretmasking::maskXmlElementTexts(*text, names);
    static const QRegularExpression placeholder(QStringLiteral("<masked, [0-9]+ characters>"));
    masked.replace(placeholder, QStringLiteral("\x01"));
    const platform::XmlParseResult parsed = platform::parseXml(bytes);
    if (!parsed.ok()) {
        return;
    }
    QStringList secrets;
    collectValues(*parsed.root, names, secrets);
    for (const QString& secret : secrets) {
        // Only values that stand in the text as they are, once: others cannot be told apart.
        if (secret.size() >= 4 && text->count(secret) == 1) {
            ZPFUZZ_CHECK(!masked.contains(secret));
        }
    }
}

// An ICE password (letters, digits, "+" and "/") never shows in the log form of an SDP text.
void checkIcePasswordMasking(const QByteArray& bytes)
{
    const std::optional<QString> text = Command::decodeUtf8(bytes);
    if (!text) {
        return;
    }
    QString masked = secretmasking::maskIcePasswords(*text);
    static const QRegularExpression placeholder(QStringLiteral("<masked, [0-9]+ characters>"));
    masked.replace(placeholder, QStringLiteral("\x01"));
    static const QRegularExpression password(QStringLiteral("a=ice-pwd:([A-Za-z0-9+/]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = password.globalMatch(*text);
    while (it.hasNext()) {
        const QString secret = it.next().captured(1);
        if (secret.size() >= 4 && text->count(secret) == 1) {
            ZPFUZZ_CHECK(!masked.contains(secret));
        }
    }
}

}  // namespace

void xmlTree(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    // Low three bits: what is checked; the upper five: its parameters.
    const uint8_t selector = data[0] & 7;
    const uint8_t params = data[0] >> 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (selector) {
    case 1: {
        // Small limits, so that every bound is reached by small inputs.
        platform::XmlLimits limits;
        limits.maxDepth = 1 + (params & 7);
        limits.maxElements = 1 + (params >> 3) * 5;
        parseAndCheck(bytes, limits, true);
        break;
    }
    case 2:
        readThroughCommand(bytes, params);
        break;
    case 3: {
        const std::optional<QString> text = Command::decodeUtf8(bytes);
        if (text) {
            checkValueRules(*text);
            checkValueRules(text->trimmed());
        }
        break;
    }
    case 5:
        checkMasking(bytes);
        break;
    case 6:
        checkIcePasswordMasking(bytes);
        break;
    default:
        parseAndCheck(bytes, platform::XmlLimits{}, true);
        break;
    }
}

}  // namespace zpfuzz
