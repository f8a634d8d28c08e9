/*
 * Tests the alert handler that shows messages as modal message boxes on the main thread. Each
 * alert blocks in its own modal loop, so an AlertWatcher timer runs inside that loop, records each
 * newly active box, and clicks its button to let the next one open. The tests check plain-text
 * formats, a single button, deferral until the raising event handler returns, one box at a time,
 * the hop from worker threads, and centring over a chosen parent window.
 */
#include "logging/Message.h"
#include "logging/ui/OSXUIMessageHandler.h"
#include "platform/DispatchQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

// An alert runs its own modal loop, so the test's checks run from a timer inside that loop:
// each time a new modal message box is active, its state is recorded and its one button clicked.
class AlertWatcher {
public:
    // openBoxes counts visible message boxes among top-level windows at that moment;
    // raiserFinished copies the watched flag, or is false when none was given.
    struct Seen {
        QString text;
        QString informativeText;
        Qt::TextFormat textFormat;
        Qt::TextFormat informativeFormat;
        int openBoxes;
        int buttons;
        bool onMainThread;
        bool raiserFinished;
        QWidget* parent;
        QPoint centre;
    };

    explicit AlertWatcher(const bool* raiserFinished = nullptr) : m_raiserFinished(raiserFinished)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        // A 5 ms timer keeps polling from inside any modal loop, since Qt timers still fire there.
        m_timer.start(5);
    }

    std::vector<Seen> seen;

private:
    void tick()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The QPointer to the last box keeps one box from being recorded twice across ticks, and
        // goes null if that box is deleted.
        if (!box || box == m_last || !box->isVisible()) {
            return;
        }
        m_last = box;
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            open += qobject_cast<QMessageBox*>(w) && w->isVisible();
        }
        // The informative label is looked up by Qt's internal object name; if it is absent, its
        // format counts as plain text.
        auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        seen.push_back({box->text(), box->informativeText(), box->textFormat(),
                        informative ? informative->textFormat() : Qt::PlainText, open,
                        static_cast<int>(box->buttons().size()), box->thread() == qApp->thread(),
                        m_raiserFinished && *m_raiserFinished, box->parentWidget(), box->geometry().center()});
        // Clicking the one button closes the box and ends its modal loop.
        if (!box->buttons().isEmpty()) {
            box->buttons().first()->click();
        }
    }

    const bool* m_raiserFinished;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

class OSXUIMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetLoggerAndDefaults(); }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }
    OSXUIMessageHandler handler;
};

TEST_F(OSXUIMessageHandlerTest, AlertShowsMessageAndDetailsAsPlainText)
{
    struct Case {
        QString message;
        std::optional<QString> details;
        QString informative;
    };
    // Absent or empty details both leave the informative text empty, and markup in either field
    // must show as literal text.
    const std::vector<Case> cases = {
        {QStringLiteral("Message only"), std::nullopt, QString()},
        {QStringLiteral("With details"), QStringLiteral("The details"), QStringLiteral("The details")},
        {QStringLiteral("Empty details"), QString(), QString()},
        {QStringLiteral("<b>not bold</b>"), QStringLiteral("<a href=\"x\">no link</a>"),
         QStringLiteral("<a href=\"x\">no link</a>")},
    };
    AlertWatcher watcher;
    for (const auto& c : cases) {
        handler.showMessage(c.message, c.details);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.seen.size() == cases.size(); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& seen = watcher.seen[i];
        EXPECT_EQ(seen.text, cases[i].message);
        EXPECT_EQ(seen.informativeText, cases[i].informative);
        EXPECT_EQ(seen.textFormat, Qt::PlainText);
        EXPECT_EQ(seen.informativeFormat, Qt::PlainText);
        EXPECT_EQ(seen.buttons, 1);
    }
}

TEST_F(OSXUIMessageHandlerTest, AlertsComeOneAfterAnotherAfterTheRaisingEventReturns)
{
    bool raiserFinished = false;
    // The flag is set only after both showMessage calls return inside the queued main-thread task;
    // seeing it true in each box shows the alerts opened after that task finished.
    AlertWatcher watcher(&raiserFinished);
    // An event handler on the main thread raises two messages: neither alert opens inside it.
    platform::MainQueue::async([&] {
        handler.showMessage(QStringLiteral("first"), QStringLiteral("one"));
        handler.showMessage(QStringLiteral("second"), QStringLiteral("two"));
        raiserFinished = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.seen.size() == 2; }));
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("first"));
    EXPECT_EQ(watcher.seen[0].informativeText, QStringLiteral("one"));
    EXPECT_EQ(watcher.seen[1].text, QStringLiteral("second"));
    EXPECT_EQ(watcher.seen[1].informativeText, QStringLiteral("two"));
    for (const auto& seen : watcher.seen) {
        EXPECT_TRUE(seen.raiserFinished);
        EXPECT_EQ(seen.openBoxes, 1);  // the second waits for the first to close
    }
}

TEST_F(OSXUIMessageHandlerTest, MessageFromWorkerThreadShowsOnMainThread)
{
    Message::setUiHandler(std::make_shared<OSXUIMessageHandler>());
    AlertWatcher watcher;
    // The worker raises the alert through Message and is joined before the box appears, so the
    // handler must have handed it to the main thread.
    std::thread worker([] { Message::showUIAlert(QStringLiteral("from worker"), QStringLiteral("details")); });
    worker.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.seen.size() == 1; }));
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("from worker"));
    EXPECT_EQ(watcher.seen[0].informativeText, QStringLiteral("details"));
    EXPECT_TRUE(watcher.seen[0].onMainThread);
}

TEST_F(OSXUIMessageHandlerTest, AlertOpensCentredOverTheApplicationWindow)
{
    QWidget window;
    window.setGeometry(40, 60, 420, 640);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible(); }));
    // The window becomes the alert's parent; it is cleared again before the stack-local window
    // goes out of scope.
    OSXUIMessageHandler::setAlertWindow(&window);
    AlertWatcher watcher;
    handler.showMessage(QStringLiteral("over the window"), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.seen.size() == 1; }));
    OSXUIMessageHandler::setAlertWindow(nullptr);
    EXPECT_EQ(watcher.seen[0].parent, &window);
    const QPoint offset = watcher.seen[0].centre - window.geometry().center();
    // The box's centre must lie within 40 pixels, by Manhattan distance, of the window's centre.
    EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
}

}  // namespace
