/*
 * Builds and reads the frames of the presenter commands. ViewerStart writes the displays, size and
 * exclusive mask as XML, adding the media offer only when one is given; a received one yields the
 * hub's answer and mute flag, which are printed and fanned out to the current connection's
 * delegates. ViewerData packs JPEG tiles straight into the frame buffer and writes the command
 * header last. ViewerRequestStop turns each StopMask into a DisplayList event. Stop and
 * RequestImage send a bare or small XML frame, and the remaining directions only log.
 */
#include "hub/commands/ViewerCommands.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "session/DisplayList.h"
#include "sharing/model/ImageTile.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Fixed class name for the start command's incoming logs, which are written before any instance
// name is needed.
const QString kViewStartClass = QStringLiteral("ViewStartCommand");

// The media answer's notes go straight to standard output, past the logger and its switches.
void printToStandardOutput(const QString& text)
{
    // Masked before printing; the flush makes each line appear at once even when stdout is
    // buffered.
    const QByteArray line = secretmasking::maskForLog(text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

// ---- kQNC_VIEWER_START ----

QString ViewerStartCommand::aspectRatioClass(qint64 width, qint64 height)
{
    // Integer sizes become doubles, so 0 by 0 gives NaN and an empty class. For example, 1920x1080
    // is 1.78 (SixteenByNine), 1920x1200 is 1.6 (SixteenByTen), 1024x768 is 1.33 (FourByThree) and
    // 1280x1024 is 1.25 (FiveByFour).
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    if (std::isnan(ratio)) {
        return QString();
    }
    if (ratio >= 1.7) {
        return QStringLiteral("SixteenByNine");
    }
    if (ratio >= 1.6) {
        return QStringLiteral("SixteenByTen");
    }
    if (ratio <= 1.25) {
        return QStringLiteral("FiveByFour");
    }
    return QStringLiteral("FourByThree");
}

std::optional<QByteArray> ViewerStartCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<ViewerStartParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    // All four optional fields are required; if any one is missing, no frame is built.
    if (!p->monitorMask || !p->width || !p->height || !p->exclusive) {
        Message::debug(3, className(), QStringLiteral("Viewer start without displays or size; nothing is sent"));
        return std::nullopt;
    }

    platform::XmlWriter xml(QStringLiteral("QNCViewerStart"));
    xml.element(QStringLiteral("MonitorBitmask"), p->monitorMask->getMask())
        .element(QStringLiteral("Width"), *p->width)
        .element(QStringLiteral("Height"), *p->height)
        .element(QStringLiteral("ExclusiveMask"), p->exclusive->getMask());
    // The media elements go out only with an SDP text. The answer is nested in a wrapper of the
    // same name, and Muted is always sent as false.
    if (p->sdpOfferAnswer) {
        xml.element(QStringLiteral("CurrentAspectRatio"), aspectRatioClass(*p->width, *p->height))
            .startElement(QStringLiteral("SdpOfferAnswer"))
            .element(QStringLiteral("SdpOfferAnswer"), *p->sdpOfferAnswer)
            .element(QStringLiteral("Muted"), QStringLiteral("false"))
            .endElement()
            .element(QStringLiteral("WebRtcVersion"), QStringLiteral("Version59"));
    }
    return xmlFrame(xml);
}

void ViewerStartCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    // Bytes that are not UTF-8 skip the root-name check and go to the parser all the same.
    if (text && !text->contains(QLatin1String("QNCViewerStart"))) {
        return;
    }
    // The raw bytes are parsed, not the decoded text, so a non-UTF-8 payload still gets a parse
    // attempt.
    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        Message::debug(2, kViewStartClass, QStringLiteral("XML PARSE ERROR ") + commandCaseName(command()));
        return;
    }

    // Held to the end, so that a delegate dropping the connection leaves the walk intact.
    const std::shared_ptr<CommandConnection> connection = CommandConnection::current();
    const DelegateRegistry* delegates = connection ? &connection->delegates() : nullptr;
    // Only SdpOfferAnswer children are walked, and each recognised grandchild raises its own
    // event, so two answers in one payload give two fan-outs.
    for (const platform::XmlElement& child : parsed.root->children) {
        if (child.name != QLatin1String("SdpOfferAnswer")) {
            ZP_LOG(1, kViewStartClass, unknownChildText(child));
            continue;
        }
        for (const platform::XmlElement& grandChild : child.children) {
            if (grandChild.name == QLatin1String("SdpOfferAnswer")) {
                const QString answer = grandChild.text();
                printToStandardOutput(QStringLiteral("WebRTC Answer::") + answer);
                if (delegates) {
                    // Delegates get the answer with a trailing newline, while the printed line has
                    // none.
                    delegates->fanOut(&ClientDataStreamDelegate::streamSDPAnswer, answer + QLatin1Char('\n'));
                }
            } else if (grandChild.name == QLatin1String("Muted")) {
                const bool muted = platform::xmlBool(grandChild.value);
                printToStandardOutput(QStringLiteral("WebRTC Muted:")
                                      + (muted ? QStringLiteral("true") : QStringLiteral("false")));
                if (delegates) {
                    delegates->fanOut(&ClientDataStreamDelegate::streamWebRTCMute, muted);
                }
            } else {
                ZP_LOG(1, kViewStartClass,
                       QStringLiteral("Unknown XML Grand Child Name: ") + grandChild.name
                           + QStringLiteral(" and value: ") + grandChild.value.value_or(QStringLiteral("nil")));
            }
        }
    }
}

// ---- kQNC_VIEWER_STOP ----

void ViewerStopCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> ViewerStopCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    // The stop is logged with no detail, and the frame is the command header alone.
    Message::streamEvent(false, logName(), QString());
    return frame(QByteArray());
}

// ---- kQNC_VIEWER_DATA ----

void ViewerDataCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> ViewerDataCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<SendViewerDataParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    Message::streamEvent(false, logName(), QString());

    // The tiles go from the encoder straight into the frame (the headers are written in place, as
    // commandHeader and tileHeader lay them out); the command header goes in last, when the
    // payload's length is known.
    using Stream = StreamHelperFunctions;
    // The payload length is written into a 32-bit field, so a larger payload cannot be framed.
    constexpr qint64 kLargestPayload = std::numeric_limits<quint32>::max();
    QByteArray out;
    bool fits = true;
    for (const std::shared_ptr<ImageTile>& tile : p->tiles) {
        if (!tile) {
            continue;
        }
        // A tile whose encoding fails is left out (the encoder has logged why); the hub gets the others.
        tile->encodeJpeg(screenCaptureCompressionFactor, [&](QByteArrayView jpeg) {
            if (jpeg.isEmpty()) {
                return;
            }
            // The first tile lands after kHeaderLength bytes, which are left free for the command
            // header written at the end; each later tile is appended at the current end.
            const qsizetype at = std::max<qsizetype>(out.size(), Stream::kHeaderLength);
            // at - kHeaderLength is the payload so far; adding this tile's header and bytes must
            // stay within the 32-bit limit.
            if (at - Stream::kHeaderLength + Stream::kTileHeaderLength + jpeg.size() > kLargestPayload) {
                fits = false;
                return;
            }
            const qsizetype end = at + Stream::kTileHeaderLength + jpeg.size();
            // Capacity at least doubles when it runs out, so a frame of many tiles is not
            // reallocated on every append.
            if (end > out.capacity()) {
                out.reserve(std::max(end, 2 * out.capacity()));
            }
            out.resize(end);
            char* header = out.data() + at;
            // Tile header: the JPEG length as 32 bits, then x and y cut to their low 16 bits, all
            // little-endian. A 1,000-byte tile at (70000, 5) is stored as 1000, 4464, 5.
            qToLittleEndian(static_cast<quint32>(jpeg.size()), header);
            qToLittleEndian(static_cast<quint16>(tile->xCoordinate & 0xFFFF), header + 4);
            qToLittleEndian(static_cast<quint16>(tile->yCoordinate & 0xFFFF), header + 6);
            // The JPEG bytes follow their tile header directly, with no padding between tiles.
            std::memcpy(header + Stream::kTileHeaderLength, jpeg.data(), std::size_t(jpeg.size()));
        });
        // Checked after each tile: one tile too many drops the whole frame, not just that tile.
        if (!fits) {
            Message::debug(3, className(),
                           QStringLiteral("Viewer data of more than %1 bytes does not fit one frame; nothing is sent")
                               .arg(kLargestPayload));
            return std::nullopt;
        }
    }
    // Stays empty when every tile was null, failed or encoded to nothing, because resize never
    // ran.
    if (out.isEmpty()) {
        Message::debug(3, className(), QStringLiteral("No tile to send; no viewer data goes out"));
        return std::nullopt;
    }
    // The reserved front bytes now get the command ID and the payload length, which is the total
    // minus kHeaderLength.
    qToLittleEndian(static_cast<quint32>(commandID()), out.data());
    qToLittleEndian(static_cast<quint32>(out.size() - Stream::kHeaderLength), out.data() + 4);
    return out;
}

// ---- kQNC_VIEWER_REQUEST_STOP ----

void ViewerRequestStopCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    // Unlike the start command, a payload that is not text, or lacks the root name, is dropped
    // before parsing.
    if (!text || !text->contains(QLatin1String("QNCViewerRequestStop"))) {
        return;
    }
    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        Message::print(QStringLiteral("XML PARSE ERROR kQNC_VIEWER_REQUEST_STOP"));
        return;
    }
    // Held to the end, so that a delegate dropping the connection leaves the walk intact.
    const std::shared_ptr<CommandConnection> connection = CommandConnection::current();
    const DelegateRegistry* delegates = connection ? &connection->delegates() : nullptr;
    // Each StopMask child raises its own event with a fresh DisplayList built from the mask's
    // integer value.
    for (const platform::XmlElement& child : parsed.root->children) {
        if (child.name != QLatin1String("StopMask")) {
            continue;
        }
        auto displays = std::make_shared<DisplayList>();
        displays->initializeListFromMaskInt(platform::xmlInteger(child.value));
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamRequestStopSharingEvent, displays);
        }
    }
}

std::optional<QByteArray> ViewerRequestStopCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

// ---- kQNC_VIEWER_REQUEST_IMAGE ----

void ViewerRequestImageCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> ViewerRequestImageCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<ViewerRequestImageParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCViewerRequestImage"));
    // UserId carries the presenter's uniqueID, and RequestType carries fullImage, the choice
    // between the whole picture and its changes.
    xml.element(QStringLiteral("UserId"), p->uniqueID).element(QStringLiteral("RequestType"), p->fullImage);
    return xmlFrame(xml);
}

ZP_DEFINE_COMMAND_CREATOR(ViewerStartCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerStopCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerDataCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerRequestStopCommand)
ZP_DEFINE_COMMAND_CREATOR(ViewerRequestImageCommand)
