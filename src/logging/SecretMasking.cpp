#include "logging/SecretMasking.h"

#include "logging/Message.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace secretmasking {

namespace {

// Where the markup that starts at `lt` (a '<') ends, one past its last character; the text's end
// when it is not closed. Comments, CDATA sections and processing instructions are skipped whole,
// so that a tag written inside one of them counts for nothing.
qsizetype skipSpecial(const QString& xml, qsizetype lt)
{
    const QStringView rest = QStringView(xml).mid(lt);
    auto to = [&](QLatin1StringView terminator, qsizetype from) {
        const qsizetype end = xml.indexOf(terminator, from);
        return end < 0 ? xml.size() : end + terminator.size();
    };
    if (rest.startsWith(QLatin1String("<!--"))) {
        return to(QLatin1String("-->"), lt + 4);
    }
    if (rest.startsWith(QLatin1String("<![CDATA["))) {
        return to(QLatin1String("]]>"), lt + 9);
    }
    if (rest.startsWith(QLatin1String("<?"))) {
        return to(QLatin1String("?>"), lt + 2);
    }
    if (rest.startsWith(QLatin1String("<!"))) {
        return to(QLatin1String(">"), lt + 2);
    }
    return -1;
}

// The end of the name that starts at `from`: the next blank, '>' or '/'.
qsizetype nameEnd(const QString& xml, qsizetype from)
{
    qsizetype i = from;
    while (i < xml.size() && !xml.at(i).isSpace() && xml.at(i) != QLatin1Char('>') && xml.at(i) != QLatin1Char('/')) {
        ++i;
    }
    return i;
}

// The '>' that ends a tag whose name ends at `from`, ignoring any inside quoted attribute values;
// -1 when the tag is not finished.
qsizetype tagEnd(const QString& xml, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < xml.size(); ++i) {
        const QChar c = xml.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i;
        }
    }
    return -1;
}

// Where the content of an element named `name` that starts at `from` ends: the start of the end tag
// that closes it (elements of the same name nested inside open and close in between), or the text's
// end when there is none.
qsizetype contentEnd(const QString& xml, const QString& name, qsizetype from)
{
    int depth = 1;
    qsizetype i = from;
    while (true) {
        const qsizetype lt = xml.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            return xml.size();
        }
        if (const qsizetype skipped = skipSpecial(xml, lt); skipped >= 0) {
            i = skipped;
            continue;
        }
        const bool closing = lt + 1 < xml.size() && xml.at(lt + 1) == QLatin1Char('/');
        const qsizetype nameStart = lt + (closing ? 2 : 1);
        const qsizetype end = nameEnd(xml, nameStart);
        const bool same = QStringView(xml).mid(nameStart, end - nameStart) == name;
        const qsizetype close = tagEnd(xml, end);
        if (same && closing && --depth == 0) {
            return lt;
        }
        if (same && !closing && close >= 0 && xml.at(close - 1) != QLatin1Char('/')) {
            ++depth;
        }
        if (close < 0) {
            return xml.size();
        }
        i = close + 1;
    }
}

// The mask of a secret, or the text itself when it is a mask already: lines masked on their way
// to the logger pass its masking step unchanged.
QString maskedOnce(const QString& secret)
{
    static const QRegularExpression mask(QStringLiteral("^<masked, [0-9]+ characters>$"));
    return secret.startsWith(QLatin1String("<masked, ")) && mask.match(secret).hasMatch() ? secret
                                                                                            : Message::maskSecret(secret);
}

}  // namespace

QString maskXmlElementTexts(const QString& xml, const QStringList& elementNames)
{
    QString out;
    qsizetype copied = 0;  // xml[0, copied) is in out already
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = xml.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            break;
        }
        if (const qsizetype skipped = skipSpecial(xml, lt); skipped >= 0) {
            i = skipped;
            continue;
        }
        if (lt + 1 < xml.size() && xml.at(lt + 1) == QLatin1Char('/')) {
            i = lt + 2;
            continue;
        }
        const qsizetype afterName = nameEnd(xml, lt + 1);
        const QString name = xml.mid(lt + 1, afterName - lt - 1);
        if (!elementNames.contains(name)) {
            i = std::max(afterName, lt + 1);
            continue;
        }
        if (afterName >= xml.size()) {
            break;
        }
        const qsizetype close = tagEnd(xml, afterName);
        if (close < 0) {
            // Unfinished start tag: whatever follows may be the secret.
            out += QStringView(xml).mid(copied, afterName - copied);
            out += Message::maskSecret(QStringView(xml).mid(afterName).trimmed().toString());
            copied = xml.size();
            break;
        }
        if (xml.at(close - 1) == QLatin1Char('/')) {
            i = close + 1;  // empty element: nothing to hide
            continue;
        }
        const qsizetype contentStart = close + 1;
        const qsizetype end = contentEnd(xml, name, contentStart);
        out += QStringView(xml).mid(copied, contentStart - copied);
        out += maskedOnce(QStringView(xml).mid(contentStart, end - contentStart).trimmed().toString());
        copied = end;
        i = end;
    }
    if (copied == 0) {
        return xml;
    }
    out += QStringView(xml).mid(copied);
    return out;
}

const QStringList& secretElementNames()
{
    static const QStringList names{
        QStringLiteral("ReconnectId"),    QStringLiteral("accessToken"), QStringLiteral("AccessToken"),
        QStringLiteral("AuthToken"),      QStringLiteral("Token"),       QStringLiteral("ModeratorToken"),
        QStringLiteral("tokenModerator"), QStringLiteral("Pin"),         QStringLiteral("hash"),
    };
    return names;
}

namespace {

// Masks group 2 of every match.
QString maskMatches(const QString& text, const QRegularExpression& pattern)
{
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart(2) - last);
        out += Message::maskSecret(match.captured(2));
        last = match.capturedEnd(2);
    }
    if (last == 0) {
        return text;
    }
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

QString maskIcePasswords(const QString& text)
{
    if (!text.contains(QLatin1String("ice-pwd"), Qt::CaseInsensitive)) {
        return text;
    }
    static const QRegularExpression icePassword(QStringLiteral("(a=ice-pwd:)([^\\s<&\"']*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    return maskMatches(text, icePassword);
}

namespace {

// Keys whose value is a secret in a meeting link's query: the moderator token (under each name it
// goes by), the PIN and the hub's certificate hash (with the PIN it gives the hub's login token).
bool secretQueryKey(QStringView rawKey, LinkSecrets which)
{
    static const char* const tokens[] = {"token", "moderatortoken", "tokenmoderator"};
    const QString key = QUrl::fromPercentEncoding(rawKey.toUtf8()).trimmed().toLower();
    if (std::any_of(std::begin(tokens), std::end(tokens), [&](const char* name) { return key == QLatin1String(name); })) {
        return true;
    }
    return which == LinkSecrets::All && (key == QLatin1String("pin") || key == QLatin1String("hubcert"));
}

bool pairSeparator(QChar c)
{
    return c == u'?' || c == u'&' || c == u';';
}

// Where a link, and so its query, ends.
bool linkEnd(QChar c)
{
    return c.isSpace() || c == u'#' || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

}  // namespace

QString maskLinkQuerySecrets(const QString& text, LinkSecrets which)
{
    if (!text.contains(QLatin1Char('='))) {
        return text;
    }
    QString out;
    qsizetype copied = 0;
    const qsizetype size = text.size();
    // A pair starts at the text's start or after a separator; its key runs to "=" and may not
    // hold a path, a separator or a link's end.
    for (qsizetype start = 0; start < size; ++start) {
        if (start > 0 && !pairSeparator(text[start - 1])) {
            continue;
        }
        qsizetype eq = start;
        while (eq < size && text[eq] != u'=' && text[eq] != u'/' && !pairSeparator(text[eq]) && !linkEnd(text[eq])) {
            ++eq;
        }
        if (eq >= size || text[eq] != u'=' || eq == start || !secretQueryKey(QStringView(text).mid(start, eq - start), which)) {
            continue;
        }
        qsizetype end = eq + 1;
        while (end < size && !pairSeparator(text[end]) && !linkEnd(text[end])) {
            ++end;
        }
        if (end == eq + 1) {
            continue;
        }
        const QString value = QUrl::fromPercentEncoding(QStringView(text).mid(eq + 1, end - eq - 1).toUtf8());
        out += QStringView(text).mid(copied, eq + 1 - copied);
        out += Message::maskSecret(value);
        copied = end;
        start = end - 1;
    }
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString maskForLog(const QString& text)
{
    // Every secret form has markup ("<") or a pair ("=", the ICE password's "a=" included): most
    // log lines have neither and pass untouched.
    const bool markup = text.contains(QLatin1Char('<'));
    const bool pairs = text.contains(QLatin1Char('='));
    if (!markup && !pairs) {
        return text;
    }
    QString out = text;
    const QStringList& names = secretElementNames();
    if (markup && std::any_of(names.begin(), names.end(), [&](const QString& name) { return out.contains(name); })) {
        out = maskXmlElementTexts(out, names);
    }
    if (pairs) {
        out = maskIcePasswords(out);
    }
    if (markup && out.contains(QLatin1String("CertificateHash"))) {
        // Lookup replies carry the hub's certificate hash as a key and value pair.
        static const QRegularExpression hashPair(
            QStringLiteral("(<Key>\\s*CertificateHash\\s*</Key>\\s*<Value>)([^<]*)"));
        out = maskMatches(out, hashPair);
    }
    return pairs ? maskLinkQuerySecrets(out, LinkSecrets::All) : out;
}

QString maskedStreamDetail(const QString& text)
{
    if (!Message::getDEBUG_ENABLED() || !Message::getSTREAM_EVENTS_EXTRA_DETAIL()) {
        return QString();
    }
    return maskForLog(text);
}

}  // namespace secretmasking
