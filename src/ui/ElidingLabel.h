#pragma once

#include <QLabel>
#include <QString>

// A one-line label for a name that is shown whole wherever it fits: a name wider than the label is
// elided at the label's width (again whenever the width or the font changes), and its tool tip
// and accessible name carry it whole. Line breaks in the name show as blanks. Main thread only.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The same: whatever is set is the whole name.
    void setText(const QString& text) { setFullText(text); }
    QString fullText() const { return m_full; }
    // Whether the label shows less than the whole name.
    bool isElided() const { return text() != oneLine(m_full); }

    // The name on one line: line breaks, tabs and other control characters become blanks.
    static QString oneLine(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    QString m_full;
};
