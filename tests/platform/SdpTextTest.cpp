/*
 * Tests two text helpers for session descriptions. withCandidates puts ICE candidate lines at the
 * end of the media section each one names by index. isAcceptableAnswer screens an answer before
 * use and gives a reason for every refusal. Expected strings are compared exactly, CRLF line ends
 * included.
 */
#include "platform/media/SdpText.h"

#include <gtest/gtest.h>

using namespace platform::media;

namespace {

// Two media sections, index 0 for video and index 1 for audio, used as the base text by both
// tests.
const QString kTwoSections = QStringLiteral(
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:audio1\r\n");

TEST(SdpText, CandidatesGoToTheEndOfTheirMediaSection)
{
    // The candidates come out of order and include an index past the last section and a line that
    // is no candidate. The expected text shows both of those dropped, the rest prefixed with "a="
    // and grouped under their own section.
    const QList<IceCandidate> candidates = {{1, "candidate:2 1 UDP 5 127.0.0.1 4002 typ host"},
                                            {0, "candidate:1 1 UDP 9 127.0.0.1 4001 typ host"},
                                            {7, "candidate:3 1 UDP 1 127.0.0.1 4003 typ host"},  // no such section
                                            {0, "a=junk"}};
    EXPECT_EQ(withCandidates(kTwoSections, candidates),
              QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
                             "a=candidate:1 1 UDP 9 127.0.0.1 4001 typ host\r\n"
                             "m=audio 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:audio1\r\n"
                             "a=candidate:2 1 UDP 5 127.0.0.1 4002 typ host\r\n"));

    // A description that has its candidates already, or nothing to add, stays as it is.
    const QString withOwn = kTwoSections + "a=candidate:9 1 UDP 1 127.0.0.1 4009 typ host\r\n";
    // One candidate line already in the text is enough for the whole list to be ignored, not only
    // repeats of it.
    EXPECT_EQ(withCandidates(withOwn, candidates), withOwn);
    EXPECT_EQ(withCandidates(kTwoSections, {}), kTwoSections);
}

TEST(SdpText, AnswersFromTheHubAreCheckedBeforeUse)
{
    QString oversized = kTwoSections;
    // Adds 60-character padding lines until the UTF-8 size passes kMaxAnswerBytes by at least one
    // byte.
    while (oversized.toUtf8().size() <= kMaxAnswerBytes) {
        oversized += QStringLiteral("a=x-padding:%1\r\n").arg(QString(60, 'p'));
    }
    struct Row {
        const char* what;
        QString answer;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"a description with media", kTwoSections, true},
        {"line ends as XML reading leaves them", QString(kTwoSections).remove('\r'), true},
        {"over 64 KiB", oversized, false},
        {"empty", QString(), false},
        {"blank", QStringLiteral("\n"), false},
        {"not a description", QStringLiteral("<html>hello</html>"), false},
        {"no media section", QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"), false},
        // The parser reads C text: what follows a NUL would go unread.
        {"a NUL first", QChar(0) + kTwoSections, false},
        {"a NUL inside", kTwoSections + QChar(0) + QStringLiteral("m=video 9 RTP/AVP 96\r\n"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QString reason;
        EXPECT_EQ(isAcceptableAnswer(row.answer, &reason), row.accepted) << reason.toStdString();
        // A reason is given exactly when the answer is refused, and stays empty when it is
        // accepted.
        EXPECT_EQ(reason.isEmpty(), row.accepted);
    }
}

}  // namespace
