// The Xvfb + window-manager fixture that every X11 test uses.
#include "support/TestEnvironment.h"
#include "support/XDesktop.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

bool processGone(pid_t pid)
{
    return kill(pid, 0) != 0;
}

}  // namespace

TEST(XServerTest, TwoServersWithEachWindowManagerRunSideBySideAndStopByPid)
{
    XServer evil;
    XServer::Options openboxOptions;
    openboxOptions.windowManager = XServer::WindowManager::Openbox;
    XServer openbox(openboxOptions);
    if (!evil.start()) {
        ZP_SKIP_OR_FAIL(evil.error());
    }
    ASSERT_TRUE(openbox.start()) << openbox.error().toStdString();

    EXPECT_NE(evil.display(), openbox.display());
    EXPECT_TRUE(evil.windowManagerReady());
    EXPECT_TRUE(openbox.windowManagerReady());

    // A tool reaches the server it was given.
    QString out;
    ASSERT_EQ(evil.runTool(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, &out), 0);
    EXPECT_EQ(out.trimmed(), QStringLiteral("1280 800"));

    const pid_t xvfb = evil.xvfbPid();
    const pid_t wm = evil.windowManagerPid();
    evil.stop();
    EXPECT_TRUE(processGone(xvfb));
    EXPECT_TRUE(processGone(wm));
    EXPECT_FALSE(evil.isRunning());
    evil.stop();  // a second stop is harmless
    EXPECT_TRUE(openbox.windowManagerReady());
}

// A search for a window waits for it until its limit, and the wait for no window of a title until
// the last one has gone. Here the window shows, and later goes, only after the first look: a timer
// of the event loop that the waits run maps it and unmaps it.
TEST(XServerTest, ASearchWaitsForTheWindowToShowAndTheWaitForItToGo)
{
    XServer x;
    if (!x.start()) {
        ZP_SKIP_OR_FAIL(x.error());
    }
    testsupport::XConnection connection(x.display());
    ASSERT_TRUE(connection.isValid());
    xcb_connection_t* c = connection.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection.root(), 20, 20, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray title = "Window shown late";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, quint32(title.size()),
                        title.constData());
    connection.sync();
    const QString name = QString::fromLatin1(title);
    const auto later = [&](auto change) {
        QTimer::singleShot(0, [&, change] {
            change(c, window);
            xcb_flush(c);
        });
    };

    // Made but not mapped: not found, and nothing to wait for.
    EXPECT_EQ(x.findVisibleWindow(name, 0ms), 0u);
    EXPECT_TRUE(x.waitForNoVisibleWindow(name, 0ms));

    later(xcb_map_window);
    EXPECT_EQ(x.findVisibleWindow(name), window);
    // Shown, it stays shown for as long as the wait for it to go may take.
    EXPECT_FALSE(x.waitForNoVisibleWindow(name, 300ms));

    later(xcb_unmap_window);
    EXPECT_TRUE(x.waitForNoVisibleWindow(name));
    EXPECT_EQ(x.findVisibleWindow(name, 0ms), 0u);
}

// Many servers starting at once, half with each manager: the readiness check only reads the
// server, so it never holds the root window at the moment a manager tries to take it.
TEST(XServerTest, FortyServersStartingAtOnceAllComeUpWithTheirManagers)
{
    constexpr int kServers = 40;
    std::vector<std::unique_ptr<XServer>> servers;
    for (int i = 0; i < kServers; ++i) {
        XServer::Options options;
        options.windowManager = i % 2 ? XServer::WindowManager::Openbox : XServer::WindowManager::Evilwm;
        options.screen = QStringLiteral("320x240x24");
        // Forty servers may share two cores.
        options.startTimeout = std::chrono::minutes(3);
        servers.push_back(std::make_unique<XServer>(options));
    }
    std::vector<char> started(kServers, 0);
    std::vector<std::thread> starters;
    for (int i = 0; i < kServers; ++i) {
        starters.emplace_back([&, i] { started[i] = servers[i]->start(); });
    }
    for (std::thread& t : starters) {
        t.join();
    }
    std::set<QString> displays;
    for (int i = 0; i < kServers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(started[i]) << servers[i]->error().toStdString();
        EXPECT_TRUE(servers[i]->windowManagerReady());
        EXPECT_FALSE(processGone(servers[i]->windowManagerPid()));
        displays.insert(servers[i]->display());
    }
    EXPECT_EQ(displays.size(), size_t(kServers));
}

TEST(XServerTest, MonitorHookRunsAfterTheWindowManagerAndCanFailTheStart)
{
    XServer::Options options;
    options.screen = QStringLiteral("1600x600x24");
    options.monitorHook = [](XServer& x) {
        return x.runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("left"),
                                                    QStringLiteral("800/200x600/150+0+0"), QStringLiteral("none")}) == 0;
    };
    XServer x(options);
    if (!x.start()) {
        ZP_SKIP_OR_FAIL(x.error());
    }
    QString monitors;
    ASSERT_EQ(x.runTool(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")}, &monitors), 0);
    EXPECT_TRUE(monitors.contains(QStringLiteral("left"))) << monitors.toStdString();

    XServer::Options failing;
    failing.monitorHook = [](XServer& s) {
        s.setError(QStringLiteral("no monitors for you"));
        return false;
    };
    XServer refused(failing);
    EXPECT_FALSE(refused.start());
    EXPECT_EQ(refused.error(), QStringLiteral("no monitors for you"));
    EXPECT_FALSE(refused.isRunning());
}

// Strict mode end to end: a test of this executable whose Xvfb is missing skips when run by hand
// and fails with the reason under ZP_REQUIRE_ENVIRONMENT=1.
TEST(XServerTest, WithoutXvfbATestSkipsByHandAndFailsInStrictMode)
{
    const QString emptyPath = testsupport::scratchDir() + QStringLiteral("/no-programs");
    ASSERT_TRUE(QDir().mkpath(emptyPath));
    const struct {
        const char* strict;
        int exitCode;
        const char* verdict;
    } rows[] = {{"0", 0, "[  SKIPPED ] XServerTest.TwoServers"}, {"1", 1, "[  FAILED  ] XServerTest.TwoServers"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strict);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), emptyPath);
        environment.insert(QStringLiteral("ZP_REQUIRE_ENVIRONMENT"), QString::fromLatin1(row.strict));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=XServerTest.TwoServersWithEachWindowManagerRunSideBySideAndStopByPid")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), row.exitCode) << output.constData();
        EXPECT_TRUE(output.contains(row.verdict)) << output.constData();
        EXPECT_TRUE(output.contains("Xvfb is not installed")) << output.constData();
    }
}
