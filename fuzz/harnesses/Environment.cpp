/*
 * Sets up the process the harnesses run in and holds their shared helpers: the fixed harness
 * table, one-time process set-up, two logging presets, a pump for queued main-thread work, and
 * failure reporting for ZPFUZZ_CHECK. initializeFuzzerProcess must run before any harness, since
 * readers post work that needs the application object it creates. quietLogging is its last logging
 * step, and verboseLogging replaces the same handlers with ones the caller owns. checkFailed reads
 * the name stored by setInputName, so a failed replay names its input.
 */
#include "harnesses/Harnesses.h"

#include "logging/DebugMessagingConsumer.h"
#include "logging/Message.h"
#include "logging/MessageHandler.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace zpfuzz {

namespace {

// Swallows every message and its details, so no log line, print or alert reaches a screen or file.
class DiscardingHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString& /*message*/, const std::optional<QString>& /*details*/) override {}
};

}  // namespace

const std::vector<Harness>& allHarnesses()
{
    static const std::vector<Harness> harnesses = {
        {"xml_tree", &xmlTree},
        {"command_payload", &commandPayload},
        {"binary_readers", &binaryReaders},
        {"stream_helpers", &streamHelpers},
        {"frame_reader", &frameReader},
        {"viewer_payloads", &viewerPayloads},
        {"outside_text", &outsideText},
        {"lookup_replies", &lookupReplies},
        {"pictures", &pictures},
    };
    return harnesses;
}

void initializeFuzzerProcess(int* argc, char*** argv)
{
    // A private runtime folder keeps Qt quiet; nothing of the user's is read or written.
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/zpfuzz-XXXXXX"));
    const QString runtime = scratch.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // Owner-only access, the mode Qt expects of a runtime directory.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Lives for the whole process: readers post work to the main queue.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZorvoFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("PlexaFuzz"));
    platform::UserDefaults::standard().setStorageLocation(scratch.path() + QStringLiteral("/defaults.ini"));
    quietLogging();
    // Some readers print to standard output directly; libFuzzer reports on standard error.
    if (!std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "standard output stays open\n");
    }
}

void quietLogging()
{
    Message::setDebugSettings(false, 4, false, false, false);
    Message::setSTREAMEVENTS_INCOMING(false);
    Message::setSTREAMEVENTS_OUTGOING(false);
    Message::setConsumers({});
    const auto discard = std::make_shared<DiscardingHandler>();
    Message::setPrintHandler(discard);
    Message::setLogHandler(discard);
    Message::setUiHandler(discard);
}

void verboseLogging(const std::shared_ptr<DebugMessagingConsumer>& consumer,
                    const std::shared_ptr<MessageHandlerProtocol>& handler)
{
    Message::setDebugSettings(true, -4, true, true, true);
    Message::setSTREAMEVENTS_INCOMING(true);
    Message::setSTREAMEVENTS_OUTGOING(true);
    Message::setConsumers({consumer});
    Message::setPrintHandler(handler);
    Message::setLogHandler(handler);
    Message::setUiHandler(handler);
}

void drainMainQueue()
{
    QCoreApplication::sendPostedEvents();
}

namespace {
// A function-local static built on first use; it stays empty until setInputName is called, and
// while empty the failure line carries no input suffix.
std::string& inputName()
{
    static std::string name;
    return name;
}
}  // namespace

void setInputName(const std::string& name)
{
    inputName() = name;
}

void checkFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "ZPFUZZ_CHECK failed: %s (%s:%d)%s%s\n", condition, file, line,
                 inputName().empty() ? "" : " on input ", inputName().c_str());
    // Flushed by hand because abort does not flush stdio buffers.
    std::fflush(stderr);
    std::abort();
}

}  // namespace zpfuzz
