#pragma once

#include "logging/DebugMessagingConsumer.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;

// The debug console's content: the logger's lines while the view is on screen, and a button
// that clears them. It takes lines from the logger only while shown; hiding it drops the
// registration and the text, so each showing starts empty.
//
// Bounded as a terminal is: the last kScrollbackLines lines are kept, a line longer than
// kMaxLineCharacters is shown cut where a character ends (with the count of what was left out),
// and lines reach the view in one batch per turn of the event loop, so a flood of hub frames with
// debugging on neither grows the client nor holds up its window.
class DebugViewController : public QWidget, public DebugMessagingConsumer {
    Q_OBJECT
public:
    static constexpr int kScrollbackLines = 10000;
    static constexpr qsizetype kMaxLineCharacters = 4096;

    explicit DebugViewController(QWidget* parent = nullptr);
    ~DebugViewController() override;

    // Queues the line for the main thread, where the lines waiting are appended together and
    // scrolled into view. Callable on any thread while the view exists.
    void debug(const QString& line) override;
    void ClearLogClicked();

    bool isRegistered() const { return m_registered; }

    QPlainTextEdit* DebugTxt = nullptr;  // read-only text of the lines
    QPushButton* ClearLogBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Sink;

    void registerWithLogger();
    void unregisterFromLogger();
    void appendWaitingLines(quint64 epoch);

    std::shared_ptr<Sink> m_sink;  // what the logger holds
    bool m_registered = false;     // main thread only
};
