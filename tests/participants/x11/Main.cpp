// The participants panel end to end: its windows live on a private X server with a window manager.
#include "support/XServer.h"

int main(int argc, char** argv)
{
    return testsupport::runTestsOnXServer(argc, argv);
}
