/*
 * Prepares session descriptions for the peer client: it inlines gathered ICE candidates into a
 * local offer and checks a remote answer before use. withCandidates works only on text lines,
 * without a parser. isAcceptableAnswer rejects by size and content first, and only then hands the
 * bytes to GStreamer's SDP parser.
 */
#include "platform/media/SdpText.h"

#include "platform/media/GStreamer.h"

#include <QRegularExpression>
#include <QStringList>

namespace platform::media {

QString withCandidates(const QString& sdp, const QList<IceCandidate>& candidates)
{
    static const QRegularExpression candidateLine(QStringLiteral("^a=candidate:"), QRegularExpression::MultilineOption);
    // Nothing to add, or the description already has inline candidates; in both cases the input
    // comes back as it was, line endings included.
    if (candidates.isEmpty() || sdp.contains(candidateLine)) {
        return sdp;
    }
    // Splitting on \r?\n accepts LF as well as CRLF input; the output is always CRLF.
    QStringList lines = sdp.split(QRegularExpression(QStringLiteral("\\r?\\n")));
    // A final line break leaves an empty last element; dropping it stops join from adding a blank
    // line before the closing CRLF.
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    // The index of each m-line's last line.
    QList<qsizetype> sectionEnds;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("m="))) {
            if (!sectionEnds.isEmpty()) {
                // When a new m-line starts, the previous section ends on the line before it. For
                // example, with m-lines at 3 and 6 in 9 lines, sectionEnds goes [3] then [5, 6],
                // and the last entry is then set to 8.
                sectionEnds.last() = i - 1;
            }
            sectionEnds.append(i);
        }
    }
    // With no m-line there is no section to attach candidates to.
    if (sectionEnds.isEmpty()) {
        return sdp;
    }
    // The last section runs to the end of the description.
    sectionEnds.last() = lines.size() - 1;
    // From the last section back, so earlier insertion points stay valid.
    for (qsizetype section = sectionEnds.size() - 1; section >= 0; --section) {
        QStringList added;
        for (const auto& [mline, text] : candidates) {
            // A candidate whose m-line index has no section, or whose text lacks the "candidate:"
            // start, is dropped.
            if (mline == static_cast<unsigned>(section) && text.startsWith(QLatin1String("candidate:"))) {
                added.append(QStringLiteral("a=") + text);
            }
        }
        for (qsizetype k = 0; k < added.size(); ++k) {
            // Inserted after the section's last line in gathering order; with the section ending
            // at 8, two candidates land at 9 and 10.
            lines.insert(sectionEnds[section] + 1 + k, added[k]);
        }
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool isAcceptableAnswer(const QString& answer, QString* reason)
{
    // The limit counts UTF-8 bytes, not characters, so a 40,000-character answer of 2-byte
    // characters (80,000 bytes) is refused.
    const QByteArray bytes = answer.toUtf8();
    if (bytes.size() > kMaxAnswerBytes) {
        if (reason) {
            *reason = QStringLiteral("answer of %1 bytes is over the limit of %2").arg(bytes.size()).arg(kMaxAnswerBytes);
        }
        return false;
    }
    // The parser asserts on an empty buffer. It reads C text: a NUL would hide what follows it.
    if (bytes.trimmed().isEmpty() || bytes.contains('\0')) {
        if (reason) {
            *reason = bytes.contains('\0') ? QStringLiteral("answer holds a NUL character") : QStringLiteral("answer is empty");
        }
        return false;
    }
    // The parser needs GStreamer set up, and this may be the first GStreamer call in the process.
    ensureGStreamer();
    GstSDPMessage* message = nullptr;
    // The message is made before it is parsed: a failed parse leaves it to be freed here.
    if (gst_sdp_message_new_from_text(bytes.constData(), &message) != GST_SDP_OK || !message) {
        if (message) {
            gst_sdp_message_free(message);
        }
        if (reason) {
            *reason = QStringLiteral("answer is not a session description");
        }
        return false;
    }
    // Needs at least one media section plus a version and an origin line; a parse that succeeds
    // without any of these still fails.
    const bool hasMedia = gst_sdp_message_medias_len(message) > 0 && gst_sdp_message_get_version(message)
                          && gst_sdp_message_get_origin(message);
    // The parsed message is used only for the check; the caller parses the text again.
    gst_sdp_message_free(message);
    if (!hasMedia && reason) {
        *reason = QStringLiteral("answer is not a session description with media");
    }
    return hasMedia;
}

}  // namespace platform::media
