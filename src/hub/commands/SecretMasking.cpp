/*
 * Masks the contents of named XML elements for logging. maskXmlElementTexts applies maskOneName
 * once per name, and each pass reads the previous pass's output. maskedStreamDetail skips all of
 * this unless both debug logging and extra stream detail are switched on.
 */
#include "hub/commands/SecretMasking.h"

#include "logging/Message.h"

namespace secretmasking {

namespace {

// Scans left to right for each start tag of name and copies the text between masked parts into
// out. Example: with name Token on "<Token>abc</Token>", it copies "<Token>", appends
// maskSecret("abc") and sets copied to 10. The first search from 17 finds nothing, so it then
// appends "</Token>".
QString maskOneName(const QString& xml, const QString& name)
{
    const QString open = QLatin1Char('<') + name;
    const QString close = QStringLiteral("</") + name;
    QString out;
    qsizetype copied = 0;  // xml[0, copied) is in out already
    qsizetype from = 0;
    while (true) {
        const qsizetype start = xml.indexOf(open, from);
        if (start < 0) {
            break;
        }
        const qsizetype afterName = start + open.size();
        if (afterName >= xml.size()) {
            break;
        }
        const QChar next = xml.at(afterName);
        if (next != QLatin1Char('>') && next != QLatin1Char('/') && !next.isSpace()) {
            from = afterName;  // a longer name that merely begins with this one
            continue;
        }
        const qsizetype tagEnd = xml.indexOf(QLatin1Char('>'), afterName);
        if (tagEnd < 0) {
            // Unfinished start tag: whatever follows may be the secret.
            out += QStringView(xml).mid(copied, afterName - copied);
            out += Message::maskSecret(QStringView(xml).mid(afterName).trimmed().toString());
            copied = xml.size();
            break;
        }
        // tagEnd is at least afterName, so tagEnd - 1 still lies inside the text; a self-closing
        // tag has no content to mask.
        if (xml.at(tagEnd - 1) == QLatin1Char('/')) {
            from = tagEnd + 1;  // empty element: nothing to hide
            continue;
        }
        const qsizetype contentStart = tagEnd + 1;
        const qsizetype end = xml.indexOf(close, contentStart);
        const qsizetype contentEnd = end < 0 ? xml.size() : end;
        out += QStringView(xml).mid(copied, contentStart - copied);
        out += Message::maskSecret(QStringView(xml).mid(contentStart, contentEnd - contentStart).trimmed().toString());
        copied = contentEnd;
        if (end < 0) {
            break;
        }
        from = end + close.size();
    }
    // No element was masked, so the input is returned unchanged and out is discarded.
    if (copied == 0) {
        return xml;
    }
    out += QStringView(xml).mid(copied);
    return out;
}

}  // namespace

QString maskXmlElementTexts(const QString& xml, const QStringList& elementNames)
{
    QString result = xml;
    for (const QString& name : elementNames) {
        result = maskOneName(result, name);
    }
    return result;
}

QString maskedStreamDetail(const QString& xml, const QStringList& elementNames)
{
    if (!Message::getDEBUG_ENABLED() || !Message::getSTREAM_EVENTS_EXTRA_DETAIL()) {
        return QString();
    }
    return maskXmlElementTexts(xml, elementNames);
}

}  // namespace secretmasking
