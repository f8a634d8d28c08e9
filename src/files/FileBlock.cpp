#include "files/FileBlock.h"

#include "hub/connection/StreamHelperFunctions.h"

#include <QtEndian>

#include <atomic>
#include <cstring>

namespace {

// The bytes of `whole` from `from` on, sharing its storage: the state a shared array is in after
// its front was removed, made without a copy. Bytes that are not in shared storage of their own
// (raw data) are copied.
QByteArray sharedTail(const QByteArray& whole, qsizetype from)
{
    QByteArray tail = whole;  // a reference to the same bytes
    QByteArray::DataPointer& pointer = tail.data_ptr();
    if (!pointer.d_ptr()) {
        return whole.sliced(from);
    }
    pointer.setBegin(pointer.data() + from);
    pointer.size -= from;
    return tail;
}

// The blocks of one file follow each other: the key text of the last GUID seen on this thread is
// made once and shared by them.
struct LastKey {
    char guid[StreamHelperFunctions::kGuidByteLength] = {};
    QString text;
};
thread_local LastKey t_lastKey;

// The key text of a payload's GUID.
const QString& keyOf(const QByteArray& payload)
{
    LastKey& last = t_lastKey;
    if (last.text.isEmpty() || std::memcmp(last.guid, payload.constData(), sizeof last.guid) != 0) {
        last.text = StreamHelperFunctions::guidTextFromHubBytes(
            QByteArray::fromRawData(payload.constData(), StreamHelperFunctions::kGuidByteLength));
        std::memcpy(last.guid, payload.constData(), sizeof last.guid);
    }
    return last.text;
}

}  // namespace

void FileBlock::fill(const QByteArray& payload, const QString* key)
{
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    if (key) {
        fileId = *key;
    }
    isEOF = bytes[16] == 1;
    dataLength = static_cast<qint64>(qFromLittleEndian<quint32>(bytes + 17));
}

std::optional<FileBlock> FileBlock::fromPayload(const QByteArray& payload)
{
    if (payload.size() < kHeaderSize) {
        return std::nullopt;
    }
    FileBlock block;
    block.fill(payload, &keyOf(payload));
    block.fileData = sharedTail(payload, kHeaderSize);
    return block;
}

FileBlockReuse::Lease::Lease(FileBlockReuse& reuse, const QByteArray& payload) : m_reuse(reuse)
{
    static_assert(sizeof m_reuse.m_guid == StreamHelperFunctions::kGuidByteLength);
    m_reuse.m_inUse = true;
    const bool sameKey = m_reuse.m_block && std::memcmp(m_reuse.m_guid, payload.constData(), sizeof m_reuse.m_guid) == 0;
    if (!m_reuse.m_block) {
        m_reuse.m_block = std::make_shared<FileBlock>();
        m_reuse.m_handedOut = m_reuse.m_block;
    }
    FileBlock& block = *m_reuse.m_block;
    block.fill(payload, sameKey ? nullptr : &keyOf(payload));
    std::memcpy(m_reuse.m_guid, payload.constData(), sizeof m_reuse.m_guid);

    // Qt hands out an array's storage pointer only on a non-const array; it is read here, not changed.
    const QByteArray::DataPointer& source = const_cast<QByteArray&>(payload).data_ptr();
    block.fileData.emplace();
    m_reuse.m_borrowed = source.d != nullptr;
    if (!m_reuse.m_borrowed) {
        *block.fileData = payload.sliced(FileBlock::kHeaderSize);  // raw bytes: a copy of its own
        return;
    }
    // The payload's storage without a reference of the block's own: the payload holds it for as
    // long as the lease lasts. The block counts its reference only when a handler keeps it.
    QByteArray::DataPointer& data = block.fileData->data_ptr();
    data.d = source.d;
    data.ptr = source.ptr + FileBlock::kHeaderSize;
    data.size = source.size - FileBlock::kHeaderSize;
}

bool FileBlockReuse::keptByNobody() const
{
    if (m_handedOut.use_count() != 2) {
        return false;
    }
    // A holder on another thread may just have let go: what it read of the block happens before
    // the block is written again (the count was read relaxed; this makes it an acquire).
#if defined(__SANITIZE_THREAD__)
    const std::shared_ptr<const FileBlock> probe = m_handedOut;  // an ordering the sanitizer sees
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    return true;
}

FileBlockReuse::Lease::~Lease()
{
    QByteArray::DataPointer& data = m_reuse.m_block->fileData->data_ptr();
    if (m_reuse.keptByNobody()) {
        // Nobody kept it: the block lets go of the payload's bytes without having counted them,
        // and stays for the next payload.
        if (m_reuse.m_borrowed) {
            data.d = nullptr;
            data.ptr = nullptr;
            data.size = 0;
        }
        m_reuse.m_block->fileData.reset();
    } else {
        // A handler keeps this block as it is: from now on its data counts as a reference of its
        // own, so the payload's reader leaves those bytes to it.
        if (m_reuse.m_borrowed) {
            data.ref();
        }
        m_reuse.m_block.reset();
        m_reuse.m_handedOut.reset();
    }
    m_reuse.m_inUse = false;
}
