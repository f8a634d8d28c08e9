/*
 * Drives the debug console window end to end. DebugWindowController is a single shared instance
 * whose view registers itself as a Message consumer only while the window is shown. Lines posted
 * from any thread reach its read-only text box later through the main event queue, so tests poll
 * with waitUntil instead of checking right after logging. They cover registration on show and
 * close, the clear button, ordering across threads, delivery to a destroyed view, scrollback
 * trimming with batched appends, and cutting of overlong lines.
 */
#include "logging/Message.h"
#include "logging/ui/DebugViewController.h"
#include "logging/ui/DebugWindowController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <thread>
#include <vector>

using testsupport::RecordingHandler;

namespace {

class DebugConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Logging is on at level -1 and print() lines go to a recording handler, so the view is
        // the only consumer once shown.
        Message::setDebugSettings(true, -1, false, false, false);
        Message::setPrintHandler(std::make_shared<RecordingHandler>());
        controller = DebugWindowController::getInstance();
        view = controller->viewController();
    }
    void TearDown() override
    {
        DebugWindowController::destroy();
        testsupport::resetLoggerAndDefaults();
    }

    QString text() const { return view->DebugTxt->toPlainText(); }
    bool showsText(const QString& expected) const
    {
        return testsupport::waitUntil([&] { return text() == expected; });
    }

    DebugWindowController* controller = nullptr;
    DebugViewController* view = nullptr;
};

TEST_F(DebugConsoleTest, OneWindowWithConsole)
{
    EXPECT_EQ(DebugWindowController::getInstance(), controller);
    EXPECT_EQ(controller->getWindowInstance()->windowTitle(), QStringLiteral("Debug Console"));
    EXPECT_TRUE(view->DebugTxt->isReadOnly());
    EXPECT_EQ(view->DebugTxt->objectName(), QStringLiteral("DebugTxt"));
    EXPECT_EQ(view->ClearLogBtn->objectName(), QStringLiteral("ClearLogBtn"));
}

TEST_F(DebugConsoleTest, ShowsOnlyLinesLoggedWhileOpenAndStartsEmptyWhenShownAgain)
{
    Message::print(QStringLiteral("before showing"));
    EXPECT_TRUE(Message::getConsumers().empty());

    controller->showWindow();
    // A second show must not add another consumer entry, or each line would appear twice.
    controller->showWindow();  // showing an open window registers nothing more
    EXPECT_EQ(Message::getConsumers().size(), 1u);
    Message::debug(1, QStringLiteral("Tester"), QStringLiteral("while open"));
    EXPECT_TRUE(text().isEmpty());  // lines arrive through the main queue
    EXPECT_TRUE(showsText(QStringLiteral("[Info] Tester: while open")));

    // A line still queued when the window closes is dropped with the rest.
    Message::print(QStringLiteral("queued at closing"));
    // Closing unregisters the view and empties the box, discarding the line still waiting in the
    // queue; lines printed while hidden are lost, so the next showing starts blank.
    controller->closeWindow();
    EXPECT_TRUE(Message::getConsumers().empty());
    EXPECT_TRUE(text().isEmpty());
    Message::print(QStringLiteral("while hidden"));

    controller->showWindow();
    EXPECT_EQ(Message::getConsumers().size(), 1u);
    Message::print(QStringLiteral("second showing"));
    EXPECT_TRUE(showsText(QStringLiteral("second showing")));
}

TEST_F(DebugConsoleTest, ClearButtonEmptiesTheConsole)
{
    controller->showWindow();
    Message::print(QStringLiteral("a"));
    Message::print(QStringLiteral("b"));
    ASSERT_TRUE(showsText(QStringLiteral("a\nb")));
    // Clearing empties the box at once and keeps the view registered; the next line then starts
    // the text with no empty first line.
    view->ClearLogBtn->click();
    EXPECT_TRUE(text().isEmpty());
    Message::print(QStringLiteral("c"));
    EXPECT_TRUE(showsText(QStringLiteral("c")));  // no leading empty line
    EXPECT_TRUE(view->isRegistered());
}

TEST_F(DebugConsoleTest, LinesFromSeveralThreadsArriveWholeInOrderAndScrollToTheEnd)
{
    controller->showWindow();
    constexpr int kThreads = 6;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                Message::print(QStringLiteral("thread %1 line %2 end").arg(t).arg(i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // 6 threads × 200 lines = 1,200 blocks. Each line must split into exactly five words, so no
    // two lines were interleaved, and next[t] checks that each thread's lines keep the order it
    // printed them, though threads may mix.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->DebugTxt->blockCount() == kThreads * kLines; }));
    const QStringList lines = text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 5) << line.toStdString();
        const int t = parts[1].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(line, QStringLiteral("thread %1 line %2 end").arg(t).arg(next[t]));
        ++next[t];
    }
    QScrollBar* bar = view->DebugTxt->verticalScrollBar();
    // A positive maximum shows the text overflowed, and a value equal to it shows the view
    // followed the last line.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(DebugConsoleTest, LineArrivingAfterTheWindowIsGoneDoesNoHarm)
{
    controller->showWindow();
    // Copying the list keeps a shared owner of the view's consumer, as a logging thread
    // mid-delivery would.
    const auto held = Message::getConsumers();  // a logging thread's snapshot of the consumers
    ASSERT_EQ(held.size(), 1u);
    std::thread([] { Message::print(QStringLiteral("queued for a view about to go")); }).join();

    DebugWindowController::destroy();
    EXPECT_TRUE(Message::getConsumers().empty());
    // After destroy the held consumer is called directly, on the main thread and on a worker; the
    // queued no-op below runs after the deliveries posted before it, so the wait returns only once
    // they have been handled.
    held.front()->debug(QStringLiteral("after the window is gone"));
    std::thread([&] { held.front()->debug(QStringLiteral("from a worker")); }).join();
    bool ran = false;
    QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(testsupport::waitUntil([&] { return ran; }));

    // A new window works as before.
    controller = DebugWindowController::getInstance();
    view = controller->viewController();
    controller->showWindow();
    Message::print(QStringLiteral("new window"));
    EXPECT_TRUE(showsText(QStringLiteral("new window")));
}

// A flood of lines (a hub sending frames by the hundred thousand with debugging on): the console
// keeps the last lines of its scrollback, reaches them in a few appends rather than one per line,
// and shows an overlong line cut.
TEST_F(DebugConsoleTest, FloodKeepsTheScrollbackInFewAppends)
{
    controller->showWindow();
    QSignalSpy appends(view->DebugTxt->document(), &QTextDocument::contentsChange);
    constexpr int kLines = 3 * DebugViewController::kScrollbackLines;
    std::thread([] {
        for (int i = 0; i < kLines; ++i) {
            Message::print(QStringLiteral("frame %1").arg(i));
        }
        Message::print(QString(DebugViewController::kMaxLineCharacters + 10, QLatin1Char('x')));
    }).join();
    const QString last = QString(DebugViewController::kMaxLineCharacters, QLatin1Char('x')) + QStringLiteral(" … (10 more characters)");
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->DebugTxt->document()->lastBlock().text() == last; }));
    // The box holds the cut line plus the last kScrollbackLines - 1 frames, so the first kept
    // frame is kLines - kScrollbackLines + 1; with a scrollback of 1000, for instance, kLines
    // would be 3000 and the first line "frame 2001".
    EXPECT_EQ(view->DebugTxt->blockCount(), DebugViewController::kScrollbackLines);
    EXPECT_EQ(view->DebugTxt->document()->firstBlock().text(),
              QStringLiteral("frame %1").arg(kLines - DebugViewController::kScrollbackLines + 1));
    // contentsChange fires per edit to the document, so fewer than ten signals means the lines
    // were appended in batches.
    EXPECT_LT(appends.size(), 10);
}

// A line over the limit is cut where a user-perceived character ends, at most the limit long:
// never between the halves of a surrogate pair, nor between an emoji and its combining marks. A
// single character longer than the limit is cut between code points.
TEST_F(DebugConsoleTest, AnOverlongLineIsCutWhereACharacterEnds)
{
    const qsizetype limit = DebugViewController::kMaxLineCharacters;
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const QString marked = grin + QChar(0x0301) + QChar(0x0302);  // one character of four units
    struct Case {
        const char* what;
        QString line;
        qsizetype kept;
    };
    // Sizes are UTF-16 units. In row one the pair would span positions limit-1 and limit, so
    // limit-1 units stay; row two's pair ends exactly at limit; the marked emoji would end at
    // limit+2, so it goes whole; row four is one character of limit+11 units, cut at limit.
    const std::vector<Case> cases = {
        {"a surrogate pair across the limit", QString(limit - 1, u'x') + grin + "tail", limit - 1},
        {"a surrogate pair ending at the limit", QString(limit - 2, u'x') + grin + "tail", limit},
        {"an emoji with marks across the limit", QString(limit - 2, u'x') + marked + "tail", limit - 2},
        {"one character longer than the limit", "a" + QString(limit + 10, QChar(0x0301)), limit},
    };
    controller->showWindow();
    for (const Case& c : cases) {
        Message::print(c.line);
        const QString cut =
            c.line.left(c.kept) + QStringLiteral(" … (%1 more characters)").arg(c.line.size() - c.kept);
        EXPECT_TRUE(testsupport::waitUntil([&] { return view->DebugTxt->document()->lastBlock().text() == cut; }))
            << c.what;
    }
}

}  // namespace
