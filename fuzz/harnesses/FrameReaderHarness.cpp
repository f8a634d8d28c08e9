#include "harnesses/Harnesses.h"

#include "harnesses/HubSession.h"
#include "hub/commands/Command.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "platform/Stream.h"

#include <QByteArray>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace zpfuzz {

namespace {

using Frame = std::pair<qint64, QByteArray>;

// Passes each frame on to the real command after noting it, so that what the reader hands over
// can be compared with how the bytes split into frames.
class NotingCommand : public Command {
public:
    NotingCommand(std::shared_ptr<Command> real, std::vector<Frame>& log)
        : Command(real->command()), m_real(std::move(real)), m_log(log)
    {
    }
    void handleIncoming(const QByteArray& payload) override
    {
        m_log.emplace_back(commandID(), payload);
        m_real->handleIncoming(payload);
    }
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override
    {
        return m_real->buildOutgoing(parameters);
    }

private:
    std::shared_ptr<Command> m_real;
    std::vector<Frame>& m_log;
};

// The frames a byte stream holds, cut by the frame layout alone: IDs 0 and 1 are bare headers,
// an over-long payload ends the stream, an incomplete frame at the end is not handed over.
std::vector<Frame> expectedFrames(const QByteArray& stream)
{
    std::vector<Frame> frames;
    qsizetype pos = 0;
    while (stream.size() - pos >= StreamHelperFunctions::kHeaderLength) {
        const QByteArray header = stream.sliced(pos, StreamHelperFunctions::kHeaderLength);
        const qint64 id = StreamHelperFunctions::readHeaderField(header, QStringLiteral("commandID"));
        const qint64 length = StreamHelperFunctions::readHeaderField(header, QStringLiteral("dataLength"));
        pos += StreamHelperFunctions::kHeaderLength;
        if (id <= 1) {
            continue;
        }
        if (length > CDSDelegate::kMaxPayloadLength || length > stream.size() - pos) {
            break;
        }
        if (CommandFactory::create(id)) {
            frames.emplace_back(id, stream.sliced(pos, length));
        }
        pos += length;
    }
    return frames;
}

}  // namespace

void frameReader(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    // Byte 0: the size of each delivery (0: everything at once).
    const qsizetype chunk = data[0] == 0 ? static_cast<qsizetype>(size) : data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    HubSession::begin();
    // A connection of the reader's own (no delegates) whose hub has been accepted: the reader
    // reads what arrives.
    const auto connection = std::make_shared<ClientDataStream>(QString(), 0);
    connection->setServerValidationInProcess(true);
    connection->setServerValidated(true);

    std::vector<Frame> handedOver;
    auto reader = std::make_shared<CDSDelegate>();
    reader->registerCDS(connection);
    reader->setCommandLookup([&handedOver](qint64 commandID) -> std::shared_ptr<Command> {
        std::shared_ptr<Command> real = CommandFactory::create(commandID);
        return real ? std::make_shared<NotingCommand>(std::move(real), handedOver) : nullptr;
    });
    auto input = std::make_shared<platform::DataInputStream>();
    input->setDelegate(reader);
    reader->registerInputStream(input);
    input->open();

    for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
        input->appendData(stream.mid(pos, chunk));
    }
    drainMainQueue();

    // Every complete frame reached its command once, whole and in order; the state is one of three.
    ZPFUZZ_CHECK(handedOver == expectedFrames(stream));
    ZPFUZZ_CHECK(reader->myDataLength() >= 0);
    if (reader->headerHasBeenPartiallyRead()) {
        ZPFUZZ_CHECK(!reader->headerHasBeenRead());
        ZPFUZZ_CHECK(reader->myDataLength() > 0 && reader->myDataLength() < StreamHelperFunctions::kHeaderLength);
    }
    if (reader->headerHasBeenRead()) {
        ZPFUZZ_CHECK(reader->myDataLength() > 0 && reader->myDataLength() <= CDSDelegate::kMaxPayloadLength);
    }
    if (!reader->stopped()) {
        ZPFUZZ_CHECK(!input->hasBytesAvailable());
    }

    input->finish();
    drainMainQueue();
}

}  // namespace zpfuzz
