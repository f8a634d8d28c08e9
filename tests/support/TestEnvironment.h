#pragma once

#include "logging/DebugMessagingConsumer.h"
#include "logging/MessageHandler.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// A test that needs something of the machine (an X server, the Secret Service, a sound server, a
// resolver, a network namespace, a tool) and finds it missing. A developer running a test by hand
// sees it skipped with the reason; with ZP_REQUIRE_ENVIRONMENT=1 (CI, `make test`), where
// scripts/setup.sh has installed all of it, the test fails with the reason instead, so that a
// fixture that did not come up can never pass for a skip. Returns from the calling function.
//
//     if (!testsupport::sharedXServer()) {
//         ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
//     }
#define ZP_SKIP_OR_FAIL(reason)                                                            \
    do {                                                                                   \
        const std::string zpMissing_ = ::testsupport::missingText(reason);                \
        if (::testsupport::environmentRequired()) {                                        \
            GTEST_FAIL() << "required by ZP_REQUIRE_ENVIRONMENT=1 but missing: " << zpMissing_; \
        }                                                                                  \
        GTEST_SKIP() << zpMissing_;                                                        \
    } while (false)

// For a test that runs on with less when something of the machine is missing (it leaves out the
// part that needs it): in strict mode that is a failure with the reason; the test goes on.
#define ZP_EXPECT_ENVIRONMENT(present, reason)                                                    \
    do {                                                                                          \
        if (!(present) && ::testsupport::environmentRequired()) {                                 \
            ADD_FAILURE() << "required by ZP_REQUIRE_ENVIRONMENT=1 but missing: "                 \
                          << ::testsupport::missingText(reason);                                  \
        }                                                                                         \
    } while (false)

// The few tests that can never run on a machine of another kind skip there even in strict mode,
// with the reason. CI runs as root, so none of them skips there. These are all of them:
//   - WorkingFolderTest.RefusesAFolderOwnedBySomeoneElse (gives a folder to another user)
//   - LinkLaunch.ALinkWaitsForTheDiscoveryItStarted, Submission.APinTypedWhileTheServerIsSoughtWaitsForTheSearch,
//     Discovery.* and every other user of Dnsmasq or SilentResolver (a resolver on port 53)
//   - every user of NetworkNamespace: LinkEndToEnd.*, StandAloneDiscovery.*, LobbyStandAlone.*,
//     StreamEndToEnd.* ("ip netns" needs root)
#define ZP_REQUIRE_ROOT(reason)                                  \
    do {                                                         \
        if (!::testsupport::runningAsRoot()) {                   \
            GTEST_SKIP() << "needs root: " << (reason);          \
        }                                                        \
    } while (false)

namespace testsupport {

// Before the application exists: a private XDG_RUNTIME_DIR and HOME-like folders.
void prepareProcessEnvironment();
// After: test mode for standard paths and a fresh user-defaults file.
void prepareApplication();

// True when ZP_REQUIRE_ENVIRONMENT=1: a missing part of the test environment fails the test.
bool environmentRequired();
bool runningAsRoot();
std::string missingText(const QString& reason);
std::string missingText(const std::string& reason);
std::string missingText(const char* reason);

// A folder of the test run's own, removed at exit.
QString scratchDir();

// A helper program started through `process` ends with the test process, however that ends
// (SIGTERM when the test process dies). Call before start().
void endWithTestProcess(QProcess& process);

// Resets the logger to its start state and gives the user defaults a fresh empty file.
void resetLoggerAndDefaults();

// Processes events until pred() holds or the deadline passes; returns pred(). The default limit
// is for a loaded machine or a sanitizer build: a wait that succeeds ends as soon as pred() holds.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A log consumer that keeps every line, from any thread.
class RecordingConsumer : public DebugMessagingConsumer {
public:
    void debug(const QString& line) override;
    QStringList lines() const;
    bool contains(const QString& needle) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A message handler that keeps every message and its details.
class RecordingHandler : public MessageHandlerProtocol {
public:
    struct Entry {
        QString message;
        std::optional<QString> details;
    };
    void showMessage(const QString& message, const std::optional<QString>& details) override;
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace testsupport
