#include "hub/connection/CDSDelegate.h"

#include "hub/commands/Command.h"
#include "hub/commands/CommandConnection.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "lookup/HUBConnectionData.h"

#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

namespace {
const QString kClass = QStringLiteral("CDSDelegate");
}

CDSDelegate::CDSDelegate() = default;

void CDSDelegate::registerCDS(const std::shared_ptr<ClientDataStream>& cds)
{
    Message::stackTrace(kClass, QStringLiteral("registerCDS"));
    m_cds = cds;
}

void CDSDelegate::registerInputStream(const std::shared_ptr<platform::InputStream>& stream)
{
    Message::stackTrace(kClass, QStringLiteral("registerInputStream"));
    m_inputStream = stream;
}

void CDSDelegate::registerOutputStream(const std::shared_ptr<platform::OutputStream>& stream)
{
    Message::stackTrace(kClass, QStringLiteral("registerOutputStream"));
    m_outputStream = stream;
}

void CDSDelegate::setCommandLookup(CommandLookup lookup)
{
    m_commandLookup = std::move(lookup);
}

void CDSDelegate::stream(platform::Stream* aStream, platform::StreamEvent eventCode)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("stream"));
    const auto self = shared_from_this();
    // Held for the whole event: a handler that ends the connection drops its last other owner.
    const auto cds = m_cds.lock();
    const bool isInput = m_inputStream && aStream == m_inputStream.get();
    const QString prefix = isInput ? QStringLiteral("Input Stream: ") : QStringLiteral("Output Stream: ");

    if (m_holds > 0 && (eventCode == platform::StreamEvent::ErrorOccurred || eventCode == platform::StreamEvent::EndEncountered)) {
        // Frames that arrived before the end are still to be handed over.
        if (m_endWhileHeld == platform::StreamEvent::None) {
            m_endWhileHeld = eventCode;
        }
        return;
    }
    switch (eventCode) {
    case platform::StreamEvent::ErrorOccurred:
        Message::print(prefix + QStringLiteral("Stream Error Encountered"));
        tellStreamDidEnd(cds, QStringLiteral("StreamErrorOccurred (Possible HUB forced disconnect)"));
        break;
    case platform::StreamEvent::None:
        Message::print(prefix + QStringLiteral("Stream Event: None"));
        break;
    case platform::StreamEvent::OpenCompleted:
        Message::print(prefix + QStringLiteral("Stream Open Completed"));
        if (cds) {
            cds->setOpenedSuccess(true);
        }
        // The handshake is complete: prove the hub before anything is read or sent.
        if (isInput) {
            handleBytesAvailable(cds);
        }
        break;
    case platform::StreamEvent::HasSpaceAvailable:
        if (cds) {
            if (cds->getOutputDataLength() == 0) {
                cds->setOutputSpaceIgnored(true);
            } else {
                cds->sendOutputStreamDataChunk();
            }
        }
        break;
    case platform::StreamEvent::EndEncountered:
        Message::print(prefix + QStringLiteral("Stream End Encountered"));
        endEncountered(cds);
        break;
    case platform::StreamEvent::HasBytesAvailable:
        if (isInput) {
            handleBytesAvailable(cds);
        }
        break;
    default:
        Message::print(QStringLiteral("Stream Default Case Event"));
        break;
    }
}

void CDSDelegate::readAvailable()
{
    const auto self = shared_from_this();
    handleBytesAvailable(m_cds.lock());
}

void CDSDelegate::readAvailableThen(std::function<void()> then)
{
    if (m_holds > 0) {
        m_afterHold.push_back(std::move(then));
        return;
    }
    readAvailable();
    then();
}

std::function<bool()> CDSDelegate::holdReading()
{
    ++m_holds;
    auto released = std::make_shared<bool>(false);
    return [weak = weak_from_this(), released] {
        const auto self = weak.lock();
        if (!self || std::exchange(*released, true)) {
            return false;
        }
        const auto cds = self->m_cds.lock();
        const bool reading = !self->m_stopped && self->m_inputStream && cds && cds->streamDelegate() == self;
        if (--self->m_holds > 0) {
            return reading;
        }
        // From the event loop: the caller may be inside a handler the reader called.
        platform::MainQueue::async([weak] {
            const auto reader = weak.lock();
            if (!reader || reader->m_holds > 0) {
                return;
            }
            reader->readAvailable();
            if (reader->m_holds > 0) {
                // A frame read just now holds reading again: what waited (the frames behind it, an
                // end) waits for that hold too.
                return;
            }
            for (auto& then : std::exchange(reader->m_afterHold, {})) {
                then();
            }
            // An end that came meanwhile, unless the connection has left this reader already.
            const platform::StreamEvent end = std::exchange(reader->m_endWhileHeld, platform::StreamEvent::None);
            const auto owner = reader->m_cds.lock();
            if (end != platform::StreamEvent::None && reader->m_holds == 0 && reader->m_inputStream && owner &&
                owner->streamDelegate() == reader) {
                reader->stream(reader->m_inputStream.get(), end);
            }
        });
        return reading;
    };
}

void CDSDelegate::tellStreamDidEnd(const std::shared_ptr<ClientDataStream>& cds, const QString& reason)
{
    if (cds) {
        cds->delegates().fanOut(&ClientDataStreamDelegate::streamDidEnd, reason);
    }
}

void CDSDelegate::endEncountered(const std::shared_ptr<ClientDataStream>& cds)
{
    const QUrl url = ClientDataStream::getHubData()->queryURL();
    if (url.toString().isEmpty()) {
        tellStreamDidEnd(cds, QStringLiteral("OTHER CONNECTION ERROR (CDSDelegate75)"));
        return;
    }
    // A meeting-ID link ends its session by itself; there is nothing to report.
    if (!url.host().isEmpty() && url.host().toLower().contains(QStringLiteral("meetingid"))) {
        return;
    }
    tellStreamDidEnd(cds, QStringLiteral("Kicked from session?"));
}

void CDSDelegate::firstContact(const std::shared_ptr<ClientDataStream>& cds)
{
    if (!cds || cds->getServerValidationInProcess()) {
        return;
    }
    cds->setServerValidationInProcess(true);
    if (!cds->getServerValidated()) {
        cds->authenticateServer();
    }
}

void CDSDelegate::handleBytesAvailable(const std::shared_ptr<ClientDataStream>& cds)
{
    if (!m_inputStream) {
        return;
    }
    firstContact(cds);
    // Nothing of the hub's is read before its certificate has been accepted.
    if (!cds || !cds->getServerValidated()) {
        return;
    }
    readFrames(cds);
}

void CDSDelegate::readFrames(const std::shared_ptr<ClientDataStream>& cds)
{
    // One event drains everything the stream holds; a handler that closes the stream ends the loop.
    // The commands find their connection once for the whole batch.
    const CommandConnection::ReadingScope scope;
    while (!m_stopped && m_holds == 0 && m_inputStream && m_inputStream->hasBytesAvailable()) {
        if (!m_headerHasBeenRead) {
            if (!readHeaderBytes(cds)) {
                break;
            }
            if (!m_headerHasBeenRead || m_stopped) {
                continue;  // a partial header, or a frame without payload, handled
            }
        }
        // The payload follows its header at once, without asking the stream first.
        if (!readPayloadBytes()) {
            break;  // nothing more has arrived, or a failed read: the next event goes on
        }
    }
}

bool CDSDelegate::readHeaderBytes(const std::shared_ptr<ClientDataStream>& cds)
{
    if (!m_headerHasBeenPartiallyRead) {
        m_headerBytes = 0;
        m_myDataLength = kHeaderLength;
    }
    const qint64 n = m_inputStream->read(m_header + m_headerBytes, m_myDataLength);
    if (n <= 0) {
        return false;
    }
    m_headerBytes += n;
    m_myDataLength -= n;
    if (m_myDataLength > 0) {
        m_headerHasBeenPartiallyRead = true;
        return true;
    }
    m_headerHasBeenPartiallyRead = false;

    // Command ID at offset 0, payload length at offset 4, both 32-bit little-endian.
    m_headerCommandID = static_cast<qint64>(qFromLittleEndian<quint32>(m_header));
    const qint64 dataLength = static_cast<qint64>(qFromLittleEndian<quint32>(m_header + 4));
    m_headerBytes = 0;

    if (m_headerCommandID <= 1) {
        // kNOP and kDISCONNECT carry no payload, whatever their length field says.
        m_headerHasBeenRead = false;
        m_myDataLength = 0;
        Message::streamEvent(true, m_headerCommandID == 1 ? QStringLiteral("kDISCONNECT") : QStringLiteral("kNOP"),
                             QString());
        return true;
    }
    if (dataLength > kMaxPayloadLength) {
        Message::debug(3, kClass,
                       QStringLiteral("Frame payload too long, HeaderCommandID: %1, dataLength: %2, limit: %3")
                           .arg(m_headerCommandID)
                           .arg(dataLength)
                           .arg(kMaxPayloadLength));
        m_stopped = true;
        tellStreamDidEnd(cds, QStringLiteral("CDS frame reader; frame payload above the length limit"));
        return false;
    }
    if (dataLength == 0) {
        m_headerHasBeenRead = false;
        m_myDataLength = 0;
        dispatch(m_headerCommandID, QByteArray());
        return true;
    }
    m_headerHasBeenRead = true;
    m_myDataLength = dataLength;
    startPayload(dataLength);
    return true;
}

namespace {

// True when `buffer` holds its bytes alone: nobody else can still read them. The acquire pairs
// with the release of the last other holder, on whatever thread it let go.
bool heldAlone(QByteArray& buffer)
{
    const QArrayData* header = buffer.data_ptr().d_ptr();
    return header && header->ref_.loadAcquire() == 1;
}

int sizeClass(qint64 length)
{
    return std::max(CDSDelegate::kSmallestPooledClass, static_cast<int>(std::bit_width(static_cast<quint64>(length - 1))));
}

}  // namespace

void CDSDelegate::startPayload(qint64 length)
{
    m_payloadFilled = 0;
    if (!m_bufferBucket.isNull()) {
        m_bufferBucket = QByteArray();
    }
    m_payloadClass = -1;
    if (length > kLargestPooledPayload || m_dispatchDepth > 0) {
        return;
    }
    const int c = sizeClass(length);
    QByteArray& slot = m_pool[static_cast<std::size_t>(c)];
    if (!heldAlone(slot)) {
        // First use of the class, or a command still keeps the last buffer: that one is its own.
        slot = QByteArray();
        slot.reserve(qint64(1) << c);
    }
    // Held alone and large enough: sized without an allocation (or a call).
    QByteArray::DataPointer& data = slot.data_ptr();
    data.size = length;
    data.ptr[length] = '\0';
    m_payloadClass = c;
}

bool CDSDelegate::readPayloadBytes()
{
    const bool growing = m_payloadClass < 0;
    QByteArray& buffer = growing ? m_bufferBucket : m_pool[static_cast<std::size_t>(m_payloadClass)];
    // A pooled buffer has room for the whole payload: the read takes what has arrived of it.
    qint64 wanted = m_myDataLength;
    if (growing) {
        // Take what has arrived, up to the end of this payload: memory follows the bytes received,
        // not the length the header announced.
        const qint64 available = m_inputStream->bytesAvailable();
        if (available <= 0) {
            return false;
        }
        wanted = std::min(m_myDataLength, available);
        const qint64 needed = m_payloadFilled + wanted;
        if (m_payloadFilled == 0 && wanted == m_myDataLength) {
            // The whole payload has arrived: one allocation of its exact size.
            m_bufferBucket = QByteArray(needed, Qt::Uninitialized);
        } else if (m_bufferBucket.capacity() < needed) {
            // Fourfold at a time, and to the whole payload once a quarter of it has arrived: memory
            // stays within four times what arrived, and a large payload is copied few times.
            const qint64 total = m_payloadFilled + m_myDataLength;
            const qint64 grown = std::max(needed, 4 * static_cast<qint64>(m_bufferBucket.capacity()));
            m_bufferBucket.reserve(4 * needed >= total ? total : std::min(total, grown));
        }
        m_bufferBucket.resize(needed);
    }
    const qint64 n = m_inputStream->read(buffer.data() + m_payloadFilled, wanted);
    if (n <= 0) {
        if (growing) {
            m_bufferBucket.resize(m_payloadFilled);
        }
        return false;
    }
    m_payloadFilled += n;
    if (growing && n < wanted) {
        m_bufferBucket.resize(m_payloadFilled);
    }
    m_myDataLength -= n;
    m_headerHasBeenPartiallyRead = false;
    if (m_myDataLength > 0) {
        return true;
    }
    // The frame is complete. The reader is ready for the next header before the handler runs,
    // since the handler may end the connection or read state of its own.
    m_payloadClass = -1;
    m_payloadFilled = 0;
    m_headerHasBeenRead = false;
    m_myDataLength = 0;
    if (growing) {
        dispatch(m_headerCommandID, std::exchange(m_bufferBucket, QByteArray()));
    } else {
        // A handler that turns the event loop reads further frames meanwhile: those take buffers
        // outside the pool (see startPayload), so this one stays as it is until the handler returns.
        ++m_dispatchDepth;
        dispatch(m_headerCommandID, buffer);
        --m_dispatchDepth;
    }
    return true;
}

void CDSDelegate::dispatch(qint64 commandID, const QByteArray& payload)
{
    // The factory's commands live for the whole process: no reference is taken per frame, and a
    // run of frames of one ID looks its command up once.
    std::shared_ptr<Command> replaced;
    Command* command = nullptr;
    if (m_commandLookup || ClientDataStream::commandLookupReplaced()) {
        replaced = m_commandLookup ? m_commandLookup(commandID) : ClientDataStream::commandFor(commandID);
        command = replaced.get();
    } else if (commandID == m_lastCommandID && m_lastCommand) {
        command = m_lastCommand;
    } else {
        command = CommandFactory::find(commandID);
        m_lastCommandID = commandID;
        m_lastCommand = command;
    }
    if (!command) {
        Message::debug(3, kClass, QStringLiteral("Unknown Command, HeaderCommandID: ") + QString::number(commandID));
        return;
    }
    command->handleIncoming(payload);
}
