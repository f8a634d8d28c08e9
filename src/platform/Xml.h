#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

// One element of a parsed document: its name, its trimmed text (none when empty) and its children.
struct XmlElement {
    QString name;
    std::optional<QString> value;
    std::vector<XmlElement> children;

    // The first child with this exact name, or null.
    const XmlElement* child(const QString& childName) const;
    // The value, or the empty text when there is none.
    QString text() const { return value.value_or(QString()); }
};

// Bounds that keep a hostile document from costing more than a payload should.
struct XmlLimits {
    qsizetype maxBytes = 16 * 1024 * 1024;
    int maxDepth = 64;
    qsizetype maxElements = 200000;
    // Attributes of one start tag: the reader compares each with every other one of its tag.
    int maxAttributes = 256;
    // Namespace declarations of the whole document: the reader looks a prefix up through every
    // declaration in scope, for each element and attribute.
    int maxNamespaceDeclarations = 64;
};

struct XmlParseResult {
    std::optional<XmlElement> root;  // empty on error
    QString error;
    bool ok() const { return root.has_value(); }
};

// A long list read a piece at a time: each element at `depth` (the root is at depth 1) goes to
// `take` as soon as it is complete, with the elements that hold it as filled so far (the root
// first), and is not kept in the tree. The elements of the limits are then those held at once, so
// a list of any length costs what one entry and the rest of the tree cost.
struct XmlHandOff {
    int depth = 0;
    std::function<void(XmlElement element, const std::vector<XmlElement>& holders)> take;
};

// Parses a whole document into an element tree. Documents with a DTD (and so any entity
// declaration) are refused, as are malformed documents, documents that are not UTF-8 (see
// xmlEncodingProblem), documents with a NUL byte (forbidden in XML) and documents over the limits.
XmlParseResult parseXml(const QByteArray& bytes, const XmlLimits& limits = {});
XmlParseResult parseXml(const QByteArray& bytes, const XmlLimits& limits, const XmlHandOff& handOff);

// Why the reader would not read these bytes as they stand: they are not valid UTF-8, or the XML
// declaration names another encoding (the reader would decode the document so, and markup that no
// check of the bytes sees would reach it). Empty for UTF-8 (with or without a byte order mark) and
// for a declared UTF-8 or US-ASCII, its subset, in any letter case; no declaration means UTF-8.
QString xmlEncodingProblem(const QByteArray& bytes);

// The protocol's value rules: a boolean is true for "true" in any letter case or the integer 1;
// an integer is a decimal number with optional sign, 0 when absent, empty, malformed or out of range.
bool xmlBool(const std::optional<QString>& value);
qint64 xmlInteger(const std::optional<QString>& value);

// Builds the client's XML payloads: declaration, root with the two schema namespaces, children
// without any white space between them. Every value is escaped here, once.
class XmlWriter {
public:
    struct RootStyle {
        bool twoBlanksBeforeNamespaces = false;
        bool singleQuotes = false;
    };

    explicit XmlWriter(const QString& rootName);
    XmlWriter(const QString& rootName, RootStyle style);

    XmlWriter& element(const QString& name, const QString& value);
    XmlWriter& element(const QString& name, const char* value) { return element(name, QString::fromUtf8(value)); }
    XmlWriter& element(const QString& name, qint64 value);
    XmlWriter& element(const QString& name, int value) { return element(name, static_cast<qint64>(value)); }
    XmlWriter& element(const QString& name, bool value);
    // "<name />"
    XmlWriter& emptyElement(const QString& name);
    // Nested elements.
    XmlWriter& startElement(const QString& name);
    XmlWriter& endElement();

    // The finished text; a root without children closes itself (" />").
    QString toString() const;
    QByteArray toUtf8() const { return toString().toUtf8(); }

    static QString escape(const QString& value);

private:
    QString m_root;
    QString m_start;  // root start tag without its closing ">"
    QString m_body;
    std::vector<QString> m_open;
};

}  // namespace platform
