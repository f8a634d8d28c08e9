#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DebugMessagingConsumer;
class MessageHandlerProtocol;

// Fuzz harnesses: each takes arbitrary bytes, feeds them to the hub readers and checks what must
// hold for any input. A finding ends the process: a sanitizer report or a failed ZPFUZZ_CHECK.
// The same functions run under libFuzzer (fuzz/fuzz_<name>.cpp) and, for every file of
// fuzz/corpus/<name>/, in the ordinary test suite (tests/fuzz).
namespace zpfuzz {

using HarnessFunction = void (*)(const uint8_t* data, size_t size);

struct Harness {
    const char* name;  // also the folder of its seeds: fuzz/corpus/<name>
    HarnessFunction run;
};

// The element tree of the XML reader and the XML reading steps of the command base.
void xmlTree(const uint8_t* data, size_t size);
// Byte 0 picks a command of the table; the rest is the payload its reader gets.
void commandPayload(const uint8_t* data, size_t size);
// The binary readers: image response, echo index, file block (command and record).
void binaryReaders(const uint8_t* data, size_t size);
// Frame header, tile header and GUID helpers.
void streamHelpers(const uint8_t* data, size_t size);
// The connection's frame reader: byte 0 picks the size of each delivery, the rest is the byte
// stream from the hub; every complete frame goes to its command's reader.
void frameReader(const uint8_t* data, size_t size);
// Received viewer payloads: byte 0 picks the reader (0 image response, 1 echo index, 2 annotation
// stroke, 3 request to stop presenting), the rest is the payload.
void viewerPayloads(const uint8_t* data, size_t size);

// The readers of outside text and small binary records. Byte 0 picks the reader: 0 meeting link
// (command line, query, routing readings, masking), 1 PIN lookup reply, 2 hub completion
// document, 3 hub information XML, 4 discovery datagram, 5 DNS discovery answers and resolver
// configuration, 6 EDID block, 7 SDP answer, 8 received file name, 9 user-defaults file,
// 10 single-instance socket; the rest is the input.
void outsideText(const uint8_t* data, size_t size);
// The four readers of the enterprise lookup server's replies, as the application runs them (the
// reply in the manager's buffer, then the request finishing): byte 0 picks 0 PIN, 1 meeting ID,
// 2 profile, 3 moderator token; the rest is the reply.
void lookupReplies(const uint8_t* data, size_t size);
enum class LookupReader { Pin, MeetingID, Profile, ModeratorToken };
void lookupReply(LookupReader reader, const QByteArray& reply);
// Pictures: byte 0 picks 0 the picture decoder (PNG/JPEG of avatars and plug-ins), 1 a window
// icon (_NET_WM_ICON), 2 the viewer's JPEG composition; the rest is the input.
void pictures(const uint8_t* data, size_t size);

// Every harness, in a fixed order.
const std::vector<Harness>& allHarnesses();

// Process set-up of a libFuzzer executable: the application object (main-queue work needs one),
// standard paths in test mode, private user defaults, quiet logging.
void initializeFuzzerProcess(int* argc, char*** argv);

// No log lines, no prints, no alerts: the fast setting for fuzzing.
void quietLogging();
// Every switch on at the most detailed level, lines to `consumer`, prints and alerts to `handler`:
// the logging branches of the readers run too.
void verboseLogging(const std::shared_ptr<DebugMessagingConsumer>& consumer,
                    const std::shared_ptr<MessageHandlerProtocol>& handler);

// Runs the work the readers queued onto the main thread.
void drainMainQueue();

// Names the input under test in the report of a failed check (replays of saved inputs).
void setInputName(const std::string& name);

[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

}  // namespace zpfuzz

// A property that must hold for every input; its failure is a finding.
#define ZPFUZZ_CHECK(condition)                                        \
    do {                                                               \
        if (!(condition)) {                                            \
            ::zpfuzz::checkFailed(#condition, __FILE__, __LINE__);     \
        }                                                              \
    } while (0)

// The two entry points of a libFuzzer executable around one harness function.
#define ZPFUZZ_ENTRY_POINTS(function)                                                   \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                        \
    {                                                                                   \
        ::zpfuzz::initializeFuzzerProcess(argc, argv);                                  \
        return 0;                                                                       \
    }                                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)             \
    {                                                                                   \
        function(data, size);                                                           \
        return 0;                                                                       \
    }
