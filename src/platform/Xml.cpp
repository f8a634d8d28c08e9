#include "platform/Xml.h"

#include <QBuffer>
#include <QXmlStreamReader>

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

// Whether the attribute whose '=' stands at `equals` (in a start tag from `tag` on) declares a
// namespace: its name is xmlns or starts with xmlns:.
bool declaresNamespace(const char* tag, const char* equals)
{
    const char* nameEnd = equals;
    while (nameEnd > tag && isBlank(nameEnd[-1])) {
        --nameEnd;
    }
    const char* name = nameEnd;
    while (name > tag && !isBlank(name[-1])) {
        --name;
    }
    const std::string_view text(name, std::size_t(nameEnd - name));
    return text == "xmlns" || text.starts_with("xmlns:");
}

// Whether no start tag holds more than limits.maxAttributes attributes and the document no more
// than limits.maxNamespaceDeclarations namespace declarations, in one pass over the bytes before
// the reader sees them: it compares every attribute of a tag with every other, and looks each
// prefix up through every declaration in scope, so a hostile tag or a nest of declarations would
// hold it for many minutes. Markup is ASCII (the document has no NUL byte, so it is not UTF-16 or
// UTF-32); outside quotes, each '=' of a start tag is an attribute's. Comments, CDATA sections and
// processing instructions are passed over whole; what the reader would refuse before a tag's end
// (a stray quote) may be counted wrongly, which costs nothing.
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
            const char* const tag = p;
            int attributes = 0;
            char quote = 0;
            for (; p < end && (quote || *p != '>'); ++p) {
                if (quote) {
                    quote = *p == quote ? 0 : quote;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=') {
                    if (++attributes > limits.maxAttributes
                        || (declaresNamespace(tag, p) && ++namespaces > limits.maxNamespaceDeclarations)) {
                        return false;
                    }
                }
            }
        }
        // End tags and declarations (a DTD is refused by the reader) hold no attributes.
    }
    return true;
}

}  // namespace

XmlParseResult parseXml(const QByteArray& bytes, const XmlLimits& limits)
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
    qsizetype elementCount = 0;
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
            if (root || static_cast<int>(stack.size()) >= limits.maxDepth || ++elementCount > limits.maxElements) {
                result.error = root ? QStringLiteral("content after the root element")
                                    : QStringLiteral("document is nested too deeply or has too many elements");
                return result;
            }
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
            XmlElement done = std::move(stack.back());
            done.value = trimmedValue(std::move(texts.back()));
            stack.pop_back();
            texts.pop_back();
            if (stack.empty()) {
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
