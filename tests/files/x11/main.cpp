// This executable's widgets live on a private X server (Xvfb with evilwm), like the client's. HOME
// and the XDG folders point into the test run's scratch folder first, so the Downloads folder and
// everything else the client writes stay inside it.
#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QDir>

int main(int argc, char** argv)
{
    const QString home = testsupport::scratchDir() + QStringLiteral("/home");
    for (const char* folder : {"/.config", "/.local/share", "/.cache"}) {
        QDir().mkpath(home + QLatin1String(folder));
    }
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home + QStringLiteral("/Downloads")).toUtf8());
    return testsupport::runTestsOnXServer(argc, argv);
}
