/*
 * Predicts from a payload alone which probe events a handful of hub commands must raise, and
 * checks the recorded events against that prediction. checkExpectedEvents dispatches on the
 * command: text commands decode the payload first, the echo and image readers inspect fixed byte
 * positions, and every other command passes unchecked. Where the reader may drop part of the
 * input, only a bound is checked rather than an exact list.
 */
#include "harnesses/Expectations.h"

#include "harnesses/Harnesses.h"
#include "hub/commands/Command.h"
#include "hub/commands/ViewerRequestImageResponseCommand.h"

#include <QtEndian>

#include <cstring>

namespace zpfuzz {

namespace {

bool named(const EventProbe::Event& event, const char* name)
{
    // Names are compared as strings, since equal literals need not share an address.
    return std::strcmp(event.name, name) == 0;
}

void expectOnly(const std::vector<EventProbe::Event>& events, const char* name)
{
    ZPFUZZ_CHECK(events.size() == 1 && named(events.front(), name));
}

void checkLockStatus(const QByteArray& payload, const std::vector<EventProbe::Event>& events)
{
    const std::optional<QString> text = Command::decodeUtf8(payload);
    if (text && !text->contains(QLatin1String("QNCLockStatusChange"))) {
        ZPFUZZ_CHECK(events.empty());
        return;
    }
    // Unreadable text counts as unlocked.
    const bool locked = text && !text->contains(QLatin1String(">Unlocked<"));
    expectOnly(events, "streamLockStatusChangeEvent");
    ZPFUZZ_CHECK(events.front().value == locked);
}

void checkDropMessage(const QByteArray& payload, const std::vector<EventProbe::Event>& events)
{
    const std::optional<QString> text = Command::decodeUtf8(payload);
    if (!text) {
        ZPFUZZ_CHECK(events.empty());
        return;
    }
    // The keywords are tried in this order, so text holding both HubInLockedMeeting and
    // FailHubReset yields 0; text with none of them falls back to 1.
    qint64 reason = 1;
    if (text->contains(QLatin1String("HubInLockedMeeting"))) {
        reason = 0;
    } else if (text->contains(QLatin1String("FailHubReset"))) {
        reason = 1;
    } else if (text->contains(QLatin1String("FailAddMeeting"))) {
        reason = 2;
    } else if (text->contains(QLatin1String("HubResetTimeout"))) {
        reason = 3;
    }
    // Reason 0 is preceded by the locked-before-join event, so two events arrive and the drop
    // event sits at index 1.
    const std::size_t first = reason == 0 ? 1 : 0;
    ZPFUZZ_CHECK(events.size() == first + 1);
    if (reason == 0) {
        ZPFUZZ_CHECK(named(events[0], "streamMeetingLockedBeforeJoin"));
    }
    ZPFUZZ_CHECK(named(events[first], "streamDropMessageEvent") && events[first].value == reason);
}

void checkEcho(const QByteArray& payload, const std::vector<EventProbe::Event>& events)
{
    if (payload.isEmpty()) {
        ZPFUZZ_CHECK(events.empty());
        return;
    }
    if (payload[0] == 0) {
        // Asked for by the hub: raised with the flag set, whatever the length.
        QByteArray reply = payload;
        // Example: payload 00 AB gives one event with bytes 01 AB.
        reply[0] = 1;
        expectOnly(events, "streamEchoIndexEvent");
        ZPFUZZ_CHECK(events.front().bytes == reply);
        return;
    }
    if (payload.size() < 2) {
        ZPFUZZ_CHECK(events.size() <= 1);  // no kind byte: either choice is sound
        return;
    }
    const uint8_t kind = static_cast<uint8_t>(payload[1]);
    if (kind != 0xFF && kind != 0x80 && payload.size() < 25) {
        // A frame-index echo too short to hold its index may be dropped before the presenter reads it.
        ZPFUZZ_CHECK(events.empty() || (events.size() == 1 && named(events.front(), "streamEchoViewerIndex")));
        return;
    }
    // From here on, the kind byte is 0xFF or 0x80, or the payload holds at least 25 bytes, so
    // exactly one event carrying the unchanged payload is due.
    expectOnly(events, kind == 0xFF ? "streamEchoFileTransfer" : kind == 0x80 ? "streamEchoNetStats" : "streamEchoViewerIndex");
    ZPFUZZ_CHECK(events.front().bytes == payload);
}

// Tiles that fit, read from the start up to the first that does not: at least these are raised.
void checkImageResponse(const QByteArray& payload, const std::vector<EventProbe::Event>& events)
{
    using Reader = ViewerRequestImageResponseCommand;
    for (const EventProbe::Event& event : events) {
        ZPFUZZ_CHECK(named(event, "streamNewImageEvent"));
    }
    if (payload.size() < Reader::kHeaderLength) {
        ZPFUZZ_CHECK(events.empty());
        return;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    // Width and height are little-endian 32-bit values at bytes 17 and 21 of the header.
    const qint64 width = qFromLittleEndian<quint32>(bytes + 17);
    const qint64 height = qFromLittleEndian<quint32>(bytes + 21);
    // Each tile needs at least an 8-byte header; for example, a 20-byte tail after the header
    // gives 20/8 = 2, plus one, so at most 3 events.
    const qsizetype maxTiles = (payload.size() - Reader::kHeaderLength) / 8 + 1;
    ZPFUZZ_CHECK(static_cast<qsizetype>(events.size()) <= maxTiles);
    if (width > Reader::kMaxPictureSide || height > Reader::kMaxPictureSide) {
        return;  // a picture larger than accepted may be dropped whole
    }
    std::size_t fitting = 0;
    qsizetype offset = Reader::kHeaderLength;
    while (payload.size() - offset >= 8) {
        const qint64 n = qFromLittleEndian<quint32>(bytes + offset);
        offset += 8;
        if (n > payload.size() - offset) {
            break;
        }
        // Tiles of zero length are walked past but not counted, as no image is expected for them.
        fitting += n > 0 ? 1 : 0;
        offset += n;
    }
    ZPFUZZ_CHECK(events.size() >= std::min<std::size_t>(fitting, Reader::kMaxTilesPerResponse));
}

}  // namespace

void checkExpectedEvents(CommandEnum command, const QByteArray& payload, const std::vector<EventProbe::Event>& events)
{
    switch (command) {
    case CommandEnum::kQNC_LOCK_STATUS:
        checkLockStatus(payload, events);
        break;
    case CommandEnum::kQNC_DROP_MESSAGE:
        checkDropMessage(payload, events);
        break;
    case CommandEnum::kQNC_RESET_HUB:
        expectOnly(events, "streamHubResetEvent");
        break;
    case CommandEnum::kQNC_MESSAGE:
        expectOnly(events, "streamSessionLockedEvent");
        break;
    case CommandEnum::kQNC_REQUEST_DROP_USER:
        expectOnly(events, "streamRequestDropUserEvent");
        break;
    case CommandEnum::kQNC_REQUEST_DROP_MEETING:
        expectOnly(events, "streamRequestDropMeetingEvent");
        break;
    case CommandEnum::kQNC_FILEIO_FILEBLOCK:
        // A file block payload of 21 bytes or more raises exactly one block event; shorter
        // payloads raise nothing.
        if (payload.size() >= 21) {
            expectOnly(events, "streamFileBlockEvent");
        } else {
            ZPFUZZ_CHECK(events.empty());
        }
        break;
    case CommandEnum::kQNC_ECHO_INDEX:
        checkEcho(payload, events);
        break;
    case CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE:
        checkImageResponse(payload, events);
        break;
    default:
        break;
    }
}

}  // namespace zpfuzz
