#pragma once

#include <QList>
#include <QString>

#include <utility>

// Session descriptions as text, for the media peer client.
namespace platform::media {

// The largest answer accepted from the hub, in bytes.
inline constexpr qsizetype kMaxAnswerBytes = 64 * 1024;

// A local ICE candidate as webrtcbin reports it: the m-line index and "candidate:..." text.
using IceCandidate = std::pair<unsigned, QString>;

// The description with every candidate inside: unchanged when it carries "a=candidate" lines
// already, otherwise each candidate is added at the end of its m-line's section. Lines end in CRLF.
QString withCandidates(const QString& sdp, const QList<IceCandidate>& candidates);

// Whether an answer can be handed to the peer connection: at most kMaxAnswerBytes, parsable as a
// session description, with at least one media section. Otherwise the reason.
bool isAcceptableAnswer(const QString& answer, QString* reason = nullptr);

}  // namespace platform::media
