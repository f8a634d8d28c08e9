#pragma once

#include "logging/DebugMessagingConsumer.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;

// The debug console's content: the logger's lines while the view is on screen, and a button
// that clears them. It takes lines from the logger only while shown; hiding it drops the
// registration and the text, so each showing starts empty.
class DebugViewController : public QWidget, public DebugMessagingConsumer {
    Q_OBJECT
public:
    explicit DebugViewController(QWidget* parent = nullptr);
    ~DebugViewController() override;

    // Queues the line onto the main thread, where it is appended and scrolled into view.
    // Callable on any thread while the view exists.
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
    void appendLine(const QString& line, quint64 epoch);

    std::shared_ptr<Sink> m_sink;  // what the logger holds
    bool m_registered = false;     // main thread only
};
