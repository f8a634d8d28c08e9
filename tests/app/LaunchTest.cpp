// The launch: mode choice, first-launch defaults, logging switches, the install option.
#include "app/LaunchArguments.h"
#include "audio/model/AudioManager.h"
#include "join/ui/PinViewController.h"
#include "platform/TraceOutput.h"
#include "ShellFixture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

// Each case starts from reset defaults, writes only its own `before` values, launches, and then
// checks four things against its row: the mode, the discovery count, the `Lumora` flag and the PIN
// layout.
TEST_F(ShellTest, ModeComesFromTheDefaultsTakenBeforeTheFirstLaunchWrites)
{
    // `path` is the executable path the launch sees, and `discoveries` is how many discovery runs
    // `CountingAppDelegate` counted. `lumoraAfter` is the value the `Lumora` default must hold
    // after the launch.
    struct Case {
        const char* what;
        QVariantMap before;
        QString path;
        bool standAlone;
        int discoveries;
        bool lumoraAfter;
    };
    // The first case and the edition's first-launch case both start from empty defaults. Only the
    // path differs, yet the results differ: not stand-alone with `Lumora` false, against
    // stand-alone with `Lumora` true. So the launch must tell the edition apart by its executable
    // path.
    const QString edition = QStringLiteral("/opt/Plexa Lumora/zorvoplexa");
    // Traced rows: `Standalone` true gives stand-alone mode with 0 discoveries, and `Standalone`
    // false gives 1 discovery. So in these rows discovery runs once when not stand-alone, with the
    // edition's first launch as the one stand-alone row that still counts 1.
    const Case cases[] = {
        {"nothing set", {}, QStringLiteral("/usr/bin/zorvoplexa"), false, 1, false},
        {"Standalone", {{"Standalone", true}, {"PriorLaunchDetected", true}}, QString(), true, 0, false},
        {"Lumora", {{"Lumora", true}, {"PriorLaunchDetected", true}}, QString(), true, 0, true},
        {"Standalone false", {{"Standalone", false}, {"PriorLaunchDetected", true}}, QString(), false, 1, false},
        // The first launch of the edition sets the flag and still runs discovery once.
        {"first launch of the edition", {}, edition, true, 1, true},
        {"later launch of the edition", {{"Lumora", true}, {"PriorLaunchDetected", true}}, edition, true, 0, true},
    };
    for (const Case& c : cases) {
        // The reset matters because a `PriorLaunchDetected` left by an earlier case would turn the
        // next first-launch case into a later launch.
        testsupport::resetLoggerAndDefaults();
        for (auto it = c.before.begin(); it != c.before.end(); ++it) {
            defaults().setValue(it.key(), it.value());
        }
        // An empty `path` falls back to `/usr/bin/zorvoplexa`, so only the two edition rows pass a
        // path of their own.
        CountingAppDelegate& a = launch(environment({QStringLiteral("zorvoplexa")},
                                                    c.path.isEmpty() ? QStringLiteral("/usr/bin/zorvoplexa") : c.path));
        EXPECT_EQ(a.isStandAloneMode, c.standAlone) << c.what;
        EXPECT_EQ(a.discoveries, c.discoveries) << c.what;
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("Lumora")), c.lumoraAfter) << c.what;
        // This holds for every row, first launch or not: the launch leaves `PriorLaunchDetected`
        // true.
        EXPECT_TRUE(defaults().boolForKey(QStringLiteral("PriorLaunchDetected"))) << c.what;
        // The PIN screen's layout must follow the same mode flag as the delegate.
        EXPECT_EQ(window().pinViewController->standAloneLayout(), c.standAlone) << c.what;
        EXPECT_TRUE(window().getWindowInstance()->isVisible()) << c.what;
        EXPECT_EQ(a.windowController.data(), &window()) << c.what;
    }
}

TEST_F(ShellTest, LoggingSwitchesAndAVModeFollowTheDefaults)
{
    // `debugLevel` is written to `DebugLevel` only when present. `level` is the `LOGLEVEL`
    // expected after launch, and `detail` is expected for both the stack traces and the
    // all-stream-events switch.
    struct Case {
        std::optional<qint64> debugLevel;
        qint64 level;
        bool detail;
    };
    // Traced: absent and 0 both give level 0 with detail on. 1 gives level 1 with detail off,
    // while -1 and 2 keep detail on. So level 1 is the only row here that turns detail off, and an
    // absent level acts like 0.
    const Case cases[] = {{std::nullopt, 0, true}, {0, 0, true}, {1, 1, false}, {-1, -1, true}, {2, 2, true}};
    for (const Case& c : cases) {
        testsupport::resetLoggerAndDefaults();
        // `EnableDebugging` is true in every case, which is why `DEBUG_ENABLED` is expected true
        // in each one.
        defaults().setValue(QStringLiteral("EnableDebugging"), true);
        if (c.debugLevel) {
            defaults().setValue(QStringLiteral("DebugLevel"), *c.debugLevel);
        }
        launch();
        const std::string what = c.debugLevel ? std::to_string(*c.debugLevel) : "absent";
        EXPECT_TRUE(Message::getDEBUG_ENABLED()) << what;
        EXPECT_EQ(Message::getLOGLEVEL(), c.level) << what;
        EXPECT_EQ(Message::getSTACKTRACE(), c.detail) << what;
        EXPECT_EQ(Message::getSTREAMEVENTSALL(), c.detail) << what;
        // Spam stream events stay off at each level tested, including 2 and -1.
        EXPECT_FALSE(Message::getSTREAM_EVENTS_SPAM()) << what;
        DebugFileWriterService::destroy();
    }

    // A fresh installation runs without A/V mode once, and has it from then on.
    testsupport::resetLoggerAndDefaults();
    // A reset install has no `AVMode`, so this launch reports A/V mode off but writes `AVMode`
    // true. The second launch then reads it back as on.
    launch();
    EXPECT_FALSE(AudioManager::launchAVMode());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("AVMode")));
    launch();
    EXPECT_TRUE(AudioManager::launchAVMode());

    // A key that merely contains the name counts: "AVMode" is not written.
    testsupport::resetLoggerAndDefaults();
    // The stored value is false and the key is not `AVMode` itself, yet the launch must treat the
    // name as present and leave `AVMode` unwritten.
    defaults().setValue(QStringLiteral("XAVModeY"), false);
    launch();
    EXPECT_FALSE(defaults().contains(QStringLiteral("AVMode")));
}

TEST_F(ShellTest, LaunchMakesTheWorkingFolderAndTheLogPathFromTwelveDigits)
{
    // With the location empty, the log path must fall under `/plexa/logs/`.
    defaults().setValue(QStringLiteral("DebugFileLocation"), QString());  // empty counts as absent
    CountingAppDelegate& a = launch();
    // The path is twelve characters long. `toULongLong` returns 0 both on failure and for
    // `000000000000`, so that string is accepted explicitly as the one all-digit value the first
    // check alone would reject.
    EXPECT_EQ(a.randPinPath.size(), 12);
    EXPECT_TRUE(a.randPinPath.toULongLong() || a.randPinPath == QString(12, QLatin1Char('0')));
    // For example, a `randPinPath` of `012345678901` must give a log path ending
    // `/plexa/logs/logfile012345678901.txt`.
    EXPECT_TRUE(DebugFileWriterService::logFilePath().endsWith(QStringLiteral("/plexa/logs/logfile") + a.randPinPath +
                                                               QStringLiteral(".txt")));
    const QString folder = platform::WorkingFolder::path();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Termination must remove the working folder that the launch created.
    a.applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ShellTest, OnlyTheExactInstallArgumentHidesTheWindows)
{
    struct Case {
        QStringList arguments;
        bool install;
        QStringList links;
    };
    // The link contains `installaudiodriver` inside its query, but the fourth case expects no
    // install, so the option has to be a whole argument.
    const QString link = QStringLiteral("zorvoplexa://localhost/plexa?pin=installaudiodriver");
    // Traced: the bare word and its `--` form set `install`, and the word with extra letters
    // around it does not. URL arguments land in `links` unchanged, including the mixed-case
    // `ZorvoPlexa` scheme.
    const Case cases[] = {
        {{QStringLiteral("zp"), QStringLiteral("installaudiodriver")}, true, {}},
        {{QStringLiteral("zp"), QStringLiteral("--installaudiodriver")}, true, {}},
        {{QStringLiteral("zp"), QStringLiteral("xinstallaudiodriverx")}, false, {}},
        {{QStringLiteral("zp"), link}, false, {link}},
        {{QStringLiteral("zp"), QStringLiteral("ZorvoPlexa://localhost/disconnect")},
         false,
         {QStringLiteral("ZorvoPlexa://localhost/disconnect")}},
        {{QStringLiteral("zp")}, false, {}},
    };
    for (const Case& c : cases) {
        // The arguments are parsed directly first, then launched with, so the delegate's behaviour
        // can be checked against the parse.
        const LaunchArguments parsed = LaunchArguments::parse(c.arguments);
        EXPECT_EQ(parsed.installAudioDriver, c.install) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.links, c.links) << c.arguments.join(' ').toStdString();

        testsupport::resetLoggerAndDefaults();
        CountingAppDelegate& a = launch(environment(c.arguments));
        // An install run loads no UI, and per the check below it leaves no primary window.
        EXPECT_EQ(a.doNotLoadUI, c.install);
        // Nothing installable: an install run simply ends.
        EXPECT_EQ(a.exitStatus(), c.install ? std::optional<int>(0) : std::nullopt);
        EXPECT_EQ(PrimaryWindowController::existingInstance() != nullptr, !c.install);
    }
}

TEST_F(ShellTest, InstallRunPrintsTheVersionsAndWritesTheOutcome)
{
    QStringList printed;
    // The observer captures the local `printed` list by reference. It is cleared again at the end
    // of the test so that no later trace line reaches the list after it is gone.
    platform::TraceOutput::setObserver([&](const QString& line) { printed.append(line); });
    struct Case {
        // An empty `error` means the install succeeds.
        std::optional<QString> error;
        QStringList lines;
        bool avMode;
    };
    // The installed version comes first, then the installable one, then the outcome. The double
    // space in the failure line is part of the expected text.
    const Case cases[] = {
        {std::nullopt,
         {QStringLiteral("AudioManager :: ACE Installed version:1.0"),
          QStringLiteral("AudioManager :: ACE Installable version: 2.0"), QStringLiteral("AudioManager :: ACE Installed true")},
         true},
        {QStringLiteral("sound server refused"),
         {QStringLiteral("AudioManager :: ACE Installed version:1.0"),
          QStringLiteral("AudioManager :: ACE Installable version: 2.0"),
          QStringLiteral("AudioManager :: ACE Failed to install  false - sound server refused")},
         false},
    };
    for (const Case& c : cases) {
        testsupport::resetLoggerAndDefaults();
        printed.clear();
        // These are set before the launch because the install run reads them during launch.
        ace->installed = QStringLiteral("1.0");
        ace->installable = QStringLiteral("2.0");
        ace->installError = c.error;
        CountingAppDelegate& a = launch(environment({QStringLiteral("zp"), QStringLiteral("installaudiodriver")}));
        EXPECT_EQ(printed, c.lines);
        // `AVMode` ends true only when the install succeeded.
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("AVMode")), c.avMode);
        // The run exits with status 0 whether or not the install failed.
        EXPECT_EQ(a.exitStatus(), std::optional<int>(0));
        EXPECT_EQ(PrimaryWindowController::existingInstance(), nullptr);
    }
    platform::TraceOutput::setObserver({});
}

TEST(DesktopEntryTest, ValidatesAndClaimsTheMeetingLinks)
{
    // The desktop entry is read from the resources folder next to the test sources.
    const QString entry = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/zorvoplexa.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The entry must pass the link to the program as `%u` and claim the `zorvoplexa` scheme; both
    // lines are matched with their surrounding newlines.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=zorvoplexa %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/zorvoplexa;\n")));
    // These content checks run whether or not the validator is on the path; only the validation
    // below depends on it.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        ZP_SKIP_OR_FAIL("desktop-file-validate is not installed");
    }
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    // The validator gets 10 seconds, and its output is shown if it rejects the entry.
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}
