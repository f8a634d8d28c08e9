#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// One received file block. Payload layout (little-endian): the file's GUID in hub byte order
// (16 bytes), the end flag (1 byte, 1 = end block), the declared data length (4 bytes), the data.
class FileBlock {
public:
    static constexpr qsizetype kHeaderSize = 21;

    // Empty file key, the other fields unset.
    FileBlock() = default;

    // The block of a whole file-block payload; nothing for a payload shorter than the header.
    // Everything after the header is data, whatever length the sender declared. The data shares
    // the payload's bytes (no copy); writing to either copies first, as for any shared QByteArray.
    static std::optional<FileBlock> fromPayload(const QByteArray& payload);

    QString fileId;  // the file key: upper-case GUID text
    std::optional<bool> isEOF;
    std::optional<qint64> dataLength;
    std::optional<QByteArray> fileData;

private:
    friend class FileBlockReuse;
    // Fills the fields besides the data from a payload of at least kHeaderSize bytes; the key only
    // when `key` is given (null: the block already holds the key of the payload's GUID).
    void fill(const QByteArray& payload, const QString* key);
};

// The blocks of one reader's successive payloads, handed to their handlers as one object that is
// filled again for each payload as long as no handler kept it. A handler keeps a block by keeping
// a copy of its shared_ptr (a weak_ptr does not keep it); that block stays as it was and the next
// payload gets an object of its own. One per thread.
//
//     if (reuse.inUse()) { ... a block of its own ... }
//     const FileBlockReuse::Lease lease(reuse, payload);
//     handlers(lease.block());
class FileBlockReuse {
public:
    FileBlockReuse() = default;
    FileBlockReuse(const FileBlockReuse&) = delete;
    FileBlockReuse& operator=(const FileBlockReuse&) = delete;

    // True while a lease is held: a payload read by a handler that turned the event loop cannot
    // take the block its outer handlers still read.
    bool inUse() const { return m_inUse; }

    // The block of a payload of at least kHeaderSize bytes, sharing its bytes, until the lease ends;
    // then the block lets go of the payload unless a handler kept it.
    class Lease {
    public:
        Lease(FileBlockReuse& reuse, const QByteArray& payload);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        const std::shared_ptr<const FileBlock>& block() const { return m_reuse.m_handedOut; }

    private:
        FileBlockReuse& m_reuse;
    };

private:
    bool keptByNobody() const;

    // Two references to one object: the one to fill it and the one handed out. A use count of two
    // means that no handler kept it.
    std::shared_ptr<FileBlock> m_block;
    std::shared_ptr<const FileBlock> m_handedOut;
    char m_guid[16] = {};  // the GUID bytes whose key the block holds
    bool m_inUse = false;
    bool m_borrowed = false;  // the block's data uses the payload's storage without a reference
};
