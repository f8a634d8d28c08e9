#include "logging/ui/DebugViewController.h"

#include "logging/Message.h"
#include "platform/QueuedRelay.h"
#include "ui/TextHelpers.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <deque>
#include <mutex>


// What the logger holds: it outlives the view and hands lines over only while the view exists.
// Lines wait here and reach the view in batches, one hand-over per turn of the main thread's
// event loop however many lines came meanwhile; no more wait than the scrollback keeps.
class DebugViewController::Sink : public DebugMessagingConsumer {
public:
    explicit Sink(DebugViewController* view) : relay(view) {}

    void debug(const QString& line) override
    {
        std::lock_guard lock(mutex);
        waiting.push_back(line.size() > kMaxLineCharacters ? cutLine(line) : line);
        if (waiting.size() > std::size_t(kScrollbackLines)) {
            waiting.pop_front();  // it would scroll out of the console anyway
        }
        postHandOver();
    }

    // The lines waiting, for the showing `at` (main thread); none when that showing has ended
    // (lines of a newer showing then get a hand-over of their own).
    QStringList take(quint64 at)
    {
        std::lock_guard lock(mutex);
        handOverPosted = false;
        QStringList lines;
        if (at != epoch) {
            if (!waiting.empty()) {
                postHandOver();
            }
            return lines;
        }
        lines.reserve(qsizetype(waiting.size()));
        for (QString& line : waiting) {
            lines.append(std::move(line));
        }
        waiting.clear();
        return lines;
    }

    // A new showing: lines queued for an earlier one are dropped.
    void nextShowing()
    {
        std::lock_guard lock(mutex);
        ++epoch;
        waiting.clear();
    }

    // Under the lock.
    void postHandOver()
    {
        if (!handOverPosted) {
            handOverPosted = true;
            relay.post([at = epoch](DebugViewController& view) { view.appendWaitingLines(at); });
        }
    }

    static QString cutLine(const QString& line)
    {
        const qsizetype keep = TextHelpers::cutToLength(line, kMaxLineCharacters).size();
        return line.left(keep) + QStringLiteral(" … (%1 more characters)").arg(line.size() - keep);
    }

    platform::QueuedRelay<DebugViewController> relay;
    std::mutex mutex;
    std::deque<QString> waiting;
    bool handOverPosted = false;
    quint64 epoch = 0;
};

DebugViewController::DebugViewController(QWidget* parent)
    : QWidget(parent), m_sink(std::make_shared<Sink>(this))
{
    DebugTxt = new QPlainTextEdit(this);
    DebugTxt->setObjectName(QStringLiteral("DebugTxt"));
    DebugTxt->setReadOnly(true);
    DebugTxt->setLineWrapMode(QPlainTextEdit::NoWrap);
    DebugTxt->setFont(QFont(QStringLiteral("monospace")));
    // As a terminal: the oldest lines go once the scrollback is full.
    DebugTxt->setMaximumBlockCount(kScrollbackLines);

    ClearLogBtn = new QPushButton(tr("Clear"), this);
    ClearLogBtn->setObjectName(QStringLiteral("ClearLogBtn"));
    connect(ClearLogBtn, &QPushButton::clicked, this, &DebugViewController::ClearLogClicked);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ClearLogBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DebugTxt);
    layout->addLayout(buttons);
}

DebugViewController::~DebugViewController()
{
    m_sink->relay.detach();
    unregisterFromLogger();
}

void DebugViewController::debug(const QString& line)
{
    m_sink->debug(line);
}

void DebugViewController::appendWaitingLines(quint64 epoch)
{
    const QStringList lines = m_sink->take(epoch);
    if (!m_registered || lines.isEmpty()) {
        return;  // logged for a showing that has ended
    }
    // One append for the batch: the text is laid out once, not once per line.
    DebugTxt->appendPlainText(lines.join(QLatin1Char('\n')));
    QScrollBar* bar = DebugTxt->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DebugViewController::ClearLogClicked()
{
    DebugTxt->clear();
}

void DebugViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window's spontaneous show events (restoring from the dock) repeat its real showing.
    if (!event->spontaneous()) {
        registerWithLogger();
    }
}

void DebugViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        unregisterFromLogger();
        DebugTxt->clear();
    }
}

void DebugViewController::registerWithLogger()
{
    if (!m_registered) {
        Message::registerConsumer(m_sink);
        m_registered = true;
    }
}

void DebugViewController::unregisterFromLogger()
{
    if (m_registered) {
        Message::unregisterConsumer(m_sink.get());
        m_registered = false;
        m_sink->nextShowing();
    }
}
