// The order in which waiting frames reach the socket, against an output stream that takes a few
// bytes at a time: direct frames in their own order ahead of queued frames that have not
// started, bulk blocks last and one at a time, never a frame split by another, and a
// presentation's end dropping the presentation's frames that still wait.
#include "hub/connection/ConnectionOutput.h"
#include "platform/Stream.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>

namespace {

using Lane = ConnectionOutput::Lane;
using Kind = ConnectionOutput::Kind;

// Takes at most `perCall` bytes per write and `budget` bytes until the budget is raised again;
// holds what it took until drain(), as a socket does until the network has it.
class TrickleStream : public platform::OutputStream {
public:
    void open() override {}
    void close() override {}
    platform::StreamStatus streamStatus() const override { return platform::StreamStatus::Open; }
    qint64 write(const char* data, qint64 length) override
    {
        if (failing) {
            return -1;
        }
        const qint64 n = std::min({length, perCall, budget});
        budget -= n;
        held += n;
        taken.append(data, n);
        return n;
    }
    bool hasSpaceAvailable() const override { return budget > 0; }
    qint64 bytesHeld() const override { return held; }
    void requestSpaceBelow(qint64 bytes) override { spaceWantedBelow = bytes; }

    qint64 perCall = 3;
    qint64 budget = 0;
    qint64 held = 0;
    qint64 spaceWantedBelow = 0;
    bool failing = false;
    QByteArray taken;
};

// A frame is its name letter repeated `size` times, so the bytes the stream took show both the
// order of the frames and whether one was ever split by another.
QByteArray frame(char name, int size)
{
    return QByteArray(size, name);
}

// The names of the frames in the order their bytes appeared; a name that appears in two runs
// (a split frame) or a run of the wrong length fails the test.
QString framesIn(const QByteArray& taken, const QMap<char, int>& sizes)
{
    QString order;
    for (qsizetype i = 0; i < taken.size();) {
        const char name = taken[i];
        qsizetype j = i;
        while (j < taken.size() && taken[j] == name) {
            ++j;
        }
        EXPECT_FALSE(order.contains(QLatin1Char(name))) << "frame " << name << " was split";
        EXPECT_EQ(j - i, sizes.value(name)) << "frame " << name << " left incomplete or interleaved";
        order += QLatin1Char(name);
        i = j;
    }
    return order;
}

struct Step {
    enum Action { Push, Write } action;
    Lane lane = Lane::Queued;
    char name = 0;
    int size = 0;  // Push: the frame's size; Write: the bytes the stream takes now
    Kind kind = Kind::Plain;
};
Step push(Lane lane, char name, int size, Kind kind = Kind::Plain) { return {Step::Push, lane, name, size, kind}; }
Step write(int bytes) { return {Step::Write, Lane::Queued, 0, bytes}; }
// A presentation's commands, all in the queued lane as the connection sends them: a start (or
// any plain frame), a picture or frame-index echo, a stop.
Step plain(char name, int size) { return push(Lane::Queued, name, size); }
Step picture(char name, int size) { return push(Lane::Queued, name, size, Kind::PresentationFrame); }
Step stop(char name) { return push(Lane::Queued, name, 2, Kind::PresentationEnd); }

struct Case {
    const char* title;
    std::vector<Step> steps;
    const char* order;         // frames in the order they left
    const char* dropped = "";  // frames dropped unsent, in the order they were told
};

class ConnectionOutputOrder : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectionOutputOrder, FramesLeaveWholeInLaneOrder)
{
    ConnectionOutput output;
    TrickleStream stream;
    QMap<char, int> sizes;
    QString noticed;
    QString droppedNoticed;
    ConnectionOutput::Notices notices;
    ConnectionOutput::Notices dropped;
    for (const Step& step : GetParam().steps) {
        switch (step.action) {
        case Step::Push:
            sizes.insert(step.name, step.size);
            output.push(step.lane, frame(step.name, step.size), [&noticed, &droppedNoticed, name = step.name](bool written) {
                (written ? noticed : droppedNoticed) += QLatin1Char(name);
            }, dropped, step.kind);
            break;
        case Step::Write:
            stream.budget = step.size;
            output.writeTo(stream, notices);
            break;
        }
    }
    // Whatever still waits goes out, a socket's worth at a time.
    for (int round = 0; round < 1000 && !output.isEmpty(); ++round) {
        stream.held = 0;
        stream.budget = 64;
        output.writeTo(stream, notices);
    }
    EXPECT_TRUE(output.isEmpty());
    EXPECT_EQ(output.frameCount(), 0u);
    for (auto& notice : notices) {
        notice(true);
    }
    for (auto& notice : dropped) {
        notice(false);
    }
    const QString order = framesIn(stream.taken, sizes);
    EXPECT_EQ(order, QString::fromLatin1(GetParam().order));
    // Each frame is reported written once, in the order it left, or dropped once.
    EXPECT_EQ(noticed, order);
    EXPECT_EQ(droppedNoticed, QString::fromLatin1(GetParam().dropped));
    EXPECT_EQ(output.droppedPresentationFrameCount(), droppedNoticed.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ConnectionOutputOrder,
    ::testing::Values(
        Case{"QueuedKeepOrder", {push(Lane::Queued, 'a', 10), push(Lane::Queued, 'b', 4), write(7), push(Lane::Queued, 'c', 5)}, "abc"},
        // Two direct frames sent while queued frames wait (the stream has no room yet).
        Case{"DirectInSendOrderAheadOfWaitingTiles",
             {push(Lane::Queued, 't', 20), push(Lane::Queued, 'u', 20), push(Lane::Direct, 's', 6), push(Lane::Direct, 'S', 6)},
             "sStu"},
        // A tile already started finishes first; the direct frames follow it in order.
        Case{"StartedFrameIsNeverSplit",
             {push(Lane::Queued, 't', 20), push(Lane::Queued, 'u', 20), write(5), push(Lane::Direct, 's', 6), write(2),
              push(Lane::Direct, 'S', 6)},
             "tsSu"},
        // A direct frame that has started is not overtaken by a later direct frame either.
        Case{"StartedDirectFrameFinishesFirst",
             {push(Lane::Direct, 'd', 9), write(4), push(Lane::Direct, 'e', 3), push(Lane::Queued, 'q', 3)}, "deq"},
        // A frame the stream took none of has not started: a direct frame still goes ahead.
        Case{"UntakenFrameIsOvertaken", {push(Lane::Queued, 'q', 8), write(0), push(Lane::Direct, 'd', 2)}, "dq"},
        // Blocks go last, behind frames sent after them.
        Case{"BulkAfterEverythingElse",
             {push(Lane::Bulk, 'B', 12), push(Lane::Bulk, 'C', 12), push(Lane::Queued, 'q', 4), push(Lane::Direct, 'd', 4)},
             "dqBC"},
        // A control frame sent while a block goes out waits for that block only.
        Case{"ControlFrameWaitsForOneStartedBlockOnly",
             {push(Lane::Bulk, 'B', 12), push(Lane::Bulk, 'C', 12), write(5), push(Lane::Queued, 'q', 4),
              push(Lane::Direct, 'd', 4)},
             "BdqC"},
        // The send path is full: presentation A's start (A), pictures (a, b, c) and echoes (e, f, g)
        // wait behind a started picture, with a plain frame (x) among them. The stop (|) drops
        // what waits of A's pictures and echoes, never the started one or plain frames; B's start
        // and pictures follow the stop.
        Case{"StopDropsTheWaitingPicturesThenTheNextStartFollows",
             {plain('A', 2), picture('a', 30), write(5), picture('e', 3), picture('b', 30), plain('x', 3),
              picture('f', 3), stop('|'), plain('B', 4), picture('n', 30), picture('m', 3)},
             "Aax|Bnm", "ebf"},
        // A stop also waits for a started echo's tail, and drops a picture waiting in any lane.
        Case{"StopWaitsForTheStartedEchoOnly",
             {picture('a', 3), picture('e', 9), write(4), push(Lane::Direct, 'd', 6, Kind::PresentationFrame),
              picture('b', 6), stop('|'), plain('B', 4)},
             "ae|B", "db"},
        // Stops and starts given one after another while nothing can leave keep their order:
        // each start behind the stop before it, the second stop dropping only what came after the first.
        Case{"StartsAndStopsKeepTheirOrder",
             {plain('A', 4), picture('a', 5), stop('|'), plain('B', 4), picture('b', 5), stop('/'), plain('C', 4),
              picture('c', 5)},
             "A|B/Cc", "ab"},
        // Nothing of a presentation waits: the stop is an ordinary queued frame.
        Case{"StopWithNothingWaiting", {plain('A', 2), picture('a', 3), write(5), stop('|')}, "Aa|"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.title); });

TEST(ConnectionOutputTest, BulkBlockWaitsUntilTheStreamHoldsLessThanOneBlock)
{
    ConnectionOutput output;
    TrickleStream stream;
    stream.perCall = 100;
    ConnectionOutput::Notices notices;
    output.push(Lane::Bulk, frame('B', 10), {}, notices);
    output.push(Lane::Bulk, frame('C', 10), {}, notices);
    stream.budget = 100;
    output.writeTo(stream, notices);
    // B went whole; the stream still holds it all, so C waits and a space event is asked for.
    EXPECT_EQ(stream.taken, frame('B', 10));
    EXPECT_EQ(stream.spaceWantedBelow, 10);

    output.push(Lane::Queued, frame('q', 3), {}, notices);
    output.writeTo(stream, notices);
    EXPECT_EQ(stream.taken, frame('B', 10) + frame('q', 3));  // other frames are not held back

    stream.held = 9;  // the network took some: less than one block is held
    output.writeTo(stream, notices);
    EXPECT_EQ(stream.taken, frame('B', 10) + frame('q', 3) + frame('C', 10));
    EXPECT_TRUE(output.isEmpty());
}

TEST(ConnectionOutputTest, ErrorsKeepTheBytesAndClearingTellsDropped)
{
    ConnectionOutput output;
    TrickleStream stream;
    stream.perCall = 100;
    QStringList told;
    auto note = [&told](const char* name) {
        return [&told, name](bool written) { told << QString::fromLatin1(name) + (written ? "+" : "-"); };
    };
    ConnectionOutput::Notices notices;
    output.push(Lane::Queued, frame('a', 6), note("a"), notices);
    output.push(Lane::Direct, QByteArray(), note("empty"), notices);  // nothing to send: dropped at once
    ASSERT_EQ(notices.size(), 1u);
    notices.front()(false);
    notices.clear();

    stream.failing = true;
    stream.budget = 100;
    EXPECT_EQ(output.writeTo(stream, notices), -1);
    EXPECT_EQ(output.pendingBytes(), 6);
    stream.failing = false;
    output.push(Lane::Queued, frame('b', 6), note("b"), notices);
    stream.budget = 8;  // all of a, part of b
    EXPECT_EQ(output.writeTo(stream, notices), 8);
    EXPECT_TRUE(output.hasStartedFrame());
    EXPECT_EQ(output.pendingBytes(), 4);
    output.push(Lane::Bulk, frame('c', 6), note("c"), notices);
    for (auto& notice : notices) {
        notice(true);
    }
    notices.clear();

    // The pair is let go: the started frame's tail and everything waiting are dropped.
    output.clear(notices);
    for (auto& notice : notices) {
        notice(false);
    }
    EXPECT_EQ(told, (QStringList{"empty-", "a+", "b-", "c-"}));
    EXPECT_TRUE(output.isEmpty());
    EXPECT_FALSE(output.hasStartedFrame());
    stream.budget = 100;
    EXPECT_EQ(output.writeTo(stream, notices), 0);
    EXPECT_EQ(stream.taken, frame('a', 6) + frame('b', 2));
}

TEST(ConnectionOutputTest, WaitingEchoesOfAKindCoalesceUntilOneStarts)
{
    using Coalescing = ConnectionOutput::Kind;
    ConnectionOutput output;
    TrickleStream stream;
    stream.perCall = 100;
    const auto heard = [](bool) {};
    ConnectionOutput::Notices notices;
    // The hub stops reading: a tile waits, then answers and own echoes keep coming.
    output.push(Lane::Queued, frame('t', 10), heard, notices);
    output.push(Lane::Queued, frame('e', 5), heard, notices, Coalescing::HubEchoAnswer);
    output.push(Lane::Queued, frame('o', 3), heard, notices, Coalescing::OwnEcho);
    for (int i = 0; i < 1000; ++i) {
        output.push(Lane::Queued, frame('f', 7), heard, notices, Coalescing::HubEchoAnswer);
        output.push(Lane::Queued, frame('p', 3), heard, notices, Coalescing::OwnEcho);
    }
    // One of each kind waits, the newest, in the place of the first.
    EXPECT_EQ(output.frameCount(), 3u);
    EXPECT_EQ(output.pendingBytes(), 10 + 7 + 3);
    EXPECT_EQ(output.coalescedCount(), 2000);
    EXPECT_EQ(notices.size(), 2000u);  // each replaced frame is told it was dropped

    // An answer the stream has started is no longer replaced: the next one waits behind it.
    stream.budget = 12;
    output.writeTo(stream, notices);
    output.push(Lane::Queued, frame('g', 4), heard, notices, Coalescing::HubEchoAnswer);
    output.push(Lane::Queued, frame('h', 4), heard, notices, Coalescing::HubEchoAnswer);
    EXPECT_EQ(output.frameCount(), 3u);
    stream.budget = 100;
    output.writeTo(stream, notices);
    EXPECT_EQ(stream.taken, frame('t', 10) + frame('f', 7) + frame('p', 3) + frame('h', 4));
    EXPECT_TRUE(output.isEmpty());
}

}  // namespace
