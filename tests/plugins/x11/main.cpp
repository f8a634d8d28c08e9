// This executable's widgets live on a private X server (Xvfb with evilwm), like the client's.
#include "support/XServer.h"

int main(int argc, char** argv)
{
    return testsupport::runTestsOnXServer(argc, argv);
}
