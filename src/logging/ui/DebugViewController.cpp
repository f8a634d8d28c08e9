#include "logging/ui/DebugViewController.h"

#include "logging/Message.h"
#include "platform/QueuedRelay.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <atomic>


// What the logger holds: it outlives the view and hands lines over only while the view exists.
class DebugViewController::Sink : public DebugMessagingConsumer {
public:
    explicit Sink(DebugViewController* view) : relay(view) {}

    void debug(const QString& line) override
    {
        const quint64 at = epoch.load();
        relay.post([line, at](DebugViewController& view) { view.appendLine(line, at); });
    }

    platform::QueuedRelay<DebugViewController> relay;
    // Changes at each hiding, so lines queued for an earlier showing are dropped.
    std::atomic<quint64> epoch{0};
};

DebugViewController::DebugViewController(QWidget* parent)
    : QWidget(parent), m_sink(std::make_shared<Sink>(this))
{
    DebugTxt = new QPlainTextEdit(this);
    DebugTxt->setObjectName(QStringLiteral("DebugTxt"));
    DebugTxt->setReadOnly(true);
    DebugTxt->setLineWrapMode(QPlainTextEdit::NoWrap);
    DebugTxt->setFont(QFont(QStringLiteral("monospace")));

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

void DebugViewController::appendLine(const QString& line, quint64 epoch)
{
    if (!m_registered || epoch != m_sink->epoch.load()) {
        return;  // logged for a showing that has ended
    }
    // Appending costs the same however long the text already is.
    DebugTxt->appendPlainText(line);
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
        ++m_sink->epoch;
    }
}
