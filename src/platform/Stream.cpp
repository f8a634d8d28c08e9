/*
 * Keeps each stream's delegate as a weak reference behind a mutex and hands events to a temporary
 * strong reference. DataInputStream serves bytes appended in memory through read(). It moves from
 * NotOpen to Open on open(), from Open to AtEnd on finish(), and to Closed on close(). Appended
 * bytes raise HasBytesAvailable only while the stream is Open.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

void Stream::setDelegate(std::weak_ptr<StreamDelegate> delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<StreamDelegate> Stream::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void Stream::sendEvent(StreamEvent event)
{
    // The strong reference keeps the delegate alive even when it drops its own owner meanwhile.
    if (const auto target = delegate()) {
        target->stream(this, event);
    }
}

void DataInputStream::open()
{
    // A second open(), or an open() after close(), does nothing and sends no event.
    if (m_status != StreamStatus::NotOpen) {
        return;
    }
    m_status = StreamStatus::Open;
    sendEvent(StreamEvent::OpenCompleted);
}

void DataInputStream::close()
{
    m_status = StreamStatus::Closed;
}

qint64 DataInputStream::read(char* buffer, qint64 maxLength)
{
    // AtEnd still allows reads, so bytes left when finish() ran can still be drained.
    if (m_status != StreamStatus::Open && m_status != StreamStatus::AtEnd) {
        return -1;
    }
    // Failures requested with failNextReads() are used up before any byte is returned.
    if (m_failingReads > 0) {
        --m_failingReads;
        return -1;
    }
    const qint64 n = std::min(maxLength, bytesAvailable());
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, m_data.constData() + m_offset, static_cast<size_t>(n));
    m_offset += n;
    // Once every byte is read the buffer is emptied, so later appends start again from offset 0.
    if (m_offset == m_data.size()) {
        m_data.clear();
        m_offset = 0;
    }
    return n;
}

void DataInputStream::appendQuietly(const QByteArray& bytes)
{
    // Read bytes are discarded once they outnumber the unread ones: with 100 bytes held and 60
    // read, the first 60 are removed before the append.
    if (m_offset > 0 && m_offset > m_data.size() / 2) {
        m_data.remove(0, m_offset);
        m_offset = 0;
    }
    m_data.append(bytes);
}

void DataInputStream::appendData(const QByteArray& bytes)
{
    appendQuietly(bytes);
    deliver();
}

void DataInputStream::deliver()
{
    if (m_status == StreamStatus::Open && hasBytesAvailable()) {
        // The delegate may drop the last owner of this stream during the call; this local
        // reference keeps the stream alive until sendEvent returns.
        const auto self = weak_from_this().lock();  // stays alive while the delegate works
        sendEvent(StreamEvent::HasBytesAvailable);
    }
}

void DataInputStream::finish()
{
    if (m_status != StreamStatus::Open) {
        return;
    }
    const auto self = weak_from_this().lock();
    // The status changes before the event is sent, so the delegate already sees AtEnd.
    m_status = StreamStatus::AtEnd;
    sendEvent(StreamEvent::EndEncountered);
}

}  // namespace platform
