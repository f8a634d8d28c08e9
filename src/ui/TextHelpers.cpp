/*
 * Counts and cuts text by user-perceived characters with QTextBoundaryFinder in grapheme mode, and
 * prepares text for button titles and tool tips so that Qt shows it literally. Each function
 * stands alone and keeps no state.
 */
#include "ui/TextHelpers.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace TextHelpers {

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0, and each step to a later boundary closes one cluster. The
    // -1 returned past the end stops the loop, so empty text counts 0.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString cutToGraphemes(const QString& text, int maxGraphemes)
{
    if (maxGraphemes <= 0) {
        return QString();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < maxGraphemes) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        position = next;
        ++count;
    }
    return text.left(position);
}

QString cutToLength(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength) {
        return text;
    }
    if (maxLength <= 0) {
        return QString();
    }
    // Whether a position is a boundary depends on what comes before it and on the code point at
    // it: the finder needs no more of a long text.
    const QString head = text.left(maxLength + 2);
    // Because text is longer than maxLength, head holds at least maxLength + 1 units, so
    // head[maxLength] below exists.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(maxLength);
    // A cut that falls inside a cluster steps back to that cluster's start. toPreviousBoundary
    // gives 0 when the first cluster alone is longer than maxLength.
    qsizetype cut = finder.isAtBoundary() ? maxLength : finder.toPreviousBoundary();
    if (cut <= 0) {
        // In that case the cut is made between code points. It moves one unit earlier only when it
        // would split a surrogate pair: with maxLength 5, a high surrogate at 4 and a low one at 5
        // give 4.
        cut = head[maxLength - 1].isHighSurrogate() && head[maxLength].isLowSurrogate() ? maxLength - 1 : maxLength;
    }
    return text.left(cut);
}

QString doubleAmpersands(const QString& text)
{
    QString out = text;
    // For example, "A&B" becomes "A&&B".
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString plainToolTip(const QString& text)
{
    // Text that looks like markup is escaped into HTML so that it shows as typed, with
    // Qt::WhiteSpaceNoWrap keeping each line unwrapped. Other text already shows as plain and is
    // returned unchanged.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

}  // namespace TextHelpers
