// The real client under Xvfb and evilwm, with debugging on in a private home: its window, the
// Preferences shortcut, the hand-over of a link by a second start, Quit and a crash.
#include "app/PrimaryWindowController.h"
#include "lookup/URLService.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"
#include "ui/ShellColors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <csignal>

namespace {

// Limits for a loaded machine (a sanitizer build, many tests at once): each wait ends as soon as
// its condition holds, so only a failure takes this long.
constexpr std::chrono::seconds kLimit(60);
constexpr int kLimitMs = 60000;

class ClientUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = testsupport::sharedXServer();
        if (!x) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        // The client's keychain (the stand-alone key at launch, a link's token) is a private one,
        // shared with this process: without it a link's token would end in an alert.
        const QString keychainMissing = testsupport::SecretService::ensureStarted();
        if (!keychainMissing.isEmpty()) {
            ZP_SKIP_OR_FAIL("no Secret Service for the client: " + keychainMissing);
        }
        static int n = 0;
        serial = n++;
        home = testsupport::scratchDir() + QStringLiteral("/client-home-%1").arg(serial);
        runtime = home + QStringLiteral("/run");
        logPath = home + QStringLiteral("/logs/client.txt");
        QDir().mkpath(home + QStringLiteral("/.config/Zorvo"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(home + QStringLiteral("/.config/Zorvo/Plexa.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nEnableDebugging=true\nDebugLevel=0\nPriorLaunchDetected=true\nAVMode=true\n"
                   "EnterpriseServer=lookup.invalid\nDebugFileLocation=" +
                   logPath.toUtf8() + "\n");
    }

    void TearDown() override
    {
        for (QProcess* p : {&client, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    void start(QProcess& process, const QStringList& arguments = {})
    {
        QProcessEnvironment env = x->clientEnvironment(home, runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), testsupport::SecretService::busAddress());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZP_CLIENT_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(kLimitMs));
    }

    // The visible top-level window of that exact title once it shows, or 0.
    qulonglong waitForWindow(const QString& title) { return x->findVisibleWindow(title, kLimit); }

    // The run's log file: the configured name after the creation time, in the configured folder.
    QString logText() const
    {
        const QFileInfoList files = QDir(home + QStringLiteral("/logs")).entryInfoList(
            {QStringLiteral("*_client.txt")}, QDir::Files, QDir::Time);
        if (files.isEmpty()) {
            return QString();
        }
        QFile file(files.first().filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Types the keys into the window once it has the input focus; what the focus was is kept for
    // a failure's message.
    void key(qulonglong window, const QString& keys)
    {
        const QString xdotool = QStringLiteral("xdotool");
        const int focused = x->runTool(
            xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}, nullptr,
            kLimit);
        const QString focus = focusedWindow();
        const int typed =
            x->runTool(xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}, nullptr, kLimit);
        lastKeys = QStringLiteral("%1 typed (xdotool status %2) into %3 (focus status %4)")
                       .arg(keys).arg(typed).arg(focus).arg(focused);
    }

    // The focused window's title, quoted.
    QString focusedWindow()
    {
        QString focus;
        x->runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")},
                   &focus, kLimit);
        return QStringLiteral("\"%1\"").arg(focus.trimmed());
    }

    // Why the client has not done what the test waited for: the last keys, where the focus is now,
    // the client's visible windows and the end of its log (a quit begins with stopping the sharing).
    std::string clientState()
    {
        QString windows;
        x->runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("."),
                                                 QStringLiteral("getwindowname"), QStringLiteral("%@")},
                   &windows, kLimit);
        const QStringList log = logText().split(QLatin1Char('\n'));
        return QStringLiteral("%1\nfocus now: %2\nvisible windows: %3\nlog's end:\n%4")
            .arg(lastKeys, focusedWindow(), windows.trimmed().split(QLatin1Char('\n')).join(QStringLiteral(", ")),
                 log.mid(std::max<qsizetype>(0, log.size() - 20)).join(QLatin1Char('\n')))
            .toStdString();
    }

    // The moderator token the keychain holds, empty when none.
    QString storedToken()
    {
        std::optional<platform::Keychain::ReadResult> result;
        platform::Keychain::readPassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(),
                                         nullptr, [&](const platform::Keychain::ReadResult& r) { result = r; });
        testsupport::waitUntil([&] { return result.has_value(); }, kLimit);
        return result ? result->password : QString();
    }

    bool finishes(QProcess& process, int ms) { return process.waitForFinished(ms); }

    testsupport::XServer* x = nullptr;
    int serial = 0;  // this test's number in the process, for names of its own
    QString lastKeys;
    QString home;
    QString runtime;
    QString logPath;
    QProcess client;
    QProcess second;
};

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

}  // namespace

TEST_F(ClientUnderX, RunsItsWindowTakesALinkFromASecondStartAndQuitsCleanly)
{
    start(client);
    const qulonglong window = waitForWindow(QStringLiteral("Zorvo Plexa"));
    ASSERT_NE(window, 0u) << clientState();

    // The PIN screen above the dark footer, once the window has painted.
    QImage shot;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        return !shot.isNull() && near(shot.pixelColor(shot.width() / 2 - 40, shot.height() - 8), uiDarkBlueColor());
    }, kLimit));
    EXPECT_FALSE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), uiDarkBlueColor()));

    // The debug console came up with the debugging switched on.
    EXPECT_NE(waitForWindow(QStringLiteral("Debug Console")), 0u);

    // The Preferences shortcut opens a second window; Escape closes it.
    key(window, QStringLiteral("ctrl+comma"));
    const qulonglong preferences = waitForWindow(QStringLiteral("Preferences"));
    ASSERT_NE(preferences, 0u);
    key(preferences, QStringLiteral("Escape"));
    EXPECT_TRUE(x->waitForNoVisibleWindow(QStringLiteral("Preferences"), kLimit));

    // A second start hands its link over and ends without a window of its own (how fast it ends
    // is the launch benchmark's business, not a test's on a loaded machine). The links carry a
    // moderator token and no PIN: a PIN would start a lookup on the unreachable lookup server,
    // whose alert (modal) would come at no set moment and hold off Quit.
    const QString firstToken = QStringLiteral("secret-first-%1").arg(serial);
    const QString secondToken = QStringLiteral("secret-second-%1").arg(serial);
    start(second, {QStringLiteral("zorvoplexa://localhost/plexa/connect?token=") + firstToken});
    ASSERT_TRUE(finishes(second, kLimitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return logText().contains(QStringLiteral("Meeting link received: zorvoplexa://localhost/plexa/connect"));
    }, kLimit));

    // A start with a link over the limit names it and fails; its good link still goes over.
    start(second, {QStringLiteral("zorvoplexa://localhost/plexa/connect?token=") + secondToken,
                   QStringLiteral("zorvoplexa://localhost/") + QString(5000, QLatin1Char('x'))});
    ASSERT_TRUE(finishes(second, kLimitMs));
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_TRUE(second.readAll().contains("did not hand over link 2: 5023 bytes (at most 4096)"));
    // Both links carried out, in order (each a second after it came): the second's token is kept.
    EXPECT_TRUE(testsupport::waitUntil([&] { return storedToken() == secondToken; }, kLimit)) << clientState();
    EXPECT_EQ(logText().count(QStringLiteral("Meeting link received:")), 2);
    EXPECT_FALSE(logText().contains(QStringLiteral("secret"))) << "the query holds a token";

    // The run's working folder, on disk in the cache folder.
    QDir runs(home + QStringLiteral("/.cache/Zorvo/Plexa/working"));
    EXPECT_EQ(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).size(), 1);

    // Quit: exit 0, the log file marked clean, the working folder gone.
    key(window, QStringLiteral("ctrl+q"));
    ASSERT_TRUE(finishes(client, kLimitMs)) << clientState();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(logText().startsWith(QStringLiteral("true\n"))) << logText().left(40).toStdString();
    EXPECT_TRUE(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).isEmpty());
}

TEST_F(ClientUnderX, AStopAskedFromOutsideEndsTheRunAsQuitDoes)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Each run writes a log file of its own, newest first.
        QDir(home + QStringLiteral("/logs")).removeRecursively();
        start(client);
        ASSERT_NE(waitForWindow(QStringLiteral("Zorvo Plexa")), 0u) << clientState();
        ASSERT_TRUE(testsupport::waitUntil([&] { return logText().startsWith(QStringLiteral("false\n")); }, kLimit));
        QDir runs(home + QStringLiteral("/.cache/Zorvo/Plexa/working"));
        ASSERT_EQ(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).size(), 1);

        ::kill(static_cast<pid_t>(client.processId()), signal);
        ASSERT_TRUE(finishes(client, kLimitMs)) << clientState();
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0);
        EXPECT_TRUE(logText().startsWith(QStringLiteral("true\n"))) << logText().left(40).toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("Signal %1 received: quitting").arg(signal)));
        EXPECT_TRUE(runs.entryList({QStringLiteral("run-*")}, QDir::Dirs).isEmpty());
    }
}

TEST_F(ClientUnderX, ACrashWritesItsStackToTheLogFileAndExitsWithTheSignal)
{
    start(client);
    ASSERT_NE(waitForWindow(QStringLiteral("Zorvo Plexa")), 0u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logText().startsWith(QStringLiteral("false\n")); }, kLimit));
    ::kill(static_cast<pid_t>(client.processId()), SIGSEGV);
    ASSERT_TRUE(finishes(client, kLimitMs));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), SIGSEGV);
    EXPECT_TRUE(logText().contains(QStringLiteral("\n[Critical] AppDelegate: ")));
    EXPECT_TRUE(logText().startsWith(QStringLiteral("false\n")));
}

TEST_F(ClientUnderX, AShakeOfA400PixelWindowEndsWhereItBegan)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("shake me"));
    window.resize(400, 300);
    window.show();
    ASSERT_NE(waitForWindow(QStringLiteral("shake me")), 0u);
    // Where the window manager placed it, as this process has heard it: framed (Qt knows the
    // frame's margins) and at a place that reads the same twice.
    QPoint home(-1, -1);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QPoint before = home;
        home = window.pos();
        return home == before && window.frameGeometry() != window.geometry();
    }, kLimit));
    PrimaryWindowController::shakeWindow(&window);
    auto* shake = window.findChild<QPropertyAnimation*>(QStringLiteral("shake"));
    ASSERT_NE(shake, nullptr);
    // Stepped through its swings by hand, each one seen through the window manager: a loaded
    // machine may skip whole frames of a running animation.
    shake->pause();
    const int reach = qRound(window.frameGeometry().width() * 0.05);  // a tenth of the width from side to side
    EXPECT_GE(reach, 20);
    for (const int swing : {-reach, reach}) {
        shake->setCurrentTime(shake->duration() * (swing < 0 ? 1 : 2) / 9);
        EXPECT_TRUE(testsupport::waitUntil([&] { return window.pos() == home + QPoint(swing, 0); }, kLimit))
            << swing;
    }
    shake->resume();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return window.findChildren<QObject*>(QStringLiteral("shake")).isEmpty() && window.pos() == home; },
        kLimit));
}
