// The X11 tests of presenting applications run on one Xvfb of their own with evilwm. The same
// executable, started with "--test-window", is the other program whose windows are presented.
#include "support/XServer.h"

#include <cstring>

int runTestWindow(int argc, char** argv);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--test-window") == 0) {
        return runTestWindow(argc, argv);
    }
    return testsupport::runTestsOnXServer(argc, argv);
}
