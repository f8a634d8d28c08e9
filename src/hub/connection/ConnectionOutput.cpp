#include "hub/connection/ConnectionOutput.h"

#include "platform/Stream.h"

void ConnectionOutput::push(Lane lane, QByteArray frame, WrittenNotice notice, Notices& dropped)
{
    if (frame.isEmpty()) {
        if (notice) {
            dropped.push_back(std::move(notice));
        }
        return;
    }
    m_pendingBytes += frame.size();
    Frame entry{std::move(frame), std::move(notice)};
    switch (lane) {
    case Lane::Direct:
        m_direct.push_back(std::move(entry));
        break;
    case Lane::Queued:
        m_queued.push_back(std::move(entry));
        break;
    case Lane::Bulk:
        m_bulk.push_back(std::move(entry));
        break;
    }
}

std::deque<ConnectionOutput::Frame>* ConnectionOutput::nextLane(platform::OutputStream& stream)
{
    if (!m_direct.empty()) {
        return &m_direct;
    }
    if (!m_queued.empty()) {
        return &m_queued;
    }
    if (!m_bulk.empty()) {
        // A block goes to the stream only when the stream holds less than one block; otherwise
        // the stream is asked for a space event once it has drained that far.
        const qint64 block = m_bulk.front().bytes.size();
        if (stream.bytesHeld() < block) {
            return &m_bulk;
        }
        stream.requestSpaceBelow(block);
    }
    return nullptr;
}

qint64 ConnectionOutput::writeTo(platform::OutputStream& stream, Notices& written)
{
    qint64 total = 0;
    for (;;) {
        if (m_started) {
            const qint64 left = m_started->bytes.size() - m_startedOffset;
            const qint64 n = stream.write(m_started->bytes.constData() + m_startedOffset, left);
            if (n < 0) {
                return total > 0 ? total : -1;
            }
            total += n;
            m_pendingBytes -= n;
            m_startedOffset += n;
            if (n < left) {
                return total;  // the stream is full; the tail goes first next time
            }
            if (m_started->notice) {
                written.push_back(std::move(m_started->notice));
            }
            m_started.reset();
            m_startedOffset = 0;
            continue;
        }
        std::deque<Frame>* lane = nextLane(stream);
        if (!lane) {
            return total;
        }
        Frame& head = lane->front();
        const qint64 size = head.bytes.size();
        const qint64 n = stream.write(head.bytes.constData(), size);
        if (n < 0) {
            return total > 0 ? total : -1;
        }
        if (n == 0) {
            return total;  // not started: a later direct frame may still go ahead of it
        }
        total += n;
        m_pendingBytes -= n;
        if (n < size) {
            m_started = std::move(head);
            m_startedOffset = n;
            lane->pop_front();
            return total;
        }
        if (head.notice) {
            written.push_back(std::move(head.notice));
        }
        lane->pop_front();
    }
}

void ConnectionOutput::clear(Notices& dropped)
{
    auto take = [&dropped](Frame& frame) {
        if (frame.notice) {
            dropped.push_back(std::move(frame.notice));
        }
    };
    if (m_started) {
        take(*m_started);
        m_started.reset();
    }
    for (auto* lane : {&m_direct, &m_queued, &m_bulk}) {
        for (Frame& frame : *lane) {
            take(frame);
        }
        lane->clear();
    }
    m_startedOffset = 0;
    m_pendingBytes = 0;
}

std::size_t ConnectionOutput::frameCount() const
{
    return m_direct.size() + m_queued.size() + m_bulk.size() + (m_started ? 1 : 0);
}
