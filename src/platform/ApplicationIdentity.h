#pragma once

#include <QString>

namespace platform {

// The client's name and version as the program, its settings and the hub see them.
class ApplicationIdentity {
public:
    // The project's version (CMake's project VERSION), e.g. "1.0.0": the short version string
    // that the authentication and reconnect requests carry.
    static QString version();
    // At start-up, once the application object exists: organisation "Zorvo", name "Plexa" (which
    // place the user defaults) and the version (QCoreApplication::applicationVersion).
    static void configure();
    // The version only, for programs that keep names of their own (tests).
    static void configureVersion();
};

}  // namespace platform
