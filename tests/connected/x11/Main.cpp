// The connected screen's end-to-end tests run the real main window on a private X server (Xvfb
// with evilwm).
#include "support/XServer.h"

int main(int argc, char** argv)
{
    return testsupport::runTestsOnXServer(argc, argv);
}
