/*
 * Keeps the full name and derives the shown text, tool tip and accessible name from it; refit
 * reruns whenever the full text, size, font, style or contents rect changes.
 */
#include "ui/ElidingLabel.h"

#include "ui/TextHelpers.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace {

// More than any label shows: a longer name is measured only this far.
constexpr qsizetype kMeasuredLength = 1024;

}  // namespace

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::setFullText(const QString& text)
{
    m_full = text;
    setAccessibleName(text);
    refit();
}

QString ElidingLabel::oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return line;
}

void ElidingLabel::refit()
{
    const int m = margin();
    // Clamped so a label narrower than its margins elides to nothing instead of a negative width.
    const int width = std::max(0, contentsRect().width() - 2 * m);
    const QString line = oneLine(m_full);
    const QString shown =
        fontMetrics().elidedText(TextHelpers::cutToLength(line, kMeasuredLength), Qt::ElideRight, width);
    if (text() != shown) {
        // QLabel::setText is named explicitly because this class's own setText stores a new full
        // name; only a changed text is set, sparing needless updates.
        QLabel::setText(shown);
    }
    // The tool tip appears only when elision actually cut something.
    const QString tip = shown == line ? QString() : TextHelpers::plainToolTip(m_full);
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange) {
        refit();
    }
}
