/*
 * Reads and writes the INI text behind a QSettings format. read() walks the lines, keeps the
 * current section as a key prefix, unescapes keys, and turns each value's text into items and then
 * into a QVariant. write() groups the map's keys by their first segment and escapes every name and
 * value so that read() gives them back. A value holding an unread kind stays as an UnreadValue
 * with its raw text, which write() puts back unchanged.
 */
#include "platform/SettingsFile.h"

#include "platform/HexDigit.h"

#include <QStringList>
#include <QVariantList>

namespace platform::settingsfile {

namespace {

constexpr char16_t kListSeparator = u',';

// Characters that escapedKey writes as they are; every other character is percent-escaped.
bool isKeyCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.';
}

// "%XX" and "%UXXXX" are characters; a backslash is the group separator.
QString unescapedKey(QStringView text)
{
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Turns a backslash back into a group separator, the reverse of escapedKey.
        if (c == u'\\') {
            key += u'/';
            continue;
        }
        if (c == u'%') {
            // "%U" followed by four hex digits is one wide character, otherwise two digits follow:
            // "a%20b" gives "a b".
            const bool wide = i + 1 < text.size() && text[i + 1] == u'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            // With too few digits left or a non-hex digit, the '%' is kept as a plain character:
            // "%G1" stays "%G1".
            if (from + digits <= text.size()) {
                int value = 0;
                bool ok = true;
                for (qsizetype d = 0; d < digits && ok; ++d) {
                    const int digit = hexDigitValue(text[from + d]);
                    ok = digit >= 0;
                    value = value * 16 + digit;
                }
                if (ok) {
                    key += QChar(char16_t(value));
                    // Points at the last digit, so the loop's increment moves past the escape.
                    i = from + digits - 1;
                    continue;
                }
            }
        }
        key += c;
    }
    return key;
}

QString escapedKey(const QString& key)
{
    QString text;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'/') {
            text += u'\\';
        } else if (isKeyCharacter(u)) {
            text += c;
        } else if (u <= 0xFF) {
            // Examples: a space gives "%20", 0xE9 gives "%E9", and 0x100 gives "%U0100".
            text += QStringLiteral("%%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            text += QStringLiteral("%U%1").arg(int(u), 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    return text;
}

// One value's items: commas outside quotes separate them, a semicolon outside quotes starts a
// comment, unquoted spaces around an item are not part of it, backslash escapes as in C.
struct Items {
    QStringList items;
    // Set by any unquoted comma, even a trailing one: "a," gives the list "a" and "".
    bool isList = false;
};

Items unescapedItems(QStringView text)
{
    Items result;
    QString item;
    qsizetype kept = 0;  // length of the item without its trailing unquoted spaces
    bool quoted = false;
    // Example: `  a b , "c " ;x` gives "a b" and "c ", because unquoted spaces at the ends are
    // dropped and the rest after ';' is a comment.
    auto finishItem = [&] {
        item.truncate(kept);
        result.items.append(item);
        item.clear();
        kept = 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quoted && c == kListSeparator) {
            result.isList = true;
            finishItem();
            continue;
        }
        if (!quoted && c == u';') {
            break;
        }
        if (c == u'"') {
            quoted = !quoted;
            // Spaces inside quotes count as kept, so trailing spaces survive when they are quoted.
            kept = item.size();
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t')) {
            // Leading unquoted spaces are skipped; inner ones are kept, but only as far as kept
            // allows.
            if (!item.isEmpty()) {
                item += c;
            }
            continue;
        }
        // A lone backslash at the end of the text is taken literally.
        if (c != u'\\' || i + 1 == text.size()) {
            item += c;
            kept = item.size();
            continue;
        }
        const QChar e = text[++i];
        switch (e.unicode()) {
        case u'a': item += u'\a'; break;
        case u'b': item += u'\b'; break;
        case u'f': item += u'\f'; break;
        case u'n': item += u'\n'; break;
        case u'r': item += u'\r'; break;
        case u't': item += u'\t'; break;
        case u'v': item += u'\v'; break;
        case u'x': {
            char16_t value = 0;
            // Takes every hex digit that follows: "\x41" gives 'A'.
            while (i + 1 < text.size() && hexDigitValue(text[i + 1]) >= 0) {
                value = char16_t(value * 16 + hexDigitValue(text[++i]));
            }
            item += QChar(value);
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                char16_t value = char16_t(e.unicode() - u'0');
                // Takes every octal digit that follows: "\101" gives 'A'.
                while (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'7') {
                    value = char16_t(value * 8 + (text[++i].unicode() - u'0'));
                }
                item += QChar(value);
            } else {
                item += e;  // \" \' \? \\ and anything unknown stand for themselves
            }
        }
        // Escaped characters count as kept, so "\x20" at the end of an item stays in it.
        kept = item.size();
    }
    finishItem();
    return result;
}

bool isUnreadKind(const QString& item)
{
    static const QString kinds[] = {QStringLiteral("@Variant("), QStringLiteral("@DateTime("),
                                    QStringLiteral("@Rect("), QStringLiteral("@Size("),
                                    QStringLiteral("@Point(")};
    if (!item.endsWith(u')')) {
        return false;
    }
    for (const QString& kind : kinds) {
        if (item.startsWith(kind)) {
            return true;
        }
    }
    return false;
}

// One item's value, or nothing when it is of a kind left unread.
std::optional<QVariant> itemValue(const QString& item)
{
    // Plain text; "@@x" reads as "@x", which undoes itemText's doubling of a leading '@'.
    if (!item.startsWith(u'@')) {
        return QVariant(item);
    }
    if (item.startsWith(QLatin1String("@@"))) {
        return QVariant(item.mid(1));
    }
    if (item.startsWith(QLatin1String("@ByteArray(")) && item.endsWith(u')')) {
        // 11 is the length of "@ByteArray(" and the 12 also drops the closing ')'; each character
        // becomes one byte.
        return QVariant(QStringView(item).sliced(11, item.size() - 12).toLatin1());
    }
    if (item.startsWith(QLatin1String("@String(")) && item.endsWith(u')')) {
        // 8 is the length of "@String(".
        return QVariant(item.sliced(8, item.size() - 9));
    }
    if (item == QLatin1String("@Invalid()")) {
        return QVariant();
    }
    if (isUnreadKind(item)) {
        return std::nullopt;
    }
    // Other text that starts with '@' is kept as the text it is.
    return QVariant(item);
}

QVariant value(QStringView text)
{
    const Items parsed = unescapedItems(text);
    if (!parsed.isList) {
        // items always holds at least one entry, because unescapedItems always finishes a last
        // item.
        if (std::optional<QVariant> one = itemValue(parsed.items.front())) {
            return *one;
        }
        return QVariant::fromValue(UnreadValue{text.toString()});
    }
    QVariantList values;
    bool allText = true;
    for (const QString& item : parsed.items) {
        std::optional<QVariant> one = itemValue(item);
        if (!one) {
            // One unread item keeps the whole value as its raw text, so writing the file back
            // reproduces the line.
            return QVariant::fromValue(UnreadValue{text.toString()});
        }
        allText = allText && one->typeId() == QMetaType::QString;
        values.append(*one);
    }
    // "a, b" gives a QStringList; "a, @Invalid()" gives a QVariantList holding an invalid
    // QVariant.
    return allText ? QVariant(QVariant(values).toStringList()) : QVariant(values);
}

bool isLineSpace(QChar c)
{
    // Including '\r' lets CRLF files read like LF files.
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isLineSpace(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isLineSpace(text.back())) {
        text.chop(1);
    }
    return text;
}

QString itemText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        // One character per byte, matching toLatin1 in itemValue.
        return QLatin1String("@ByteArray(") + QString::fromLatin1(v.toByteArray()) + u')';
    case QMetaType::QString: {
        const QString text = v.toString();
        if (text.contains(QChar(0))) {
            return QLatin1String("@String(") + text + u')';
        }
        // Doubles a leading '@': "@home" is written as "@@home" and reads back as "@home".
        return text.startsWith(u'@') ? QLatin1Char('@') + text : text;
    }
    case QMetaType::Double:
        // The shortest digits that read back as the same double.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString();
    }
}

// Writes an item so that the reader above gives it back unchanged.
QString escapedItem(const QString& item)
{
    // Raw bytes keep to one character per byte; other text is written as it is (UTF-8 file).
    const bool bytes = item.startsWith(QLatin1String("@ByteArray("));
    QString text;
    bool needsQuotes = false;
    // After "\0" or "\xNN", a following hex digit would be taken into that escape by the reader,
    // so it is written as "\x" too; for example NUL then '1' gives "\0\x31". This flag stays set
    // through consecutive hex digits.
    bool escapeNextIfHexDigit = false;
    for (const QChar c : item) {
        const char16_t u = c.unicode();
        // Unquoted, ';' would start a comment and ',' would split the item in the reader.
        if (u == u';' || u == kListSeparator || u == u'=') {
            needsQuotes = true;
        }
        if (escapeNextIfHexDigit && hexDigitValue(c) >= 0) {
            text += QStringLiteral("\\x%1").arg(int(u), 0, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (u) {
        case u'\0': text += QLatin1String("\\0"); escapeNextIfHexDigit = true; break;
        case u'\a': text += QLatin1String("\\a"); break;
        case u'\b': text += QLatin1String("\\b"); break;
        case u'\f': text += QLatin1String("\\f"); break;
        case u'\n': text += QLatin1String("\\n"); break;
        case u'\r': text += QLatin1String("\\r"); break;
        case u'\t': text += QLatin1String("\\t"); break;
        case u'\v': text += QLatin1String("\\v"); break;
        case u'"': text += QLatin1String("\\\""); break;
        case u'\\': text += QLatin1String("\\\\"); break;
        default:
            // Example: the byte 0xE9 inside a @ByteArray becomes "\xe9".
            if (u <= 0x1F || u == 0x7F || (bytes && u > 0x7F)) {
                text += QStringLiteral("\\x%1").arg(int(u), 0, 16);
                escapeNextIfHexDigit = true;
            } else {
                text += c;
            }
        }
    }
    // The reader drops unquoted spaces at either end of an item. Tabs are already escaped as "\t",
    // so only spaces need the quotes.
    if (needsQuotes || (!text.isEmpty() && (text.front() == u' ' || text.back() == u' '))) {
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QString valueText(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<UnreadValue>()) {
        // Written back exactly as it was read.
        return v.value<UnreadValue>().text;
    }
    if (!v.isValid()) {
        return QStringLiteral("@Invalid()");
    }
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        const QVariantList items = v.toList();
        if (items.isEmpty()) {
            // Written as "@Invalid()", which reads back as an invalid QVariant.
            return QStringLiteral("@Invalid()");
        }
        QStringList texts;
        for (const QVariant& item : items) {
            texts.append(escapedItem(itemText(item)));
        }
        // The reader drops the space after each comma.
        return texts.join(QLatin1String(", "));
    }
    return escapedItem(itemText(v));
}

}  // namespace

QSettings::Format format()
{
    // Registered once; every later call returns the same format, for files named ".conf".
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("conf"), read, write);
    return registered;
}

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    QString text = QString::fromUtf8(device.readAll());
    // Drops a UTF-8 byte order mark.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = trimmed(line);
        // Lines starting with ';' or '#' are comments.
        if (line.isEmpty() || line.front() == u';' || line.front() == u'#') {
            continue;
        }
        if (line.front() == u'[') {
            const qsizetype end = line.indexOf(u']');
            // A missing ']' takes the rest of the line: both "[net]" and "[net" give "net".
            const QString name = unescapedKey(line.sliced(1, (end < 0 ? line.size() : end) - 1));
            // "[General]" in any case means keys without a group, and "[%General]" means the group
            // named General, matching write().
            if (name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (name == QLatin1String("%General")) {
                section = QStringLiteral("General/");
            } else {
                section = name.isEmpty() ? QString() : name + u'/';
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without '=' and lines starting with '='.
        if (equals <= 0) {
            continue;
        }
        const QString key = unescapedKey(trimmed(line.first(equals)));
        if (key.isEmpty()) {
            continue;
        }
        // A key given twice keeps its last value, because insert replaces the earlier entry.
        map.insert(section + key, value(trimmed(line.sliced(equals + 1))));
    }
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Keys without a group go under [General], first; the others under their first group.
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().first(slash);
        const QString name = slash < 0 ? it.key() : it.key().sliced(slash + 1);
        sections[section].append({name, it.value()});
    }
    QString text;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!text.isEmpty()) {
            text += u'\n';
        }
        const QString& section = it.key();
        text += u'[';
        if (section.isEmpty()) {
            text += QLatin1String("General");
        } else if (section == QLatin1String("General")) {
            text += QLatin1String("%General");
        } else {
            text += escapedKey(section);
        }
        text += QLatin1String("]\n");
        for (const auto& [name, v] : it.value()) {
            text += escapedKey(name) + u'=' + valueText(v) + u'\n';
        }
    }
    // False only when the device reports a failed write.
    return device.write(text.toUtf8()) >= 0;
}

}  // namespace platform::settingsfile
