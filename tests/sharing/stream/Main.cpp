// The media stream end to end runs in a network namespace of this process's own: made before any
// thread exists, so that every thread of the test, the sound server it starts and the ICE agents
// inside it see only their own loopback. The X server starts before, in the machine's namespace:
// an X server's abstract socket belongs to its network namespace, so one started in a namespace of
// its own would take a display number another test's server already has and replace that
// server's socket in /tmp/.X11-unix. The test reaches it through that socket file.
#include "OwnNetwork.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString g_problem = QStringLiteral("not entered");

QString enterOwnNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        return QStringLiteral("cannot make a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    // A new namespace's loopback starts down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return QStringLiteral("no socket in the new namespace");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up ? QString() : QStringLiteral("cannot bring the namespace's loopback up");
}

}  // namespace

namespace streamtest {

QString ownNetworkProblem()
{
    return g_problem;
}

}  // namespace streamtest

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    }
    if (!listing) {
        testsupport::prepareProcessEnvironment();
        testsupport::sharedXServer();
        g_problem = enterOwnNetworkNamespace();
    }
    return testsupport::runTestsOnXServer(argc, argv);
}
