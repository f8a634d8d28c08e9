// The X11 tests of presenting run on one Xvfb of their own with Openbox (which keeps windows that
// ask to stay above), its screen split into two monitors as `xrandr --setmonitor` makes them: LEFT
// holds the output, RIGHT has none and is the primary one (the asterisk), so that the primary
// monitor is not the server's first.
#include "support/XServer.h"

int main(int argc, char** argv)
{
    testsupport::XServer::Options options;
    options.windowManager = testsupport::XServer::WindowManager::Openbox;
    options.screen = QStringLiteral("2560x1024x24");
    options.monitorHook = [](testsupport::XServer& x) {
        return x.runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                    QStringLiteral("1280/338x1024/270+0+0"), QStringLiteral("screen")}) == 0 &&
               x.runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("*RIGHT"),
                                                    QStringLiteral("1280/338x1024/270+1280+0"), QStringLiteral("none")}) == 0;
    };
    return testsupport::runTestsOnXServer(argc, argv, options);
}
