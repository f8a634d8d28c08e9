#pragma once

#include <QString>

namespace testsupport {

// A private Secret Service for keychain tests: a session bus of the test's own (PrivateBus) and
// gnome-keyring's secrets component with an unlocked "login" keyring in the test run's scratch
// folder. Started at most once per test process and stopped by PID when
// the application object goes.
//
//     void SetUp() override
//     {
//         const QString missing = testsupport::SecretService::ensureStarted();
//         if (!missing.isEmpty()) ZP_SKIP_OR_FAIL(missing);
//     }
//
// Call it before anything in the process talks to the session bus: the process's
// DBUS_SESSION_BUS_ADDRESS is pointed at the private bus, and a bus connection made earlier keeps
// its old address. Child processes started afterwards inherit the address and share the keyring.
class SecretService {
public:
    // Empty when the service runs; otherwise why it cannot (a missing program, a daemon that did
    // not come up), for a skip message.
    static QString ensureStarted();
    // The private bus's address, empty before a successful start.
    static QString busAddress();
};

}  // namespace testsupport
