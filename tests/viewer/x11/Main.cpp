// The viewer's end-to-end tests run their windows on an Xvfb of their own with evilwm.
#include "support/XServer.h"

int main(int argc, char** argv)
{
    testsupport::XServer::Options options;
    options.screen = QStringLiteral("1280x800x24");
    return testsupport::runTestsOnXServer(argc, argv, options);
}
