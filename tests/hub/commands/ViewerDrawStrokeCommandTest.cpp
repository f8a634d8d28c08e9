/*
 * Tests the stroke command in both directions: building an outgoing frame from
 * ViewerDrawStrokeParameters, and turning an incoming QNCAnnotationStroke document into a
 * streamDrawStrokeEvent on the fixture's two recorders. Outgoing points keep X and write Y as 1 -
 * y. Incoming points are read as written, so a round trip gives back 1 - y. receive() clears the
 * shared journal, feeds one hub document to handleIncoming and accepts exactly one stroke event,
 * which firstEvents has checked both recorders saw in turn. The last test drives the real
 * ClientDataStream against a TLS test hub to check the order of long and short strokes and the end
 * of the connection.
 */
#include "hub/commands/ViewerDrawStrokeCommand.h"

#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "support/HubSession.h"
#include "support/StrokeStorm.h"
#include "ViewerEventRecorder.h"

#include <QRandomGenerator>

#include <clocale>

#include <gtest/gtest.h>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Target user id used by every stroke these tests send or expect.
const QString kTarget = QStringLiteral("8f4e2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");

QString point(const QString& inner)
{
    return "<Point>" + inner + "</Point>";
}

class ViewerDrawStrokeCommandTest : public ViewerCommandFixture {
protected:
    // Returns null after recording a failure when anything other than a single stroke event was
    // raised, so the callers' ASSERT_TRUE stops the test instead of dereferencing a missing
    // stroke.
    std::shared_ptr<const StrokeModel> receive(const QString& children)
    {
        // Clearing first keeps events from an earlier call in the same loop from being counted.
        journal->clear();
        command.handleIncoming(hubXml("QNCAnnotationStroke", children));
        const auto events = firstEvents();
        if (events.size() != 1 || events[0].event != "streamDrawStrokeEvent") {
            ADD_FAILURE() << "expected one stroke event, got " << events.size();
            return nullptr;
        }
        return events[0].stroke;
    }

    // A single instance serves every call in a test; its incoming events reach the recorders
    // through the connection the fixture installs.
    ViewerDrawStrokeCommand command;
};

TEST_F(ViewerDrawStrokeCommandTest, CoordinateFormat)
{
    struct Case {
        double value;
        QString expected;
    };
    // The expected strings follow 15 significant digits, with ".0" added to whole numbers. For
    // example, 1/3 becomes "0.333333333333333", and 0.1 + 0.2 (0.30000000000000004) rounds to
    // "0.3". 5e-05 and 1e15 switch to exponent form, while 0.0001 and 100000.0 stay fixed.
    const std::vector<Case> cases = {
        {0.5, "0.5"},        {1.0, "1.0"},           {0.0, "0.0"},       {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"}, {5e-05, "5e-05"}, {0.0001, "0.0001"}, {0.25, "0.25"},
        {-0.5, "-0.5"},      {100000.0, "100000.0"}, {1e15, "1e+15"},    {0.1 + 0.2, "0.3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewerDrawStrokeCommand::formatCoordinate(c.value), c.expected) << c.value;
    }
    // The decimal point does not follow the process locale.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(ViewerDrawStrokeCommand::formatCoordinate(0.5), "0.5");
        // Restores the C locale so later tests are not run under a comma decimal point.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST_F(ViewerDrawStrokeCommandTest, WritesTheStrokeWithYCountedFromTheTop)
{
    ViewerDrawStrokeParameters p;
    // 0xFFFF0000 is 4294901760 in decimal: opaque red, as the expected ARGBColor shows.
    p.stroke = std::make_shared<AnnotationStroke>(kTarget, 0xFFFF0000u,
                                                  QList<QPointF>{{0.25, 0.75}, {1.0, 0.0}, {1.0 / 3.0, 0.5}});
    const auto frame = command.buildOutgoing(p);
    ASSERT_TRUE(frame.has_value());
    // X is kept and Y becomes 1 - y: 0.75 gives 0.25, 0.0 gives 1.0, and 0.5 stays 0.5.
    const QString expected = clientXml(
        "QNCAnnotationStroke", "<TargetUserId>" + kTarget + "</TargetUserId><ARGBColor>4294901760</ARGBColor><Points>"
                                   + point("<X>0.25</X><Y>0.25</Y>") + point("<X>1.0</X><Y>1.0</Y>")
                                   + point("<X>0.333333333333333</X><Y>0.5</Y>") + "</Points>");
    // The header carries command id 0x200000c and the payload length in UTF-8 bytes, followed by
    // the payload itself.
    EXPECT_EQ(*frame, StreamHelperFunctions::commandHeader(0x200000c, expected.toUtf8().size()) + expected.toUtf8());
    // Two log lines: the outgoing command name, then the whole document as extra detail.
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Outgoing} kQNC_DRAW_STROKE", "[Stream Event]{Extra Detail} " + expected}));

    // There is no frame without a stroke, or for a parameter object of another type.
    EXPECT_FALSE(command.buildOutgoing(ViewerDrawStrokeParameters()).has_value());
    EXPECT_FALSE(command.buildOutgoing(Parameters()).has_value());
}

TEST_F(ViewerDrawStrokeCommandTest, ReadsPointsAndColour)
{
    // 2147483903 is 0x800000FF: alpha 0x80 (128/255), red and green 0, blue 0xFF.
    const auto stroke = receive("<TargetUserId>" + kTarget + "</TargetUserId><ARGBColor>2147483903</ARGBColor><Points>"
                                + point("<X>0.25</X><Y>0.25</Y>") + point("<X>1.0</X><Y>5e-05</Y>") + "</Points>");
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->targetUserID, kTarget);
    EXPECT_EQ(stroke->points, (QList<QPointF>{{0.25, 0.25}, {1.0, 5e-05}}));
    EXPECT_FLOAT_EQ(stroke->color.alphaF(), 128.0f / 255.0f);
    EXPECT_EQ(stroke->color.redF(), 0.0);
    EXPECT_EQ(stroke->color.greenF(), 0.0);
    EXPECT_EQ(stroke->color.blueF(), 1.0);
    // The incoming name differs from the outgoing kQNC_DRAW_STROKE written above.
    EXPECT_EQ(log->lines().value(0), "[Stream Event]{Incoming} kQNC_VIEWER_DRAW_STROKE");
}

TEST_F(ViewerDrawStrokeCommandTest, PointsWithoutUsableCoordinatesAreLeftOut)
{
    struct Case {
        const char* what;
        QString points;
        QList<QPointF> expected;
    };
    const QString good = point("<X>0.5</X><Y>0.5</Y>");
    // A point is dropped when its X or Y is missing, blank, not a number or not finite. A repeated
    // X keeps the later value, any element name inside Points counts as a point, and child order
    // and unknown children do not matter.
    const std::vector<Case> cases = {
        {"only X", point("<X>0.1</X>") + good, {{0.5, 0.5}}},
        {"empty Y", point("<X>0.1</X><Y>  </Y>") + good, {{0.5, 0.5}}},
        {"no number", point("<X>abc</X><Y>0.2</Y>") + good, {{0.5, 0.5}}},
        {"not finite", point("<X>nan</X><Y>0.2</Y>") + point("<X>0.1</X><Y>inf</Y>") + good, {{0.5, 0.5}}},
        {"later X wins", point("<X>0.1</X><X>0.9</X><Y>0.2</Y>"), {{0.9, 0.2}}},
        {"any point name, other children ignored", "<P><Z>3</Z><Y>0.2</Y><X>0.1</X></P>", {{0.1, 0.2}}},
        {"no usable point", point("<Y>1</Y>"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 4278190080 is 0xFF000000, opaque black, so only the points vary between cases.
        const auto stroke = receive("<ARGBColor>4278190080</ARGBColor><Points>" + c.points + "</Points>");
        ASSERT_TRUE(stroke);
        EXPECT_EQ(stroke->points, c.expected);
    }
}

TEST_F(ViewerDrawStrokeCommandTest, StrokesAcrossSeveralPointsElementsAndWithoutTarget)
{
    // Points from both Points elements are joined in document order, and of the two colours only
    // the later one is kept.
    const auto stroke = receive("<Points>" + point("<X>0.1</X><Y>0.1</Y>") + "</Points><ARGBColor>255</ARGBColor>"
                                + "<Points>" + point("<X>0.2</X><Y>0.2</Y>") + "</Points><ARGBColor>4294901760</ARGBColor>");
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->points, (QList<QPointF>{{0.1, 0.1}, {0.2, 0.2}}));
    EXPECT_EQ(stroke->color, QColor(255, 0, 0, 255));  // the later colour
    EXPECT_TRUE(stroke->targetUserID.isEmpty());
}

TEST_F(ViewerDrawStrokeCommandTest, UnreadableColoursGiveOpaqueBlack)
{
    // The colour element is missing, empty, not a number, or too large for 64 bits.
    for (const QString& colour : {QString(), QString("<ARGBColor />"), QString("<ARGBColor>red</ARGBColor>"),
                                  QString("<ARGBColor>99999999999999999999999</ARGBColor>")}) {
        const auto stroke = receive(colour + "<Points>" + point("<X>0</X><Y>0</Y>") + "</Points>");
        ASSERT_TRUE(stroke);
        EXPECT_EQ(stroke->color, QColor(0, 0, 0, 255)) << colour.toStdString();
    }
    // Only the low 32 bits of a larger number count.
    const auto wide = receive("<ARGBColor>8589934847</ARGBColor>");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->color, QColor(0, 0, 255, 0));
}

TEST_F(ViewerDrawStrokeCommandTest, PayloadsThatRaiseNothing)
{
    struct Case {
        const char* what;
        QByteArray payload;
        QStringList prints;
    };
    // Only the malformed document prints a parse error naming the root. An empty payload, another
    // root name or invalid UTF-8 end silently, and none of the four raises an event.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), {}},
        {"no root name", hubXml("QNCStroke", "<ARGBColor>1</ARGBColor>"), {}},
        {"not UTF-8", QByteArray("<QNCAnnotationStroke>\xC3\x28</QNCAnnotationStroke>"), {}},
        {"malformed", "<QNCAnnotationStroke><Points></QNCAnnotationStroke>", {"XML PARSE ERROR QNCAnnotationStroke"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only prints added by this case are compared.
        const qsizetype before = printed().size();
        command.handleIncoming(c.payload);
        EXPECT_TRUE(journal->empty());
        EXPECT_EQ(printed().mid(before).filter("XML PARSE"), c.prints);
    }
}

TEST_F(ViewerDrawStrokeCommandTest, RoundTripTurnsYBackForTheReceiver)
{
    ViewerDrawStrokeParameters p;
    // The target contains < and &, so it must be escaped on the way out and unescaped on the way
    // in. 0x80102030 is alpha 0x80 with red 0x10, green 0x20, blue 0x30.
    p.stroke = std::make_shared<AnnotationStroke>("a<b&c", 0x80102030u, QList<QPointF>{{0.125, 0.875}, {2.0 / 3.0, 0.0}});
    const auto frame = command.buildOutgoing(p);
    ASSERT_TRUE(frame.has_value());
    // mid(8) drops the 8-byte command header, so only the XML document is fed back in.
    command.handleIncoming(frame->mid(8));
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stroke->targetUserID, "a<b&c");
    EXPECT_EQ(events[0].stroke->points.size(), 2);
    EXPECT_DOUBLE_EQ(events[0].stroke->points[0].x(), 0.125);
    // 0.875 was written as 1 - 0.875 = 0.125 and is read back unchanged; likewise 0.0 comes back
    // as 1.0.
    EXPECT_DOUBLE_EQ(events[0].stroke->points[0].y(), 0.125);
    // 2/3 went through 15 significant digits, so it only comes back close.
    EXPECT_NEAR(events[0].stroke->points[1].x(), 2.0 / 3.0, 1e-14);
    EXPECT_DOUBLE_EQ(events[0].stroke->points[1].y(), 1.0);
    EXPECT_EQ(events[0].stroke->color, QColor(0x10, 0x20, 0x30, 0x80));
    // The factory must build this command for the incoming stroke id.
    EXPECT_NE(CommandFactory::createAs<ViewerDrawStrokeCommand>(CommandEnum::kQNC_VIEWER_DRAW_STROKE), nullptr);
}

// Strokes from the hub over TLS, a long one (read on another thread) among short ones: each is
// handed on whole, in the order sent, and before the end of the connection behind them.
TEST(StrokesFromTheHub, ALongStrokeKeepsItsPlaceAmongTheFramesAndBeforeTheEnd)
{
    // The journal holds each stroke's point count and "end" in arrival order, so ordering is
    // checked with one list comparison.
    class Recorder : public ClientDataStreamDelegate {
    public:
        void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke) override
        {
            strokes.push_back(stroke);
            journal.append(QString::number(stroke->points.size()));
        }
        void streamDidEnd(const QString&) override { journal.append(QStringLiteral("end")); }
        std::vector<std::shared_ptr<const StrokeModel>> strokes;
        QStringList journal;
    };
    testsupport::resetLoggerAndDefaults();
    testsupport::TestHub hub;
    ASSERT_TRUE(hub.listen());
    ASSERT_TRUE(testsupport::joinTestHub(hub));
    const auto recorder = std::make_shared<Recorder>();
    ClientDataStream::currentInstance()->registerDelegate(recorder);

    using testsupport::StrokeStorm;
    // A fixed seed makes the random walk the same on every run.
    QRandomGenerator random(5);
    const QList<QPointF> walk = StrokeStorm::walk(random, 10000);
    const QList<QPointF> crossing = StrokeStorm::crossing(10000);
    const QList<QPointF> line{{0.2, 0.5}, {0.8, 0.5}};
    const testsupport::HubFrame long1 = StrokeStorm::strokeFrame(kTarget.toUtf8(), walk, 0xFF28C85A, true);
    // The first frame must reach kLongStrokeBytes, or the long-stroke path would go untested.
    ASSERT_GE(long1.payload.size(), ViewerDrawStrokeCommand::kLongStrokeBytes);
    // Order sent: a 10000-point walk, a 2-point line, a 10000-point crossing, then a 1-point line.
    hub.send({long1, StrokeStorm::strokeFrame(kTarget.toUtf8(), line, 0xFFFF0000),
              StrokeStorm::strokeFrame(kTarget.toUtf8(), crossing, 0xFE0000FF, true),
              StrokeStorm::strokeFrame(kTarget.toUtf8(), line.mid(1), 0xFF00FF00)});
    // Closing right after sending lets the end of the connection race the long strokes still being
    // read.
    hub.closeClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->journal.contains(QStringLiteral("end")); }, 60s))
        << recorder->journal.join(' ').toStdString();
    EXPECT_EQ(recorder->journal, (QStringList{"10000", "2", "10000", "1", "end"}));
    ASSERT_EQ(recorder->strokes.size(), 4u);
    // The first, a middle and the last point are sampled; coordinates crossed the wire as 15-digit
    // text, hence the 1e-14 tolerance.
    for (qsizetype i : {qsizetype(0), qsizetype(4321), qsizetype(9999)}) {
        EXPECT_NEAR(recorder->strokes[0]->points[i].x(), walk[i].x(), 1e-14) << i;
        EXPECT_NEAR(recorder->strokes[0]->points[i].y(), walk[i].y(), 1e-14) << i;
        EXPECT_NEAR(recorder->strokes[2]->points[i].x(), crossing[i].x(), 1e-14) << i;
        EXPECT_NEAR(recorder->strokes[2]->points[i].y(), crossing[i].y(), 1e-14) << i;
    }
    EXPECT_EQ(recorder->strokes[0]->targetUserID, kTarget);
    // QColor(r, g, b) is opaque, matching the 0xFF alpha of 0xFF28C85A; 0xFE0000FF keeps its alpha
    // of 0xFE.
    EXPECT_EQ(recorder->strokes[0]->color, QColor(0x28, 0xC8, 0x5A));
    EXPECT_EQ(recorder->strokes[2]->color, QColor(0, 0, 255, 0xFE));
    EXPECT_EQ(recorder->strokes[3]->color, QColor(0, 255, 0));
    testsupport::leaveTestHub();
}

}  // namespace
