// The real client under Xvfb and evilwm, with debugging on in a private home: its window, the
// Preferences shortcut, the hand-over of a link by a second start, Quit and a crash.
#include "app/PrimaryWindowController.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"
#include "ui/ShellColors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <csignal>

namespace {

class ClientUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = testsupport::sharedXServer();
        if (!x) {
            GTEST_SKIP() << "no X server: " << testsupport::sharedXServerError().toStdString();
        }
        static int n = 0;
        home = testsupport::scratchDir() + QStringLiteral("/client-home-%1").arg(n++);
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
        QProcessEnvironment env = x->environment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No login manager in a test: the client logs that once and runs on.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZP_CLIENT_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // The visible top-level window of that exact title, or 0.
    qulonglong findWindow(const QString& title)
    {
        QString out;
        x->runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$')},
                   &out);
        const QStringList ids = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return ids.isEmpty() ? 0 : ids.first().toULongLong();
    }

    qulonglong waitForWindow(const QString& title)
    {
        qulonglong id = 0;
        testsupport::waitUntil([&] { return (id = findWindow(title)) != 0; });
        return id;
    }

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

    void key(qulonglong window, const QString& keys)
    {
        x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                 QString::number(window)});
        x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    bool finishes(QProcess& process, int ms) { return process.waitForFinished(ms); }

    testsupport::XServer* x = nullptr;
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
    ASSERT_NE(window, 0u) << client.readAll().toStdString();

    // The PIN screen above the dark footer, once the window has painted.
    QImage shot;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        return !shot.isNull() && near(shot.pixelColor(shot.width() / 2 - 40, shot.height() - 8), uiDarkBlueColor());
    }));
    EXPECT_FALSE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), uiDarkBlueColor()));

    // The debug console came up with the debugging switched on.
    EXPECT_NE(waitForWindow(QStringLiteral("Debug Console")), 0u);

    // The Preferences shortcut opens a second window; Escape closes it.
    key(window, QStringLiteral("ctrl+comma"));
    const qulonglong preferences = waitForWindow(QStringLiteral("Preferences"));
    ASSERT_NE(preferences, 0u);
    key(preferences, QStringLiteral("Escape"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return findWindow(QStringLiteral("Preferences")) == 0; }));

    // A second start hands its link over and ends at once.
    QElapsedTimer timer;
    timer.start();
    start(second, {QStringLiteral("zorvoplexa://localhost/plexa/connect?pin=123456&token=secret")});
    ASSERT_TRUE(finishes(second, 2000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return logText().contains(QStringLiteral("Meeting link received: zorvoplexa://localhost/plexa/connect"));
    }));
    EXPECT_FALSE(logText().contains(QStringLiteral("secret"))) << "the query may hold a token";

    QDir run(runtime);
    EXPECT_EQ(run.entryList({QStringLiteral("zpWorking-*")}, QDir::Dirs).size(), 1);

    // Quit: exit 0, the log file marked clean, the working folder gone.
    key(window, QStringLiteral("ctrl+q"));
    ASSERT_TRUE(finishes(client, 10000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(logText().startsWith(QStringLiteral("true\n"))) << logText().left(40).toStdString();
    EXPECT_TRUE(run.entryList({QStringLiteral("zpWorking-*")}, QDir::Dirs).isEmpty());
}

TEST_F(ClientUnderX, ACrashWritesItsStackToTheLogFileAndExitsWithTheSignal)
{
    start(client);
    ASSERT_NE(waitForWindow(QStringLiteral("Zorvo Plexa")), 0u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logText().startsWith(QStringLiteral("false\n")); }));
    ::kill(static_cast<pid_t>(client.processId()), SIGSEGV);
    ASSERT_TRUE(finishes(client, 10000));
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return findWindow(QStringLiteral("shake me")) != 0; }));
    const QPoint home = window.pos();
    PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(150));
    int leftmost = home.x();
    int rightmost = home.x();
    PrimaryWindowController::shakeWindow(&window);
    testsupport::waitUntil([&] {
        leftmost = std::min(leftmost, window.pos().x());
        rightmost = std::max(rightmost, window.pos().x());
        return window.findChildren<QObject*>(QStringLiteral("shake")).isEmpty();
    });
    PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(750));
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.pos() == home; }, std::chrono::seconds(2)));
    EXPECT_LE(leftmost, home.x() - 10);
    EXPECT_GE(rightmost, home.x() + 10);
}
