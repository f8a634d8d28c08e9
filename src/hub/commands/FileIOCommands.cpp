/*
 * Reads and writes the file-transfer commands. Incoming offers and ready notices pass a text
 * marker check and a bounded XML parse. readOfferChildren gathers their raw texts into an
 * OfferText, and finishOffer checks the length and identifier. raiseOffer then gives every
 * delegate its own File. Incoming blocks go to the delegates through a per-thread reusable
 * FileBlock. Outgoing commands are XML written with XmlWriter and xmlFrame, except blocks, which
 * are a binary header, GUID, end flag and content built in one buffer.
 */
#include "hub/commands/FileIOCommands.h"

#include "files/File.h"
#include "files/FileBlock.h"
#include "hub/commands/CommandRegistry.h"
#include "hub/commands/CommandEvents.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"

#include <limits>

namespace {

// A file offer is a handful of short elements: anything much bigger or deeper is not one.
platform::XmlLimits offerLimits()
{
    // A payload over any of these bounds fails parseXml, and the offer or notice is dropped
    // without an event.
    platform::XmlLimits limits;
    limits.maxBytes = 1024 * 1024;
    limits.maxDepth = 8;
    limits.maxElements = 10000;
    return limits;
}

// The raw values of one or more offer containers, in document order; later ones replace earlier.
struct OfferText {
    // Appended to across containers rather than replaced, so two fileStartInfo elements give the
    // users of both.
    QStringList targetUsers;
    QString name;
    // Optional so finishOffer can tell absent from unreadable: an absent length stays 0, an absent
    // id refuses the offer.
    std::optional<QString> length;
    std::optional<QString> id;
};

// Reads the children of one offer container (the root of a start, or one fileStartInfo).
// Elements without text count as absent; other names are skipped silently.
void readOfferChildren(const platform::XmlElement& container, OfferText& offer)
{
    for (const platform::XmlElement& child : container.children) {
        if (child.name == QLatin1String("targetUsers")) {
            for (const platform::XmlElement& user : child.children) {
                // The child's element name is not checked: any element with text inside
                // targetUsers counts as a user.
                if (user.value) {
                    offer.targetUsers.append(*user.value);
                }
            }
        } else if (child.name == QLatin1String("fileName")) {
            if (child.value) {
                offer.name = *child.value;
            }
        } else if (child.name == QLatin1String("fileLength")) {
            if (child.value) {
                offer.length = child.value;
            }
        } else if (child.name == QLatin1String("fileId")) {
            if (child.value) {
                offer.id = child.value;
            }
        }
    }
}

// An unsigned decimal number of at most 64 bits, with an optional leading "+".
std::optional<quint64> parseLength(const QString& text)
{
    // Only one leading "+" is stripped; "+" alone leaves nothing and is refused, and "-5" fails
    // the digit loop.
    const QStringView digits = text.startsWith(QLatin1Char('+')) ? QStringView(text).mid(1) : QStringView(text);
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Digits alone can still overflow: "18446744073709551616" makes ok false and is refused.
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// A GUID text (with or without braces); the all-zero GUID counts.
std::optional<QUuid> parseId(const QString& text)
{
    // fromString gives the null UUID both for unreadable text and for the all-zero GUID, so a null
    // result is accepted only when the text is that zero form.
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) {
        QStringView bare(text);
        if (bare.startsWith(QLatin1Char('{')) && bare.endsWith(QLatin1Char('}'))) {
            bare = bare.mid(1, bare.size() - 2);
        }
        // The check runs on the text with at most one pair of braces stripped, so "{0000…}" and
        // "0000…" pass and "xyz" is refused.
        if (bare != QLatin1String("00000000-0000-0000-0000-000000000000")) {
            return std::nullopt;
        }
    }
    return id;
}

// The offer, or none when its identifier or length cannot be used.
std::optional<FileOffer> finishOffer(const OfferText& text)
{
    FileOffer offer;
    offer.targetUsers = text.targetUsers;
    offer.name = text.name;
    // No fileLength leaves the default 0; a present but unreadable one refuses the whole offer.
    if (text.length) {
        const std::optional<quint64> length = parseLength(*text.length);
        if (!length) {
            return std::nullopt;
        }
        offer.length = *length;
    }
    if (!text.id) {
        return std::nullopt;
    }
    const std::optional<QUuid> id = parseId(*text.id);
    if (!id) {
        return std::nullopt;
    }
    offer.id = *id;
    return offer;
}

// A File for each delegate: every one gets its own record. The File keeps the received name only
// as a plain name inside the Downloads folder.
void raiseOffer(void (ClientDataStreamDelegate::*method)(const std::shared_ptr<const File>&), const FileOffer& offer)
{
    // The File is made inside the callback, so a delegate changing its record does not affect what
    // the next delegate receives.
    command_events::forEachDelegate([&](ClientDataStreamDelegate& delegate) {
        const auto file = std::make_shared<File>(offer.name, offer.length, offer.id, offer.targetUsers);
        (delegate.*method)(file);
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void FileIOStartFileCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    if (!text) {
        return;
    }
    // A cheap substring test before parsing; the marker may be anywhere in the text, and the
    // root's name is not checked afterwards.
    if (!text->contains(QStringLiteral("QNCFileStart"))) {
        Message::print(QStringLiteral("StartFileCommand: 'QNCFileStart' not found in XML"));
        return;
    }
    // Parses the raw bytes, not the decoded text.
    const platform::XmlParseResult parsed = platform::parseXml(payload, offerLimits());
    if (!parsed.ok()) {
        Message::print(QStringLiteral("StartFileCommand: Error parsing XML"));
        return;
    }
    OfferText offerText;
    // The start command's fields sit directly under the root, unlike the ready notice, whose
    // fields sit inside fileStartInfo elements.
    readOfferChildren(*parsed.root, offerText);
    const std::optional<FileOffer> offer = finishOffer(offerText);
    if (!offer) {
        // No usable identifier, or a length that is not a number: not an offer to act on.
        Message::print(QStringLiteral("StartFileCommand: Error parsing XML"));
        return;
    }
    raiseOffer(&ClientDataStreamDelegate::streamStartFileEvent, *offer);
}

std::optional<QByteArray> FileIOStartFileCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<FileStartParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    if (!p->file) {
        Message::debug(3, className(), QStringLiteral("No file to offer; nothing is sent"));
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCFileStart"));
    xml.startElement(QStringLiteral("targetUsers"));
    // Each receiver becomes one guid element; an empty receivers list still writes an empty
    // targetUsers element.
    for (const QString& receiver : p->receivers) {
        xml.element(QStringLiteral("guid"), receiver);
    }
    xml.endElement();
    xml.element(QStringLiteral("fileName"), p->file->name);
    // The length goes out as decimal text, which parseLength on the receiving side reads back.
    xml.element(QStringLiteral("fileLength"), QString::number(p->file->length));
    xml.element(QStringLiteral("fileId"), p->file->fileKey());
    return xmlFrame(xml);
}

// ---------------------------------------------------------------------------------------------

void FileIOFileBlockCommand::handleIncoming(const QByteArray& payload)
{
    logIncomingOnly();
    // Checked before FileBlock::fromPayload so a header is always present to read.
    if (payload.size() < FileBlock::kHeaderSize) {
        Message::debug(2, className(),
                       QStringLiteral("File block of %1 bytes is shorter than its %2-byte header; dropped")
                           .arg(payload.size())
                           .arg(FileBlock::kHeaderSize));
        return;
    }
    // One block object, shared by every delegate, and reused for the next payload unless kept.
    thread_local FileBlockReuse t_blocks;
    if (t_blocks.inUse()) {
        // Read while the delegates still handle the previous block (an event loop turned in one).
        const std::shared_ptr<const FileBlock> own = std::make_shared<FileBlock>(*FileBlock::fromPayload(payload));
        command_events::raise(&ClientDataStreamDelegate::streamFileBlockEvent, own);
        return;
    }
    // The lease is held through the whole raise call, which is what makes inUse true for any block
    // arriving during it.
    const FileBlockReuse::Lease lease(t_blocks, payload);
    command_events::raise(&ClientDataStreamDelegate::streamFileBlockEvent, lease.block());
}

std::optional<QByteArray> FileIOFileBlockCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<FileSendBlocksParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    Message::streamEvent(false, logName(), QString());
    const QByteArray guid = StreamHelperFunctions::guidBytes(p->uuid);
    // A UUID that does not convert to 16 bytes sends nothing rather than a malformed header.
    if (guid.size() != StreamHelperFunctions::kGuidByteLength) {
        Message::debug(3, className(), QStringLiteral("The file ID is not a GUID; no block is sent"));
        return std::nullopt;
    }
    // 16 GUID bytes plus the 1-byte end flag.
    constexpr qsizetype kFixed = StreamHelperFunctions::kGuidByteLength + 1;
    // The frame length must fit in 32 bits: with 17 fixed bytes the largest content sent is
    // 4294967278 bytes.
    if (p->bytes.size() > static_cast<qsizetype>(std::numeric_limits<quint32>::max()) - kFixed) {
        Message::debug(3, className(), QStringLiteral("Block too large for one frame; no block is sent"));
        return std::nullopt;
    }
    // Header and payload in one buffer: a block is copied once here, not once more for the frame.
    const qsizetype payloadSize = kFixed + p->bytes.size();
    // The header is given the exact payload size, because the rest is appended here instead of
    // going through frame().
    QByteArray out = StreamHelperFunctions::commandHeader(commandID(), payloadSize);
    out.reserve(out.size() + payloadSize);
    out.append(guid);
    // 1 marks the last block of the file, 0 any other.
    out.append(static_cast<char>(p->isEOF ? 1 : 0));
    out.append(p->bytes);
    return out;
}

// ---------------------------------------------------------------------------------------------

void FileIOFileReadyCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    if (!text || !text->contains(QStringLiteral("QNCFileReady"))) {
        return;
    }
    const platform::XmlParseResult parsed = platform::parseXml(payload, offerLimits());
    if (!parsed.ok()) {
        return;
    }
    OfferText offerText;
    for (const platform::XmlElement& child : parsed.root->children) {
        // Several fileStartInfo elements merge into one offer; other root children are ignored.
        if (child.name == QLatin1String("fileStartInfo")) {
            readOfferChildren(child, offerText);
        }
    }
    const std::optional<FileOffer> offer = finishOffer(offerText);
    if (!offer) {
        Message::debug(2, className(), QStringLiteral("File-ready notice without a usable fileId or fileLength; dropped"));
        return;
    }
    raiseOffer(&ClientDataStreamDelegate::streamFileReadyEvent, *offer);
}

std::optional<QByteArray> FileIOFileReadyCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    // A ready notice only goes from hub to client, so nothing is built.
    return logOutgoingOnly();
}

// ---------------------------------------------------------------------------------------------

void FileIORequestFileCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> FileIORequestFileCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<RequestFileParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCFileRequest"));
    // The identifier is written unchanged, unlike the abort command's reordered form.
    xml.element(QStringLiteral("fileId"), p->fileID);
    return xmlFrame(xml);
}

// ---------------------------------------------------------------------------------------------

void FileIOAbortCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> FileIOAbortCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<FileAbortParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    // Both checks are needed: the text must have the GUID text length and also convert to exactly
    // 16 bytes.
    if (p->fileID.size() != StreamHelperFunctions::kGuidTextLength
        || StreamHelperFunctions::guidBytes(p->fileID).size() != StreamHelperFunctions::kGuidByteLength) {
        Message::debug(3, className(), QStringLiteral("The file ID is not a GUID text; nothing is sent"));
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCFileAbort"));
    // The receiving side expects the hub's byte order, so the text is rewritten before it is
    // written.
    xml.element(QStringLiteral("fileId"), StreamHelperFunctions::swapGUIDByteOrder(p->fileID));
    return xmlFrame(xml);
}

// One creator for each of the five commands, so the registry can make them by ID.
ZP_DEFINE_COMMAND_CREATOR(FileIOStartFileCommand)
ZP_DEFINE_COMMAND_CREATOR(FileIOFileBlockCommand)
ZP_DEFINE_COMMAND_CREATOR(FileIOFileReadyCommand)
ZP_DEFINE_COMMAND_CREATOR(FileIORequestFileCommand)
ZP_DEFINE_COMMAND_CREATOR(FileIOAbortCommand)
