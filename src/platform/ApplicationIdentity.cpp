/*
 * Sets the application object's organisation, name and version. The version is the build-supplied
 * ZP_PROJECT_VERSION, which the #error makes mandatory at compile time.
 */
#include "platform/ApplicationIdentity.h"

#include <QCoreApplication>

#ifndef ZP_PROJECT_VERSION
#error "ZP_PROJECT_VERSION comes from the build (the project's VERSION)"
#endif

namespace platform {

QString ApplicationIdentity::version()
{
    return QStringLiteral(ZP_PROJECT_VERSION);
}

void ApplicationIdentity::configure()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Plexa"));
    configureVersion();
}

void ApplicationIdentity::configureVersion()
{
    QCoreApplication::setApplicationVersion(version());
}

}  // namespace platform
