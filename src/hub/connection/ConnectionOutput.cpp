/*
 * Holds the frames waiting to be written to the hub in three lanes (Direct, Queued and Bulk), plus
 * at most one frame that the stream has partly taken. push enqueues a frame. A new frame of a
 * coalescing kind replaces the one already waiting, and a presentation end first removes every
 * waiting presentation frame. writeTo finishes the partly written frame first, then drains the
 * lanes in Direct, Queued, Bulk order. A frame's notice goes to written once all its bytes are
 * out, or to dropped when the frame is replaced, removed or cleared. m_pendingBytes counts
 * unwritten bytes, and m_waitingOfKind counts unstarted frames of each coalescing kind.
 */
#include "hub/connection/ConnectionOutput.h"

#include "platform/Stream.h"

#include <algorithm>

std::deque<ConnectionOutput::Frame>& ConnectionOutput::lane(Lane lane)
{
    // Queued, and any value not listed, falls through to m_queued.
    switch (lane) {
    case Lane::Direct:
        return m_direct;
    case Lane::Bulk:
        return m_bulk;
    case Lane::Queued:
        break;
    }
    return m_queued;
}

void ConnectionOutput::push(Lane lane, QByteArray frame, WrittenNotice notice, Notices& dropped, Kind kind)
{
    // An empty frame is never enqueued. Its notice is reported as dropped.
    if (frame.isEmpty()) {
        if (notice) {
            dropped.push_back(std::move(notice));
        }
        return;
    }
    if (kind == Kind::PresentationEnd) {
        // This runs before the end frame is enqueued, and only PresentationFrame entries are
        // removed, so the end itself survives.
        dropWaitingPresentationFrames(dropped);
    }
    std::deque<Frame>& frames = this->lane(lane);
    const auto k = static_cast<std::size_t>(kind);
    // The waiting frame is looked for only in this frame's lane. Coalescing keeps the older
    // frame's place in the lane and gives it the new bytes and notice.
    if (coalesces(kind) && m_waitingOfKind[k] > 0) {
        // The waiting one is the only unstarted frame of its kind; newest first finds it soonest.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (it->kind != kind) {
                continue;
            }
            // For example, a waiting 100-byte frame replaced by a 60-byte one changes
            // m_pendingBytes by -40.
            m_pendingBytes += frame.size() - it->bytes.size();
            it->bytes = std::move(frame);
            if (it->notice) {
                dropped.push_back(std::move(it->notice));
            }
            it->notice = std::move(notice);
            ++m_coalesced;
            return;
        }
    }
    if (coalesces(kind)) {
        // Only coalescing kinds are counted, and leaving decrements the count when such a frame
        // starts to be written.
        ++m_waitingOfKind[k];
    }
    m_pendingBytes += frame.size();
    frames.push_back(Frame{std::move(frame), std::move(notice), kind});
}

void ConnectionOutput::dropWaitingPresentationFrames(Notices& dropped)
{
    for (auto* lane : {&m_direct, &m_queued, &m_bulk}) {
        // The started frame is held apart (m_started): every frame in a lane is unstarted.
        const auto end = std::remove_if(lane->begin(), lane->end(), [&](Frame& frame) {
            if (frame.kind != Kind::PresentationFrame) {
                return false;
            }
            m_pendingBytes -= frame.bytes.size();
            ++m_droppedPresentationFrames;
            if (frame.notice) {
                dropped.push_back(std::move(frame.notice));
            }
            return true;
        });
        lane->erase(end, lane->end());
    }
}

void ConnectionOutput::leaving(const Frame& frame)
{
    if (coalesces(frame.kind)) {
        // This is called once a frame's first bytes are written. From then on it is no longer a
        // waiting frame that push may replace.
        --m_waitingOfKind[static_cast<std::size_t>(frame.kind)];
    }
}

std::deque<ConnectionOutput::Frame>* ConnectionOutput::nextLane(platform::OutputStream& stream)
{
    // Strict priority: Queued frames move only when Direct is empty, and Bulk only when both are
    // empty.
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
        // With a 64 KiB block, a stream holding 10 KiB gets the block. A stream holding 80 KiB
        // does not, and instead asks for a space event below 64 KiB.
        if (stream.bytesHeld() < block) {
            return &m_bulk;
        }
        // No lane is returned here: Direct and Queued are already empty, and Bulk must wait for
        // the space event.
        stream.requestSpaceBelow(block);
    }
    return nullptr;
}

qint64 ConnectionOutput::writeTo(platform::OutputStream& stream, Notices& written)
{
    qint64 total = 0;
    for (;;) {
        // A partly written frame is finished before any other frame starts, so bytes of two frames
        // never interleave on the stream.
        if (m_started) {
            const qint64 left = m_started->bytes.size() - m_startedOffset;
            const qint64 n = stream.write(m_started->bytes.constData() + m_startedOffset, left);
            if (n < 0) {
                // An error returns -1 only when nothing was written in this call. Otherwise the
                // bytes already written are reported.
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
            // Once the tail is out, the loop goes on to the lanes.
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
            // A frame of which nothing was taken stays in its lane and is still counted as
            // waiting, so it can be coalesced or dropped later.
            return total;  // not started: a later direct frame may still go ahead of it
        }
        total += n;
        m_pendingBytes -= n;
        // The first bytes are out, so the frame stops counting as waiting for its kind.
        leaving(head);
        if (n < size) {
            // The frame is moved out before pop_front, because head refers into the deque.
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

// Every pending notice, including the partly written frame's, goes to dropped. The caller learns
// that none of those frames will be written.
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
    // m_coalesced and m_droppedPresentationFrames are not reset here, so those totals outlast a
    // clear.
    m_waitingOfKind.fill(0);
}

std::size_t ConnectionOutput::frameCount() const
{
    // The partly written frame counts as one frame.
    return m_direct.size() + m_queued.size() + m_bulk.size() + (m_started ? 1 : 0);
}
