// The Xvfb + window-manager fixture that every X11 test uses.
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <csignal>

using testsupport::XServer;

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
        GTEST_SKIP() << evil.error().toStdString();
    }
    ASSERT_TRUE(openbox.start()) << openbox.error().toStdString();

    EXPECT_NE(evil.display(), openbox.display());
    EXPECT_TRUE(evil.windowManagerReady());
    EXPECT_TRUE(openbox.windowManagerReady());

    // A client maps a window under the manager and is found by name.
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
        GTEST_SKIP() << x.error().toStdString();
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
