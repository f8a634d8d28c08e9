#include "platform/Xml.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace platform {

const XmlElement* XmlElement::child(const QString& childName) const
{
    for (const XmlElement& c : children) {
        if (c.name == childName) {
            return &c;
        }
    }
    return nullptr;
}

namespace {

std::optional<QString> trimmedValue(QString text)
{
    QString t = std::move(text).trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    return t;
}

// Searches `needle` from `from`; the end of the bytes when it is not there.
const char* after(const char* from, const char* end, std::string_view needle)
{
    const std::string_view rest(from, std::size_t(end - from));
    const std::size_t at = rest.find(needle);
    return at == std::string_view::npos ? end : from + at + needle.size();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether an attribute of this name declares a namespace: xmlns, or a name starting with xmlns:.
bool declaresNamespace(std::string_view name)
{
    return name == "xmlns" || name.starts_with("xmlns:");
}

// Whether no start tag holds more than limits.maxAttributes attributes and the document no more
// than limits.maxNamespaceDeclarations namespace declarations, in one pass over the bytes before
// the reader sees them: it compares every attribute of a tag with every other, and looks each
// prefix up through every declaration in scope, so a hostile tag or a nest of declarations would
// hold it for many minutes. The bytes are the text the reader reads (UTF-8, see
// xmlEncodingProblem), whose markup is ASCII; outside quotes, each '=' of a start tag is an
// attribute's, and its name is the last word before it. Comments, CDATA sections and processing
// instructions are passed over whole; what the reader would refuse before a tag's end (a stray
// quote, a missing blank) may be counted wrongly, which costs nothing.
bool attributesWithin(const QByteArray& bytes, const XmlLimits& limits)
{
    int namespaces = 0;
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
        if (!p) {
            return true;
        }
        ++p;
        const std::string_view rest(p, std::size_t(end - p));
        if (rest.starts_with("!--")) {
            p = after(p + 3, end, "-->");
        } else if (rest.starts_with("![CDATA[")) {
            p = after(p + 8, end, "]]>");
        } else if (rest.starts_with("?")) {
            p = after(p + 1, end, "?>");
        } else if (!rest.starts_with("!") && !rest.starts_with("/")) {
            int attributes = 0;
            char quote = 0;
            // The word being read (null between words) and the last one finished: the name of an
            // attribute whose '=' follows blanks.
            const char* word = nullptr;
            std::string_view lastWord;
            for (; p < end && (quote || *p != '>'); ++p) {
                if (quote) {
                    quote = *p == quote ? 0 : quote;
                } else if (*p == '"' || *p == '\'' || *p == '=') {
                    if (*p == '=') {
                        const std::string_view name = word ? std::string_view(word, std::size_t(p - word)) : lastWord;
                        if (++attributes > limits.maxAttributes
                            || (declaresNamespace(name) && ++namespaces > limits.maxNamespaceDeclarations)) {
                            return false;
                        }
                    } else {
                        quote = *p;
                    }
                    word = nullptr;
                    lastWord = {};
                } else if (isBlank(*p)) {
                    if (word) {
                        lastWord = std::string_view(word, std::size_t(p - word));
                        word = nullptr;
                    }
                } else if (!word) {
                    word = p;
                }
            }
        }
        // End tags and declarations (a DTD is refused by the reader) hold no attributes.
    }
    return true;
}

bool sameLetters(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0)
{
    const auto at = std::search(text.begin() + std::ptrdiff_t(std::min(from, text.size())), text.end(), needle.begin(),
                                needle.end(), sameLetters);
    return at == text.end() ? std::string_view::npos : std::size_t(at - text.begin());
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetters);
}

// The encoding a declaration names: `encoding`, an optional blank, '=', an optional blank, and the
// quoted name. None when the declaration says "encoding" in any other form.
std::optional<std::string_view> declaredEncoding(std::string_view declaration, std::size_t at)
{
    std::size_t i = at + std::string_view("encoding").size();
    const auto skipBlanks = [&] {
        while (i < declaration.size() && isBlank(declaration[i])) {
            ++i;
        }
    };
    skipBlanks();
    if (i >= declaration.size() || declaration[i] != '=') {
        return std::nullopt;
    }
    ++i;
    skipBlanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
        return std::nullopt;
    }
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return declaration.substr(i + 1, close - i - 1);
}

// An encoding's name as a log line may show it: the characters of a name, not too many of them.
QString shownName(std::string_view name)
{
    const bool plain = name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
                       });
    return plain ? QStringLiteral("\"%1\"").arg(QLatin1String(name.data(), qsizetype(name.size())))
                 : QStringLiteral("of %1 characters").arg(name.size());
}

}  // namespace

QString xmlEncodingProblem(const QByteArray& bytes)
{
    if (!QByteArrayView(bytes).isValidUtf8()) {
        return QStringLiteral("the document is not valid UTF-8");
    }
    std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // The reader takes a declaration only at the document's very start, and decodes all that
    // follows it as it names.
    if (!text.starts_with("<?xml")) {
        return QString();
    }
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const std::size_t at = findIgnoringCase(declaration, "encoding");
    if (at == std::string_view::npos) {
        return QString();
    }
    const std::optional<std::string_view> name = declaredEncoding(declaration, at);
    if (!name) {
        return QStringLiteral("the XML declaration names its encoding in a form that is not read");
    }
    const bool utf8 = equalIgnoringCase(*name, "UTF-8") || equalIgnoringCase(*name, "UTF8")
        || equalIgnoringCase(*name, "US-ASCII") || equalIgnoringCase(*name, "ASCII");
    if (!utf8) {
        return QStringLiteral("the document declares the encoding %1; only UTF-8 is read").arg(shownName(*name));
    }
    if (findIgnoringCase(declaration, "encoding", at + 1) != std::string_view::npos) {
        return QStringLiteral("the XML declaration names its encoding more than once");
    }
    return QString();
}

XmlParseResult parseXml(const QByteArray& bytes, const XmlLimits& limits)
{
    return parseXml(bytes, limits, XmlHandOff{});
}

XmlParseResult parseXml(const QByteArray& bytes, const XmlLimits& limits, const XmlHandOff& handOff)
{
    XmlParseResult result;
    if (bytes.size() > limits.maxBytes) {
        result.error = QStringLiteral("document of %1 bytes is over the limit of %2").arg(bytes.size()).arg(limits.maxBytes);
        return result;
    }
    if (bytes.contains('\0')) {
        result.error = QStringLiteral("documents with a NUL byte are not accepted");
        return result;
    }
    // The checks below read the bytes; the reader reads the text they decode to. Only UTF-8 is
    // the same for both.
    if (QString problem = xmlEncodingProblem(bytes); !problem.isEmpty()) {
        result.error = std::move(problem);
        return result;
    }
    if (!attributesWithin(bytes, limits)) {
        result.error = QStringLiteral("an element has more than %1 attributes, or the document more than %2 namespace "
                                      "declarations")
                           .arg(limits.maxAttributes)
                           .arg(limits.maxNamespaceDeclarations);
        return result;
    }
    // Read through a device, the reader decodes the document a piece at a time: a document of
    // tens of megabytes never exists a second time whole as UTF-16 text besides its tree.
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    // Element being filled at each depth; texts are gathered per element and trimmed on close.
    std::vector<XmlElement> stack;
    std::vector<QString> texts;
    // Elements in the tree or being filled; and how many there were when the element being read
    // for the hand-off began.
    qsizetype held = 0;
    qsizetype heldBeforeHandOff = 0;
    const bool handsOff = handOff.depth > 0 && handOff.take;
    std::optional<XmlElement> root;

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            result.error = QStringLiteral("documents with a DTD are not accepted");
            return result;
        case QXmlStreamReader::EntityReference:
            result.error = QStringLiteral("entity references are not accepted");
            return result;
        case QXmlStreamReader::StartElement:
            if (root || static_cast<int>(stack.size()) >= limits.maxDepth || held >= limits.maxElements) {
                result.error = root ? QStringLiteral("content after the root element")
                                    : QStringLiteral("document is nested too deeply or has too many elements");
                return result;
            }
            if (handsOff && static_cast<int>(stack.size()) + 1 == handOff.depth) {
                heldBeforeHandOff = held;
            }
            ++held;
            // The name as written, prefix included: protocol names are compared as exact text, so
            // <p:ReconnectId> is not a ReconnectId element.
            stack.push_back(XmlElement{reader.qualifiedName().toString(), std::nullopt, {}});
            texts.emplace_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty()) {
                texts.back() += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement: {
            const bool handedOff = handsOff && static_cast<int>(stack.size()) == handOff.depth;
            XmlElement done = std::move(stack.back());
            done.value = trimmedValue(std::move(texts.back()));
            stack.pop_back();
            texts.pop_back();
            if (handedOff) {
                handOff.take(std::move(done), stack);
                held = heldBeforeHandOff;
            } else if (stack.empty()) {
                root = std::move(done);
            } else {
                stack.back().children.push_back(std::move(done));
            }
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        result.error = reader.errorString();
        return result;
    }
    if (!root) {
        result.error = QStringLiteral("document has no root element");
        return result;
    }
    result.root = std::move(root);
    return result;
}

qint64 xmlInteger(const std::optional<QString>& value)
{
    if (!value || value->isEmpty()) {
        return 0;
    }
    const QString& v = *value;
    // Only an optional sign and decimal digits: no blanks, no fractions, no exponent.
    qsizetype i = (v[0] == QLatin1Char('+') || v[0] == QLatin1Char('-')) ? 1 : 0;
    if (i == v.size()) {
        return 0;
    }
    for (qsizetype k = i; k < v.size(); ++k) {
        if (v[k] < QLatin1Char('0') || v[k] > QLatin1Char('9')) {
            return 0;
        }
    }
    // Parsed with its minus sign, so that the whole signed range reads (-9223372036854775808 too).
    bool ok = false;
    const qint64 n = QStringView(v).sliced(v[0] == QLatin1Char('+') ? 1 : 0).toLongLong(&ok);
    return ok ? n : 0;
}

bool xmlBool(const std::optional<QString>& value)
{
    if (!value) {
        return false;
    }
    return value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || xmlInteger(value) == 1;
}

XmlWriter::XmlWriter(const QString& rootName) : XmlWriter(rootName, RootStyle{}) {}

XmlWriter::XmlWriter(const QString& rootName, RootStyle style) : m_root(rootName)
{
    const QChar q = style.singleQuotes ? QLatin1Char('\'') : QLatin1Char('"');
    m_start = QStringLiteral("<?xml version=") + q + QStringLiteral("1.0") + q + QStringLiteral("?><") + rootName
        + (style.twoBlanksBeforeNamespaces ? QStringLiteral("  ") : QStringLiteral(" ")) + QStringLiteral("xmlns:xsd=") + q
        + QStringLiteral("http://www.w3.org/2001/XMLSchema") + q + QStringLiteral(" xmlns:xsi=") + q
        + QStringLiteral("http://www.w3.org/2001/XMLSchema-instance") + q;
}

XmlWriter& XmlWriter::element(const QString& name, const QString& value)
{
    m_body += QLatin1Char('<') + name + QLatin1Char('>') + escape(value) + QStringLiteral("</") + name + QLatin1Char('>');
    return *this;
}

XmlWriter& XmlWriter::element(const QString& name, qint64 value)
{
    return element(name, QString::number(value));
}

XmlWriter& XmlWriter::element(const QString& name, bool value)
{
    return element(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

XmlWriter& XmlWriter::emptyElement(const QString& name)
{
    m_body += QLatin1Char('<') + name + QStringLiteral(" />");
    return *this;
}

XmlWriter& XmlWriter::startElement(const QString& name)
{
    m_body += QLatin1Char('<') + name + QLatin1Char('>');
    m_open.push_back(name);
    return *this;
}

XmlWriter& XmlWriter::endElement()
{
    if (!m_open.empty()) {
        m_body += QStringLiteral("</") + m_open.back() + QLatin1Char('>');
        m_open.pop_back();
    }
    return *this;
}

QString XmlWriter::toString() const
{
    QString out = m_start;
    QString body = m_body;
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        body += QStringLiteral("</") + *it + QLatin1Char('>');
    }
    if (body.isEmpty()) {
        return out + QStringLiteral(" />");
    }
    return out + QLatin1Char('>') + body + QStringLiteral("</") + m_root + QLatin1Char('>');
}

QString XmlWriter::escape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace platform
