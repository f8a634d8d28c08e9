// The viewer, echo and stroke commands between the real connection and a TLS test hub on loopback:
// what the senders put on the wire, and what the hub's frames raise on the connection's delegates.
#include "hub/commands/CommandConnection.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "platform/DispatchQueue.h"
#include "session/AuthResponse.h"
#include "sharing/model/ImageTile.h"
#include "support/TestHub.h"
#include "ViewerEventRecorder.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace viewertest;
using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

// Command ids as they appear in frame headers. The 0x04 group is the sign-in exchange that SetUp
// answers; kDrawStroke is the same 0x200000c used in the stroke command test.
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kViewerStart = 0x02000001;
constexpr quint32 kViewerStop = 0x02000002;
constexpr quint32 kViewerData = 0x02000003;
constexpr quint32 kRequestStop = 0x02000006;
constexpr quint32 kDrawStroke = 0x0200000C;
constexpr quint32 kRequestImage = 0x0200000D;
constexpr quint32 kImageResponse = 0x0200000E;
constexpr quint32 kEchoIndex = 0x02000010;

// Upper-case on purpose: the image test expects the user id to come back lower-cased.
const QString kMe = QStringLiteral("4D3C2B1A-0000-0000-0000-000000000001");
// Both session descriptions carry an ice-pwd line, which the first test checks is masked in the
// log and kept out of standard output.
const QString kOffer = QStringLiteral("v=0\r\na=ice-ufrag:Qq7\r\na=ice-pwd:OfferSecret1234567890ab\r\na=setup:actpass");
const QString kAnswer = QStringLiteral("v=0\r\na=ice-pwd:AnswerSecret0987654321\r\na=setup:active");

// Builds a DisplayList from a bitmask such as 3, which selects two displays.
std::shared_ptr<DisplayList> displays(qint64 mask)
{
    auto list = std::make_shared<DisplayList>();
    list->initializeListFromMaskInt(mask);
    return list;
}

class ViewerRoundTripTest : public ViewerCommandFixture {
protected:
    void SetUp() override
    {
        // Starts from the fixture's logging and recorders, then swaps the recording connection for
        // the stream's real one.
        ViewerCommandFixture::SetUp();
        // The connection's own command connection, in place of the fixture's recording one.
        RecordingCommandConnection::uninstall();
        ClientDataStream::setCommandLookup({});
        ClientDataStream::invalidateReconnect();
        ClientDataStream::installCommandConnection();
        // Turns on the stack trace lines that the first test looks for in the log.
        Message::setSTACKTRACE(true);

        ASSERT_TRUE(hub.listen());
        // The hub signs the client in as kMe and reports a room with two displays.
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse><Authenticated>true"
                                                           "</Authenticated><uniqueId>"
                                                               + kMe.toUtf8() + "</uniqueId></QNCAuthResponse>"}});
        hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Room"
                                                               "</RoomName><DisplayCount>2</DisplayCount></QNCRXConfiguration>"}});
        cds = ClientDataStream::getInstance();
        // The fixture's two recorders become delegates of the real stream, so firstEvents and
        // waitForEvents keep working.
        for (const auto& recorder : connection->registry.consumers()) {
            cds->registerDelegate(recorder);
        }
        // Points the connection at the loopback hub and pins it to that hub's certificate hash.
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        cds->connectUsingPin(record, QStringLiteral("Viewer"));
        // Waits until two frames have arrived and the connect timeout has stopped. Received frames
        // and the journal are then cleared, so each test starts empty.
        ASSERT_TRUE(hub.waitForFrames(2));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !cds->isTimeoutTimerActive(); }));
        hub.clearReceived();
        journal->clear();
    }

    void TearDown() override
    {
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
        // Waits 20 ms on purpose, so queued work can run out before the fixture tears down
        // logging.
        testsupport::waitUntil([] { return false; }, 20ms);
        ViewerCommandFixture::TearDown();
    }

    // Runs fn on the screen-sharing queue, where the presenter's frame loop sends from.
    static void onSharingQueue(const std::function<void()>& fn)
    {
        // sync blocks until fn has run, so anything it sends is already queued when this returns.
        platform::SerialQueue::named(QStringLiteral("com.zorvo.screensharing"))->sync(fn);
    }

    bool waitForEvents(size_t count) const
    {
        // Each event is recorded once per recorder, hence twice the count.
        return testsupport::waitUntil([&] { return journal->size() >= 2 * count; });
    }

    TestHub hub;
    std::shared_ptr<ClientDataStream> cds;
};

TEST_F(ViewerRoundTripTest, ViewerStartWithAndWithoutAnOffer)
{
    // The hub answers a media offer with a viewer start of its own.
    hub.setFrameHandler([](TestHub& h, const HubFrame& frame) {
        // Only a start that carries an offer gets an answer, so the second start raises no further
        // events.
        if (frame.commandID == kViewerStart && frame.payload.contains("<SdpOfferAnswer>")) {
            h.send(HubFrame{kViewerStart, hubXml("QNCViewerStart", "<SdpOfferAnswer><SdpOfferAnswer>" + kAnswer
                                                                       + "</SdpOfferAnswer><Muted>1</Muted></SdpOfferAnswer>")});
        }
    });
    // Standard output is captured to check what the answer handler prints.
    testing::internal::CaptureStdout();
    cds->setSDPOffer(kOffer);
    onSharingQueue([&] {
        // The offer goes out with the first start only; 1920x1080 is reported as SixteenByNine.
        // The 1024x768 start has neither an offer nor an aspect ratio.
        cds->sendViewerStart(displays(3), 1920, 1080, displays(0));
        cds->sendViewerStart(displays(3), 1024, 768, displays(0));
    });
    ASSERT_TRUE(hub.waitForFrames(2));
    ASSERT_TRUE(waitForEvents(2));
    const std::string out = testing::internal::GetCapturedStdout();

    const QList<HubFrame> frames = hub.receivedFrames();
    EXPECT_EQ(frames[0].commandID, kViewerStart);
    EXPECT_EQ(frames[1].commandID, kViewerStart);
    const QString withOffer = QString::fromUtf8(frames[0].payload);
    EXPECT_TRUE(withOffer.contains("<MonitorBitmask>3</MonitorBitmask><Width>1920</Width><Height>1080</Height>"
                                   "<ExclusiveMask>0</ExclusiveMask><CurrentAspectRatio>SixteenByNine</CurrentAspectRatio>"));
    EXPECT_TRUE(withOffer.contains("<SdpOfferAnswer><SdpOfferAnswer>" + kOffer + "</SdpOfferAnswer><Muted>false</Muted>"));
    EXPECT_EQ(QString::fromUtf8(frames[1].payload),
              clientXml("QNCViewerStart", "<MonitorBitmask>3</MonitorBitmask><Width>1024</Width><Height>768</Height>"
                                          "<ExclusiveMask>0</ExclusiveMask>"));
    EXPECT_EQ(cds->getTakeOverSDPOffer(), std::nullopt);  // the second start moved the absent offer there
    EXPECT_EQ(cds->getSDPOffer(), std::nullopt);

    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "streamSDPAnswer");
    // The answer's CRLF line ends come back as LF, with a closing LF added.
    EXPECT_EQ(events[0].text, QString(kAnswer).replace("\r\n", "\n") + "\n");
    EXPECT_EQ(events[1].event, "streamWebRTCMute");
    EXPECT_TRUE(events[1].flag);

    // Neither password reaches the log or standard output.
    EXPECT_TRUE(log->contains("[StackTrace] ClientDataStream.sendViewerStart()"));
    EXPECT_FALSE(log->contains("OfferSecret"));
    EXPECT_FALSE(log->contains("AnswerSecret"));
    // The offer's password appears in the log only in masked form.
    EXPECT_TRUE(log->contains("a=ice-pwd:" + Message::maskSecret("OfferSecret1234567890ab")));
    EXPECT_EQ(out.find("AnswerSecret"), std::string::npos);
    EXPECT_NE(out.find("WebRTC Answer::v=0"), std::string::npos);
    EXPECT_NE(out.find("WebRTC Muted:true"), std::string::npos);
}

TEST_F(ViewerRoundTripTest, TakeOverSendsTheKeptOfferAgain)
{
    cds->setSDPOffer(kOffer);
    // This start keeps the offer as the take-over offer. Setting it again makes the second start
    // carry the same offer, and 1280x800 is reported as SixteenByTen.
    onSharingQueue([&] { cds->sendViewerStart(displays(1), 1280, 800, displays(1)); });
    EXPECT_EQ(cds->getTakeOverSDPOffer(), kOffer);
    cds->setSDPOffer(cds->getTakeOverSDPOffer());
    onSharingQueue([&] { cds->sendViewerStart(displays(1), 1280, 800, displays(1)); });
    ASSERT_TRUE(hub.waitForFrames(2));
    for (const HubFrame& frame : hub.receivedFrames()) {
        EXPECT_TRUE(frame.payload.contains("<CurrentAspectRatio>SixteenByTen</CurrentAspectRatio>"));
        EXPECT_TRUE(frame.payload.contains(kOffer.toUtf8()));
    }
}

TEST_F(ViewerRoundTripTest, PresentingViewingAndAnnotatingFramesArriveWhole)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Encoding the same picture at quality 80 gives the bytes the data frame is expected to carry.
    const QByteArray jpeg = *ImageTile(picture, 0, 0).jpegData(80);
    onSharingQueue([&] {
        cds->sendViewerData({std::make_shared<ImageTile>(picture, 128, 256)});
        cds->sendViewerStop();
    });
    // true asks for FullImage and false for Delta, as frames 2 and 3 show.
    cds->sendRequestViewerImageForUserWithID(kMe, true);
    cds->sendRequestViewerImageForUserWithID(kMe, false);
    // 0xFF00FF00 is 4278255360; the Y of 1.0 is written as 0.0.
    cds->sendAnnotationStroke(std::make_shared<AnnotationStroke>(kMe, 0xFF00FF00u, QList<QPointF>{{1.0 / 3.0, 1.0}}));
    ASSERT_TRUE(hub.waitForFrames(5));

    // Every one of them is queued: they arrive in the order they were sent, the stop behind the data.
    const QList<HubFrame> frames = hub.receivedFrames();
    ASSERT_EQ(frames.size(), 5);
    EXPECT_EQ(frames[0], (HubFrame{kViewerData, StreamHelperFunctions::tileHeader(jpeg.size(), 128, 256) + jpeg}));
    EXPECT_EQ(frames[1], (HubFrame{kViewerStop, {}}));
    EXPECT_EQ(frames[2].commandID, kRequestImage);
    EXPECT_TRUE(frames[2].payload.endsWith("<UserId>" + kMe.toUtf8() + "</UserId><RequestType>FullImage</RequestType>"
                                           "</QNCViewerRequestImage>"));
    EXPECT_TRUE(frames[3].payload.contains("<RequestType>Delta</RequestType>"));
    EXPECT_EQ(frames[4].commandID, kDrawStroke);
    EXPECT_TRUE(frames[4].payload.contains("<ARGBColor>4278255360</ARGBColor><Points><Point><X>0.333333333333333</X>"
                                           "<Y>0.0</Y></Point></Points>"));
}

TEST_F(ViewerRoundTripTest, EchoesAreAnsweredAndSortedByKind)
{
    // Byte 0 is 0, so the hub expects an answer with the same bytes and byte 0 set to 1.
    QByteArray asked = QByteArray::fromHex("00" "80" "112233445566778899aabbccddeeff" "0102030405060708" "09");
    QByteArray frameIndex(1, '\x01');
    frameIndex += StreamHelperFunctions::guidBytes(kMe);
    // Byte 0 is already 1 (a returned echo), byte 1 is overwritten with 0x01, and a little-endian
    // counter of 42 follows the 16 GUID bytes.
    frameIndex[1] = 0x01;
    char index[8];
    qToLittleEndian<quint64>(42, index);
    frameIndex.append(index, 8);

    // The third echo is a single byte, which is logged and dropped without an event.
    hub.send({HubFrame{kEchoIndex, asked}, HubFrame{kEchoIndex, frameIndex}, HubFrame{kEchoIndex, QByteArray(1, '\x01')}});
    // Only the first echo, with byte 0 still 0, is answered.
    ASSERT_TRUE(hub.waitForFrames(1));
    QByteArray reply = asked;
    reply[0] = 1;
    EXPECT_EQ(hub.receivedFrames().first(), (HubFrame{kEchoIndex, reply}));  // same length, flag set, no padding
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->contains("Echo of 1 bytes has no kind byte; it is dropped"); }));
    const auto events = firstEvents();
    EXPECT_EQ(eventNames(), (QStringList{"streamEchoIndexEvent", "streamEchoViewerIndex"}));
    EXPECT_EQ(events[0].bytes, reply);
    // The counter sits at offset 17: one byte for byte 0, then 16 GUID bytes.
    EXPECT_EQ(qFromLittleEndian<quint64>(events[1].bytes.constData() + 17), 42u);

    // The network-statistics echo of the connected screen, and the hub returning it.
    hub.clearReceived();
    journal->clear();
    QByteArray stats(1, '\x80');
    stats.append(7, '\0');
    cds->sendNetStatsEcho(StreamHelperFunctions::guidBytes(kMe), stats);
    ASSERT_TRUE(hub.waitForFrames(1));
    // On the wire: byte 0 is 0, then the GUID with its first byte replaced by 0x80, then the
    // statistics bytes.
    QByteArray expected = QByteArray(1, '\0') + StreamHelperFunctions::guidBytes(kMe) + stats;
    expected[1] = static_cast<char>(0x80);
    EXPECT_EQ(hub.receivedFrames().first(), (HubFrame{kEchoIndex, expected}));
    QByteArray returned = expected;
    returned[0] = 1;
    // Sent back with byte 0 set to 1, it raises the network-statistics event.
    hub.send(HubFrame{kEchoIndex, returned});
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(eventNames(), QStringList{"streamEchoNetStats"});
}

TEST_F(ViewerRoundTripTest, HubFramesRaiseTheViewerEvents)
{
    // GUID, one byte, a little-endian width of 1920 and height of 1080, then two tiles: 100 bytes
    // at (0,0) and 200 bytes at (128,0).
    QByteArray image = StreamHelperFunctions::guidBytes(kMe) + QByteArray(1, '\x01');
    char number[4];
    qToLittleEndian<quint32>(1920, number);
    image.append(number, 4);
    qToLittleEndian<quint32>(1080, number);
    image.append(number, 4);
    image += StreamHelperFunctions::tileHeader(100, 0, 0) + QByteArray(100, 'a');
    image += StreamHelperFunctions::tileHeader(200, 128, 0) + QByteArray(200, 'b');

    hub.send({HubFrame{kImageResponse, image},
              HubFrame{kRequestStop, hubXml("QNCViewerRequestStop", "<StopMask>5</StopMask>")},
              HubFrame{kDrawStroke, hubXml("QNCAnnotationStroke", "<ARGBColor>4294901760</ARGBColor><Points><Point><X>0.5"
                                                                  "</X><Y>0.25</Y></Point></Points>")}});
    ASSERT_TRUE(waitForEvents(4));
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 4u);
    // The image response is read on a later turn of the main queue, after the frames behind it.
    EXPECT_EQ(eventNames().count("streamNewImageEvent"), 2);
    for (const RecordedEvent& e : events) {
        if (e.event == "streamNewImageEvent") {
            EXPECT_EQ(e.image.userID, kMe.toLower());
            // The tile is told apart by its x: 0 for the 100-byte tile, 128 for the 200-byte one.
            EXPECT_EQ(e.image.imageData.size(), e.image.xCoordinate == 0 ? 100 : 200);
        } else if (e.event == "streamRequestStopSharingEvent") {
            EXPECT_EQ(e.mask, 5);
        } else {
            ASSERT_EQ(e.event, "streamDrawStrokeEvent");
            EXPECT_EQ(e.stroke->points, QList<QPointF>{QPointF(0.5, 0.25)});
            // 4294901760 is opaque red, and the incoming Y of 0.25 is kept as written.
            EXPECT_EQ(e.stroke->color, QColor(255, 0, 0));
        }
    }
}

}  // namespace
