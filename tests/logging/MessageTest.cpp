/*
 * Exercises the static Message logger and the PerfMon timer built on it. Each test starts from a
 * reset logger and user defaults, installs a recording consumer plus recording print and
 * system-log handlers, sets Message's static switches, then compares the exact strings each sink
 * received. Debug lines pass the enabled flag and a level or feature switch, gain a bracketed
 * prefix and class name, and go both to the print handler and to every registered consumer. log()
 * and UI alerts take their own routes. Because the state is process-wide, resetting in both SetUp
 * and TearDown keeps switches from leaking between tests.
 */
#include "logging/Message.h"
#include "logging/PerfMon.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>

using testsupport::RecordingConsumer;
using testsupport::RecordingHandler;

namespace {

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset first, because the consumer list and switches are static and still hold whatever
        // the previous test left; the sinks are then registered on that clean state.
        testsupport::resetLoggerAndDefaults();
        consumer = std::make_shared<RecordingConsumer>();
        printed = std::make_shared<RecordingHandler>();
        syslogged = std::make_shared<RecordingHandler>();
        Message::registerConsumer(consumer);
        Message::setPrintHandler(printed);
        Message::setLogHandler(syslogged);
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    QStringList printedLines() const
    {
        QStringList out;
        for (const auto& e : printed->entries()) {
            out << e.message;
        }
        return out;
    }

    std::shared_ptr<RecordingConsumer> consumer;
    std::shared_ptr<RecordingHandler> printed;
    std::shared_ptr<RecordingHandler> syslogged;
};

TEST_F(MessageTest, LevelPrefixes)
{
    // Levels -4 to 4 have names; a level outside that range, above or below, falls back to the
    // numbered form, as 7 and -9 show.
    const std::vector<std::pair<qint64, QString>> cases = {
        {-4, "[Large Data Dump] "}, {-3, "[Spammy] "}, {-2, "[XML] "}, {-1, "[Pointless] "}, {0, "[Debug] "},
        {1, "[Info] "},  {2, "[Warn] "},  {3, "[Error] "}, {4, "[Critical] "}, {7, "[Log Level 7] "},
        {-9, "[Log Level -9] "},
    };
    for (const auto& [level, prefix] : cases) {
        EXPECT_EQ(Message::prefixForLevel(level), prefix) << level;
    }
}

TEST_F(MessageTest, LevelFilterAndLineShape)
{
    // At threshold 0 only five of the nine lines survive, levels 0 to 4, each shaped as prefix,
    // class, colon, space, message, and the print handler gets the same lines in the same order.
    Message::setDebugSettings(true, 0, false, false, false);
    for (qint64 level = -4; level <= 4; ++level) {
        Message::debug(level, "Cls", QString::number(level));
    }
    EXPECT_EQ(consumer->lines(), QStringList({"[Debug] Cls: 0", "[Info] Cls: 1", "[Warn] Cls: 2", "[Error] Cls: 3",
                                              "[Critical] Cls: 4"}));
    EXPECT_EQ(printedLines(), consumer->lines());

    consumer->clear();
    // Threshold 5 drops level 4; level 5 has no name so it uses the numbered prefix, and an empty
    // class still leaves the ": " separator.
    Message::setLOGLEVEL(5);
    Message::debug(4, "Cls", "no");
    Message::debug(5, "", "yes");
    EXPECT_EQ(consumer->lines(), QStringList({"[Log Level 5] : yes"}));
}

TEST_F(MessageTest, NothingWhileDisabled)
{
    // Start state: level -1 but logging off.
    Message::debug(4, "Cls", "x");
    Message::stackTrace("Cls", "fn");
    Message::streamEvent(true, "EV", "extra");
    EXPECT_TRUE(consumer->lines().isEmpty());
    EXPECT_TRUE(printedLines().isEmpty());
    EXPECT_FALSE(Message::wouldLog(4));
}

TEST_F(MessageTest, StackTraceIgnoresLevel)
{
    // The threshold is 4, yet the trace line appears, so stack traces are gated by their own
    // switch rather than by level; the extra-detail variant stays silent until its separate switch
    // is turned on.
    Message::setDebugSettings(true, 4, true, false, false);
    Message::stackTrace("ClientDataStream", "connect");
    Message::stackTraceExtraDetail("ClientDataStream", "hidden");
    Message::setSTACKTRACEEXTRADETAIL(true);
    Message::stackTraceExtraDetail("ClientDataStream", "shown");
    EXPECT_EQ(consumer->lines(), QStringList({"[StackTrace] ClientDataStream.connect()",
                                              "[StackTrace] ClientDataStream.shown()"}));
}

TEST_F(MessageTest, StreamEventSwitches)
{
    struct Case {
        bool all, in, out, extra, spam, incoming, spammy;
        QString detail;
        QStringList expected;
    };
    const QString inLine = "[Stream Event]{Incoming} EV";
    const QString outLine = "[Stream Event]{Outgoing} EV";
    const QString extraLine = "[Stream Event]{Extra Detail} d";
    // Read from the rows: a direction switch passes only events of its own direction; the
    // extra-detail line needs its switch and a non-empty detail but no direction switch (row 5)
    // and follows the direction line when both apply (row 7); events sent through
    // streamEventExtraDetail need the spam switch even with "all" on (rows 8 and 9).
    const std::vector<Case> cases = {
        {true, false, false, false, false, true, false, "d", {inLine}},
        {false, true, false, false, false, true, false, "", {inLine}},
        {false, true, false, false, false, false, false, "", {}},
        {false, false, true, false, false, false, false, "", {outLine}},
        {false, false, false, true, false, true, false, "d", {extraLine}},
        {true, false, false, true, false, true, false, "", {inLine}},
        {true, false, false, true, false, true, false, "d", {inLine, extraLine}},
        {true, false, false, false, false, true, true, "", {}},
        {true, false, false, false, true, false, true, "", {outLine}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        consumer->clear();
        // The fourth argument carries the row's "all" value; the individual switches are set after
        // it, so each row overrides whatever setDebugSettings left in them.
        Message::setDebugSettings(true, 4, false, c.all, false);
        Message::setSTREAMEVENTS_INCOMING(c.in);
        Message::setSTREAMEVENTS_OUTGOING(c.out);
        Message::setSTREAM_EVENTS_EXTRA_DETAIL(c.extra);
        Message::setSTREAM_EVENTS_SPAM(c.spam);
        if (c.spammy) {
            Message::streamEventExtraDetail(c.incoming, "EV", c.detail);
        } else {
            Message::streamEvent(c.incoming, "EV", c.detail);
        }
        EXPECT_EQ(consumer->lines(), c.expected) << "case " << i;
    }
}

TEST_F(MessageTest, SetDebugSettingsLeavesDirectionSwitches)
{
    Message::setSTREAMEVENTS_INCOMING(true);
    // Incoming was set beforehand and outgoing never was, and both keep those values, so
    // setDebugSettings leaves the direction switches alone.
    Message::setDebugSettings(true, 2, true, true, true);
    EXPECT_TRUE(Message::getSTREAMEVENTS_INCOMING());
    EXPECT_FALSE(Message::getSTREAMEVENTS_OUTGOING());
    EXPECT_TRUE(Message::getSTACKTRACEEXTRADETAIL());
    EXPECT_TRUE(Message::getSTREAM_EVENTS_EXTRA_DETAIL());
    EXPECT_TRUE(Message::getSTREAM_EVENTS_SPAM());
    EXPECT_EQ(Message::getLOGLEVEL(), 2);
}

TEST_F(MessageTest, PrintReachesStdoutAlwaysConsumersOnlyWhenEnabled)
{
    // With logging off, print still reaches the print handler but no consumer; once enabled,
    // consumers get the bare text with no prefix.
    Message::print("bare");
    EXPECT_TRUE(consumer->lines().isEmpty());
    EXPECT_EQ(printedLines(), QStringList({"bare"}));
    Message::setDEBUG_ENABLED(true);
    Message::print("bare2");
    EXPECT_EQ(consumer->lines(), QStringList({"bare2"}));
}

TEST_F(MessageTest, ConsumerRegisteredTwiceGetsLinesTwice)
{
    Message::setDebugSettings(true, 0, false, false, false);
    // Registering the same pointer again adds a second entry, so one line is delivered twice; each
    // unregister call removes one entry, giving counts of 2, then 3, then still 3.
    Message::registerConsumer(consumer);
    Message::debug(0, "C", "a");
    EXPECT_EQ(consumer->lines().size(), 2);
    Message::unregisterConsumer(consumer.get());
    Message::debug(0, "C", "b");
    EXPECT_EQ(consumer->lines().size(), 3);
    Message::unregisterConsumer(consumer.get());
    Message::unregisterConsumer(consumer.get());  // not in the list: nothing happens
    Message::debug(0, "C", "c");
    EXPECT_EQ(consumer->lines().size(), 3);
}

// A consumer that unregisters itself while a line is being delivered: the walk goes on over the
// snapshot, so the next consumer still gets that line.
class SelfRemovingConsumer : public DebugMessagingConsumer {
public:
    void debug(const QString&) override { Message::unregisterConsumer(this); }
};

TEST_F(MessageTest, EmissionWalksSnapshot)
{
    Message::setDebugSettings(true, 0, false, false, false);
    auto remover = std::make_shared<SelfRemovingConsumer>();
    auto after = std::make_shared<RecordingConsumer>();
    // setConsumers replaces the whole list. The remover drops itself during delivery, yet the
    // consumer after it still gets the line, and afterwards only that one stays registered.
    Message::setConsumers({remover, after});
    Message::debug(0, "C", "x");
    EXPECT_EQ(after->lines().size(), 1);
    EXPECT_EQ(Message::getConsumers().size(), 1u);
}

TEST_F(MessageTest, UiAlertFallsBackToSystemLogUntilHandlerInstalled)
{
    // Without a UI handler the alert goes to the system-log handler as one formatted line holding
    // title and details, even when details are empty.
    Message::showUIAlert("Title", "");
    ASSERT_EQ(syslogged->entries().size(), 1u);
    EXPECT_EQ(syslogged->entries()[0].message,
              "UI Messsage Handler not registered, using NSLog - message: Title, details: ");
    // A different LogMessageHandler object still counts as "not registered".
    Message::setUiHandler(std::make_shared<LogMessageHandler>());
    Message::showUIAlert("T2", "D2");
    EXPECT_EQ(syslogged->entries().size(), 2u);

    auto ui = std::make_shared<RecordingHandler>();
    Message::setUiHandler(ui);
    // With a recording handler installed, title and details arrive unchanged, details present
    // though empty, and nothing is mirrored to consumers or the print handler.
    Message::showUIAlert("Connection Ended.", "");
    ASSERT_EQ(ui->entries().size(), 1u);
    EXPECT_EQ(ui->entries()[0].message, "Connection Ended.");
    ASSERT_TRUE(ui->entries()[0].details.has_value());
    EXPECT_EQ(*ui->entries()[0].details, "");
    EXPECT_TRUE(consumer->lines().isEmpty());
    EXPECT_TRUE(printedLines().isEmpty());
}

TEST_F(MessageTest, LogGoesToSystemLogWhateverTheSwitches)
{
    // The percent sign comes through unchanged, and no debug switch is needed for the line to
    // arrive.
    Message::log("100% sure");
    ASSERT_EQ(syslogged->entries().size(), 1u);
    EXPECT_EQ(syslogged->entries()[0].message, "100% sure");
}

TEST_F(MessageTest, StartupMappingFromUserDefaults)
{
    struct Case {
        QVariant level;  // invalid = absent
        qint64 expectedLevel;
        bool expectedStackAndStream;
    };
    // Columns: stored DebugLevel, expected level, and whether stack traces and all stream events
    // come on. Absent maps to level 0, and of the levels tried only 1 leaves those two switches
    // off; spam stays off in every row.
    const std::vector<Case> cases = {{QVariant(), 0, true}, {0, 0, true}, {1, 1, false}, {-1, -1, true},
                                     {3, 3, true}};
    auto& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        defaults.setValue("EnableDebugging", true);
        if (c.level.isValid()) {
            defaults.setValue("DebugLevel", c.level);
        } else {
            defaults.removeObjectForKey("DebugLevel");
        }
        Message::configureFromUserDefaults();
        EXPECT_TRUE(Message::getDEBUG_ENABLED());
        EXPECT_EQ(Message::getLOGLEVEL(), c.expectedLevel);
        EXPECT_EQ(Message::getSTACKTRACE(), c.expectedStackAndStream);
        EXPECT_EQ(Message::getSTREAMEVENTSALL(), c.expectedStackAndStream);
        EXPECT_FALSE(Message::getSTREAM_EVENTS_SPAM());
    }
    defaults.removeObjectForKey("EnableDebugging");
    Message::configureFromUserDefaults();
    EXPECT_FALSE(Message::getDEBUG_ENABLED());
}

TEST_F(MessageTest, ConcurrentLoggingAndRegistration)
{
    // Four threads log 500 lines each while the main thread adds and removes a consumer and resets
    // the system-log handler; the recording consumer must end with exactly 2,000 lines, none lost
    // or doubled.
    Message::setDebugSettings(true, 0, false, false, false);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                Message::debug(0, "T", QStringLiteral("%1-%2").arg(t).arg(i));
            }
        });
    }
    // Churn the list (and the lazily created handler slots) while the threads log.
    for (int i = 0; i < 200; ++i) {
        auto extra = std::make_shared<RecordingConsumer>();
        Message::registerConsumer(extra);
        Message::unregisterConsumer(extra.get());
        Message::setLogHandler(nullptr);
        Message::log("x");
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(consumer->lines().size(), kThreads * kLines);
}

TEST(PerfMonTest, ElapsedLines)
{
    testsupport::resetLoggerAndDefaults();
    auto consumer = std::make_shared<RecordingConsumer>();
    Message::registerConsumer(consumer);
    Message::setPrintHandler(std::make_shared<RecordingHandler>());
    // The injected clock returns this variable, which stays 1000.0, so every elapsed time below is
    // exact.
    double now = 1000.0;
    PerfMon perf([&now] { return now; });

    Message::setDebugSettings(true, 0, false, false, false);
    // Nothing appears at threshold 0, since PerfMon's lines carry level -1, the Pointless prefix.
    perf.elapsedTime("capture");
    EXPECT_TRUE(consumer->lines().isEmpty());

    Message::setLOGLEVEL(-1);
    // Traces: 1000 - 998 = 2.0 with the marker name, the same without it for an empty name; marker
    // k gives 1000 - 999.75 = 0.25; an unknown marker counts from 0, giving 1000.0.
    perf.setStartTime(998.0);
    perf.elapsedTime("capture");
    perf.elapsedTime("");
    perf.setStartTime("k", 999.75);
    perf.elapsedTimeSinceMarker("k", "send");
    perf.elapsedTimeSinceMarker("never", "");
    EXPECT_EQ(consumer->lines(),
              QStringList({"[Pointless] PerfMon: Elapsed Time as marker \"capture\": 2.0 seconds",
                           "[Pointless] PerfMon: Elapsed Time: 2.0 seconds",
                           "[Pointless] PerfMon: Elapsed Time as marker \"send\": 0.25 seconds",
                           "[Pointless] PerfMon: Elapsed Time: 1000.0 seconds"}));

    // formatSeconds keeps fifteen significant digits for 1/3, switches to exponent form for 1e20,
    // and writes whole numbers with a trailing ".0", as the lines above show.
    EXPECT_EQ(PerfMon::formatSeconds(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(PerfMon::formatSeconds(1e20), "1e+20");
    // The real clock counts from 2001: about 25 years of seconds by now.
    EXPECT_GT(PerfMon::absoluteTimeNow(), 7.8e8);
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
