/*
 * Tests the viewer commands one class at a time on a ViewerCommandFixture, whose journal, log and
 * prints the expectations read. ViewerStartCommand is covered both ways: the writer's aspect-ratio
 * class, XML payload and masked log, and the reader, which turns SdpOfferAnswer elements into
 * delegate events and stdout lines in document order. Other tests cover the bare ViewerStop
 * header, the RequestImage payload, the RequestStop reader's display lists, ViewerData's tile
 * framing, and directions that only log. Frames are checked as a StreamHelperFunctions header
 * followed by the payload.
 */
#include "hub/commands/ViewerCommands.h"

#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/SecretMasking.h"
#include "sharing/model/ImageTile.h"
#include "ViewerEventRecorder.h"

#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace viewertest;

namespace {

// Builds a DisplayList from a bit mask, which is the form the writer's MonitorBitmask and
// ExclusiveMask take.
std::shared_ptr<DisplayList> displays(qint64 mask)
{
    auto list = std::make_shared<DisplayList>();
    list->initializeListFromMaskInt(mask);
    return list;
}

ViewerStartParameters startParameters(qint64 width, qint64 height, std::optional<QString> offer)
{
    // Masks 5 and 1 appear as written, as <MonitorBitmask>5 and <ExclusiveMask>1, in the payload
    // tests below.
    ViewerStartParameters p;
    p.monitorMask = displays(5);
    p.width = width;
    p.height = height;
    p.exclusive = displays(1);
    p.sdpOfferAnswer = std::move(offer);
    return p;
}

QString payloadText(const QByteArray& frame)
{
    // Returns the UTF-8 text after the command header, skipping kHeaderLength bytes.
    return QString::fromUtf8(frame.mid(StreamHelperFunctions::kHeaderLength));
}

// SDP lines joined by CR LF. The ice-pwd value lets the logging test check that only the password
// is masked, while ice-ufrag and the later lines stay.
const QString kOffer = QStringLiteral("v=0\r\na=ice-ufrag:Ab12\r\na=ice-pwd:Sup3rSecretPassw0rd+/xyz\r\na=setup:actpass");

class ViewerCommandsTest : public ViewerCommandFixture {};

// ---- viewer start, writer ----

TEST_F(ViewerCommandsTest, AspectRatioClassesCoverEveryPositiveSize)
{
    struct Case {
        qint64 width;
        qint64 height;
        QString expected;
    };
    // The cases pin boundaries of width/height. Up to 1.25 is FiveByFour (1280x1024, 5x4, and
    // portrait 1080x1920 at 0.5625). Above 1.25 and under 1.6 is FourByThree (1251x1000,
    // 1599x1000). From 1.6 to under 1.7 is SixteenByTen (1000x625, 1699x1000). From 1.7 up is
    // SixteenByNine (17x10). A zero height counts as SixteenByNine, and 0x0 gives an empty class.
    const std::vector<Case> cases = {
        {1920, 1080, "SixteenByNine"}, {1280, 800, "SixteenByTen"}, {1280, 1024, "FiveByFour"},
        {1024, 768, "FourByThree"},    {1440, 960, "FourByThree"},  {1599, 1000, "FourByThree"},
        {1251, 1000, "FourByThree"},   {5, 4, "FiveByFour"},        {1000, 625, "SixteenByTen"},
        {1699, 1000, "SixteenByTen"},  {17, 10, "SixteenByNine"},   {3440, 1440, "SixteenByNine"},
        {1080, 1920, "FiveByFour"},    {800, 0, "SixteenByNine"},   {0, 0, ""},
        {0, 600, "FiveByFour"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewerStartCommand::aspectRatioClass(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(ViewerCommandsTest, ViewerStartPayloads)
{
    const QString fixed = "<MonitorBitmask>5</MonitorBitmask><Width>%1</Width><Height>%2</Height><ExclusiveMask>1</ExclusiveMask>";
    const QString media = "<CurrentAspectRatio>%1</CurrentAspectRatio><SdpOfferAnswer><SdpOfferAnswer>%2</SdpOfferAnswer>"
                          "<Muted>false</Muted></SdpOfferAnswer><WebRtcVersion>Version59</WebRtcVersion>";
    struct Case {
        const char* what;
        qint64 width;
        qint64 height;
        std::optional<QString> offer;
        QString children;
    };
    // Without an offer only the four fixed children appear. Any offer, even an empty one, adds the
    // aspect ratio, the nested SdpOfferAnswer with Muted false, and WebRtcVersion. A 0x0 size
    // writes an empty CurrentAspectRatio.
    const std::vector<Case> cases = {
        {"no offer", 1920, 1080, std::nullopt, fixed.arg(1920).arg(1080)},
        {"offer", 1920, 1080, QString("v=0"), fixed.arg(1920).arg(1080) + media.arg("SixteenByNine", "v=0")},
        {"empty offer", 1280, 800, QString(""), fixed.arg(1280).arg(800) + media.arg("SixteenByTen", "")},
        {"5:4 offer", 1280, 1024, QString("o"), fixed.arg(1280).arg(1024) + media.arg("FiveByFour", "o")},
        {"no ratio", 0, 0, QString("o"), fixed.arg(0).arg(0) + media.arg("", "o")},
        {"markup in the offer is escaped", 1024, 768, QString("a<b&c"),
         fixed.arg(1024).arg(768) + media.arg("FourByThree", "a&lt;b&amp;c")},
    };
    ViewerStartCommand command;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = command.buildOutgoing(startParameters(c.width, c.height, c.offer));
        ASSERT_TRUE(frame.has_value());
        const QString expected = clientXml("QNCViewerStart", c.children);
        EXPECT_EQ(payloadText(*frame), expected);
        // The header has id 0x2000001 and a length counted in UTF-8 bytes, not QString characters.
        EXPECT_EQ(frame->left(8), StreamHelperFunctions::commandHeader(0x2000001, expected.toUtf8().size()));
    }
}

TEST_F(ViewerCommandsTest, ViewerStartLogsTheXmlWithoutTheIcePassword)
{
    ViewerStartCommand command;
    const ViewerStartParameters parameters = startParameters(1920, 1080, kOffer);
    log->clear();
    const auto frame = command.buildOutgoing(parameters);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->contains("a=ice-pwd:Sup3rSecretPassw0rd+/xyz\r\n"));  // the hub gets the real offer
    EXPECT_TRUE(payloadText(*frame).contains("a=ice-ufrag:Ab12"));
    // The log has two lines: the Outgoing line, then text in which maskSecret's output replaces
    // only the ice-pwd value and the following a=setup line stays intact.
    ASSERT_EQ(log->lines().size(), 2);
    EXPECT_EQ(log->lines()[0], "[Stream Event]{Outgoing} kQNC_VIEWER_START");
    EXPECT_FALSE(log->contains("Sup3rSecret"));
    EXPECT_TRUE(log->contains("a=ice-pwd:" + Message::maskSecret("Sup3rSecretPassw0rd+/xyz") + "\r\na=setup:actpass"));
}

TEST_F(ViewerCommandsTest, IcePasswordMasking)
{
    // The value ends at CR or at "<", every occurrence is masked, and the key matches in any
    // letter case. ice-ufrag is left alone, and an empty value stays empty.
    const QString m = Message::maskSecret("pw1");
    EXPECT_EQ(secretmasking::maskIcePasswords("a=ice-pwd:pw1\r\na=ice-pwd:pw1"), "a=ice-pwd:" + m + "\r\na=ice-pwd:" + m);
    EXPECT_EQ(secretmasking::maskIcePasswords("<X>a=ice-pwd:pw1</X>"), "<X>a=ice-pwd:" + m + "</X>");
    EXPECT_EQ(secretmasking::maskIcePasswords("a=ICE-PWD:pw1"), "a=ICE-PWD:" + m);
    EXPECT_EQ(secretmasking::maskIcePasswords("a=ice-ufrag:x"), "a=ice-ufrag:x");
    EXPECT_EQ(secretmasking::maskIcePasswords("a=ice-pwd:"), "a=ice-pwd:");
}

TEST_F(ViewerCommandsTest, ViewerStartWithoutItsRequiredValuesSendsNothing)
{
    ViewerStartCommand command;
    // A missing width or monitor mask, or a Parameters that is not ViewerStartParameters, gives no
    // frame, and an Error line naming ViewerStartCommand is logged.
    ViewerStartParameters noWidth = startParameters(10, 10, std::nullopt);
    noWidth.width.reset();
    ViewerStartParameters noMask = startParameters(10, 10, std::nullopt);
    noMask.monitorMask.reset();
    EXPECT_FALSE(command.buildOutgoing(noWidth).has_value());
    EXPECT_FALSE(command.buildOutgoing(noMask).has_value());
    EXPECT_FALSE(command.buildOutgoing(Parameters()).has_value());
    EXPECT_TRUE(log->contains("[Error] ViewerStartCommand: "));
}

// ---- viewer start, reader ----

TEST_F(ViewerCommandsTest, ViewerStartReaderRaisesAnswersAndMuteFlagsInDocumentOrder)
{
    const QString answer = "v=0\r\na=ice-pwd:HubSecretPw\r\na=end";
    // There are two SdpOfferAnswer elements: the first holds an answer and Muted, the second an
    // empty answer. So three events come out, in the order the elements appear.
    const QByteArray payload = hubXml("QNCViewerStart", "<SdpOfferAnswer><SdpOfferAnswer>" + answer
                                                            + "</SdpOfferAnswer><Muted>TRUE</Muted></SdpOfferAnswer>"
                                                              "<SdpOfferAnswer><SdpOfferAnswer /></SdpOfferAnswer>");
    // The reader prints each answer and mute flag to stdout, and capturing stdout lets the test
    // check the printed, masked text.
    testing::internal::CaptureStdout();
    ViewerStartCommand().handleIncoming(payload);
    const std::string out = testing::internal::GetCapturedStdout();

    const auto events = firstEvents();
    ASSERT_EQ(eventNames(), (QStringList{"streamSDPAnswer", "streamWebRTCMute", "streamSDPAnswer"}));
    EXPECT_EQ(events[0].text, "v=0\na=ice-pwd:HubSecretPw\na=end\n");  // XML reading turns CR LF into LF
    EXPECT_TRUE(events[1].flag);
    // An empty answer element still yields an event whose text is a single newline, matching the
    // trailing newline the filled answer also gained.
    EXPECT_EQ(events[2].text, "\n");

    const QString masked = "a=ice-pwd:" + Message::maskSecret("HubSecretPw");
    // Stdout and the log mask the hub's ice-pwd, and only the event text keeps the real value.
    EXPECT_EQ(QString::fromStdString(out), "WebRTC Answer::v=0\n" + masked + "\na=end\nWebRTC Muted:true\nWebRTC Answer::\n");
    EXPECT_FALSE(log->contains("HubSecretPw"));
    EXPECT_EQ(log->lines().value(0), "[Stream Event]{Incoming} kQNC_VIEWER_START");
    EXPECT_TRUE(log->lines().value(1).contains(masked));
}

TEST_F(ViewerCommandsTest, MutedValues)
{
    struct Case {
        QString text;
        bool expected;
    };
    // Muted is true for TRUE or true and for text that reads as the integer 1 (01, +1). The values
    // yes, 0, -1, 2, empty and 1.0 are all false.
    const std::vector<Case> cases = {{"TRUE", true}, {"true", true}, {"1", true},   {"01", true},
                                     {"+1", true},   {"yes", false}, {"0", false},  {"-1", false},
                                     {"2", false},   {"", false},    {"1.0", false}};
    for (const Case& c : cases) {
        journal->clear();
        testing::internal::CaptureStdout();
        ViewerStartCommand().handleIncoming(
            hubXml("QNCViewerStart", "<SdpOfferAnswer><Muted>" + c.text + "</Muted></SdpOfferAnswer>"));
        const std::string out = testing::internal::GetCapturedStdout();
        const auto events = firstEvents();
        ASSERT_EQ(events.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(events[0].flag, c.expected) << c.text.toStdString();
        EXPECT_EQ(out, c.expected ? "WebRTC Muted:true\n" : "WebRTC Muted:false\n");
    }
}

TEST_F(ViewerCommandsTest, ViewerStartReaderLogsUnknownElementsAndReadsOn)
{
    const QByteArray payload = hubXml(
        "QNCViewerStart", "<CurrentAspectRatio>SixteenByNine</CurrentAspectRatio><WebRtcVersion />"
                          "<SdpOfferAnswer><Codec>vp8</Codec><Muted>false</Muted></SdpOfferAnswer>");
    testing::internal::CaptureStdout();
    ViewerStartCommand().handleIncoming(payload);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(eventNames(), QStringList{"streamWebRTCMute"});
    // mid(2) skips the stream-event line and the one after it. An empty element logs its value as
    // nil. An unknown child inside SdpOfferAnswer logs as a Grand Child, while its Muted sibling
    // still raises the event.
    EXPECT_EQ(log->lines().mid(2),
              (QStringList{"[Info] ViewStartCommand: Unknown XML Child Name: CurrentAspectRatio and value: SixteenByNine",
                           "[Info] ViewStartCommand: Unknown XML Child Name: WebRtcVersion and value: nil",
                           "[Info] ViewStartCommand: Unknown XML Grand Child Name: Codec and value: vp8"}));
}

TEST_F(ViewerCommandsTest, ViewerStartPayloadsThatRaiseNothing)
{
    struct Case {
        const char* what;
        QByteArray payload;
        QStringList linesAfterStreamEvent;
    };
    // A different root is ignored quietly. Malformed XML, or bytes that are neither UTF-8 nor XML,
    // add a Warn parse-error line after the first two lines. No case prints to stdout or raises an
    // event.
    const std::vector<Case> cases = {
        {"no root name", hubXml("QNCViewerStop", "<SdpOfferAnswer><Muted>1</Muted></SdpOfferAnswer>"), {}},
        {"malformed", "<QNCViewerStart><SdpOfferAnswer></QNCViewerStart>",
         {"[Warn] ViewStartCommand: XML PARSE ERROR kQNC_VIEWER_START"}},
        {"not UTF-8 and not XML", QByteArray("\xff\xfe\x00garbage", 10),
         {"[Warn] ViewStartCommand: XML PARSE ERROR kQNC_VIEWER_START"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        testing::internal::CaptureStdout();
        ViewerStartCommand().handleIncoming(c.payload);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(journal->empty());
        const QStringList lines = log->lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], "[Stream Event]{Incoming} kQNC_VIEWER_START");
        EXPECT_EQ(lines.mid(2), c.linesAfterStreamEvent);
    }
}

TEST_F(ViewerCommandsTest, OfferWithMarkupComesBackUnchangedThroughTheReader)
{
    // Writer then reader: the escaped markup reads back as the original characters plus the
    // trailing newline, and the written Muted false arrives as a false flag.
    const auto frame = ViewerStartCommand().buildOutgoing(startParameters(1920, 1080, QString("x<y&z>\"'")));
    testing::internal::CaptureStdout();
    ViewerStartCommand().handleIncoming(frame->mid(8));
    testing::internal::GetCapturedStdout();
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "x<y&z>\"'\n");
    EXPECT_FALSE(events[1].flag);
}

// ---- viewer stop, request image, request stop ----

TEST_F(ViewerCommandsTest, ViewerStopIsABareHeader)
{
    const auto frame = ViewerStopCommand().buildOutgoing(Parameters());
    ASSERT_TRUE(frame.has_value());
    // Id 0x2000002 with a zero length, so the frame is eight bytes with no payload.
    EXPECT_EQ(*frame, StreamHelperFunctions::commandHeader(0x2000002, 0));
    EXPECT_EQ(frame->size(), 8);
    EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} kQNC_VIEWER_STOP"});
}

TEST_F(ViewerCommandsTest, RequestImagePayloads)
{
    for (const QString& type : {QString("FullImage"), QString("Delta")}) {
        ViewerRequestImageParameters p;
        p.uniqueID = "8f4e2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
        p.fullImage = type;
        const auto frame = ViewerRequestImageCommand().buildOutgoing(p);
        ASSERT_TRUE(frame.has_value());
        const QString expected = clientXml("QNCViewerRequestImage", "<UserId>" + p.uniqueID + "</UserId><RequestType>"
                                                                        + type + "</RequestType>");
        EXPECT_EQ(payloadText(*frame), expected);
        // readHeaderField reads the id back from the header, and it is 0x200000d for both request
        // types.
        EXPECT_EQ(StreamHelperFunctions::readHeaderField(*frame, "commandID"), 0x200000d);
    }
    EXPECT_EQ(log->lines().value(0), "[Stream Event]{Outgoing} kQNC_VIEWER_REQUEST_IMAGE");
}

TEST_F(ViewerCommandsTest, RequestStopRaisesOneDisplayListPerStopMask)
{
    // Four children: mask 5, an unknown Other, non-numeric text and 257. Each StopMask raises its
    // own event.
    ViewerRequestStopCommand().handleIncoming(hubXml(
        "QNCViewerRequestStop", "<StopMask>5</StopMask><Other>9</Other><StopMask>no number</StopMask><StopMask>257</StopMask>"));
    const auto events = firstEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, "streamRequestStopSharingEvent");
    // 5 has bits 0 and 2 set, giving DISPLAY0 and DISPLAY2. Non-numeric text still raises an
    // event, with an empty list.
    EXPECT_EQ(events[0].displays, (QList<Displays>{Displays::DISPLAY0, Displays::DISPLAY2}));
    EXPECT_TRUE(events[1].displays.isEmpty());
    // 257 is 256 + 1, so bit 8 is dropped and bit 0 leaves DISPLAY0.
    EXPECT_EQ(events[2].displays, QList<Displays>{Displays::DISPLAY0});  // only bits 0-7 count
    // The unknown child is passed over without a line.
    EXPECT_TRUE(log->lines().filter("Unknown").isEmpty());
}

TEST_F(ViewerCommandsTest, RequestStopPayloadsThatRaiseNothing)
{
    struct Case {
        const char* what;
        QByteArray payload;
        QStringList prints;
    };
    // Wrong root and invalid UTF-8 raise and print nothing. Malformed XML prints a parse-error
    // line through prints.
    const std::vector<Case> cases = {
        {"no root name", hubXml("QNCViewerStart", "<StopMask>1</StopMask>"), {}},
        {"not UTF-8", QByteArray("<QNCViewerRequestStop>\xC3\x28</QNCViewerRequestStop>"), {}},
        {"malformed", "<QNCViewerRequestStop><StopMask>1</QNCViewerRequestStop>",
         {"XML PARSE ERROR kQNC_VIEWER_REQUEST_STOP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts earlier prints, so each case sees only what it added.
        const auto before = prints->entries().size();
        ViewerRequestStopCommand().handleIncoming(c.payload);
        EXPECT_TRUE(journal->empty());
        EXPECT_EQ(printed().mid(static_cast<qsizetype>(before)).filter("XML PARSE"), c.prints);
    }
    // The request-stop command only reads, so building it gives no frame.
    EXPECT_FALSE(ViewerRequestStopCommand().buildOutgoing(Parameters()).has_value());
}

// ---- viewer data ----

QImage picture(int width, int height, QColor colour)
{
    // The image is an RGB32 fill crossed by a white diagonal, so each picture has detail beyond
    // one colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width, height);
    return image;
}

TEST_F(ViewerCommandsTest, ViewerDataIsEachTileHeaderFollowedByItsJpeg)
{
    const QImage first = picture(64, 64, Qt::blue);
    const QImage second = picture(128, 56, Qt::red);
    // Expected JPEGs use quality 80, the screenCaptureCompressionFactor checked in the factory
    // test. Encoding at 0,0 works because the frames below expect these same bytes at other
    // positions.
    const QByteArray jpegFirst = *ImageTile(first, 0, 0).jpegData(80);
    const QByteArray jpegSecond = *ImageTile(second, 0, 0).jpegData(80);

    SendViewerDataParameters one;
    one.tiles = {std::make_shared<ImageTile>(first, 64, 1024)};
    const auto single = ViewerDataCommand().buildOutgoing(one);
    ASSERT_TRUE(single.has_value());
    // The frame is a command header, one 8-byte tile header holding the JPEG size and the tile's x
    // and y (64, 1024), then the JPEG. The command length counts the tile header plus the JPEG.
    EXPECT_EQ(single->size(), 8 + 8 + jpegFirst.size());
    EXPECT_EQ(*single, StreamHelperFunctions::commandHeader(0x2000003, 8 + jpegFirst.size())
                           + StreamHelperFunctions::tileHeader(jpegFirst.size(), 64, 1024) + jpegFirst);
    // The bytes after both headers decode back to a 64x64 image.
    const QImage decoded = QImage::fromData(single->mid(16), "JPEG");
    EXPECT_EQ(decoded.size(), QSize(64, 64));

    // A tile that cannot be encoded is left out; the others keep their order.
    SendViewerDataParameters three;
    three.tiles = {std::make_shared<ImageTile>(first, 0, 0), std::make_shared<ImageTile>(QImage(), 128, 0),
                   std::make_shared<ImageTile>(second, 1792, 1024)};
    const auto two = ViewerDataCommand().buildOutgoing(three);
    ASSERT_TRUE(two.has_value());
    // The length is 16 for the two kept tile headers plus both JPEG sizes. The null-image tile at
    // x 128 leaves nothing in the frame.
    EXPECT_EQ(*two, StreamHelperFunctions::commandHeader(0x2000003, 16 + jpegFirst.size() + jpegSecond.size())
                        + StreamHelperFunctions::tileHeader(jpegFirst.size(), 0, 0) + jpegFirst
                        + StreamHelperFunctions::tileHeader(jpegSecond.size(), 1792, 1024) + jpegSecond);
    EXPECT_TRUE(log->contains("[Stream Event]{Outgoing} kQNC_VIEWER_DATA"));
}

TEST_F(ViewerCommandsTest, ViewerDataWithoutAnEncodableTileSendsNothing)
{
    SendViewerDataParameters none;
    // An empty tile list, or one holding only a null-image tile and a null pointer, leaves nothing
    // to send, and this is logged as an Error.
    EXPECT_FALSE(ViewerDataCommand().buildOutgoing(none).has_value());
    SendViewerDataParameters broken;
    broken.tiles = {std::make_shared<ImageTile>(QImage(), 0, 0), nullptr};
    EXPECT_FALSE(ViewerDataCommand().buildOutgoing(broken).has_value());
    EXPECT_TRUE(log->contains("[Error] ViewerDataCommand: No tile to send; no viewer data goes out"));
}

TEST_F(ViewerCommandsTest, ClientOnlyDirectionsOnlyLog)
{
    // Reading these client-sent directions writes just the Incoming line and raises no event.
    ViewerStopCommand().handleIncoming("x");
    ViewerDataCommand().handleIncoming("x");
    ViewerRequestImageCommand().handleIncoming("x");
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kQNC_VIEWER_STOP",
                                         "[Stream Event]{Incoming} kQNC_VIEWER_DATA",
                                         "[Stream Event]{Incoming} kQNC_VIEWER_REQUEST_IMAGE"}));
    EXPECT_TRUE(journal->empty());
}

TEST_F(ViewerCommandsTest, TheFactoryMakesTheseClasses)
{
    // Each id must come back from the factory as its viewer class.
    EXPECT_NE(CommandFactory::createAs<ViewerStartCommand>(CommandEnum::kQNC_VIEWER_START), nullptr);
    EXPECT_NE(CommandFactory::createAs<ViewerStopCommand>(CommandEnum::kQNC_VIEWER_STOP), nullptr);
    EXPECT_NE(CommandFactory::createAs<ViewerDataCommand>(CommandEnum::kQNC_VIEWER_DATA), nullptr);
    EXPECT_NE(CommandFactory::createAs<ViewerRequestStopCommand>(CommandEnum::kQNC_VIEWER_REQUEST_STOP), nullptr);
    EXPECT_NE(CommandFactory::createAs<ViewerRequestImageCommand>(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE), nullptr);
    // The data command's compression factor of 80 matches the quality the tile JPEGs above were
    // encoded with.
    EXPECT_EQ(CommandFactory::createAs<ViewerDataCommand>(CommandEnum::kQNC_VIEWER_DATA)->screenCaptureCompressionFactor, 80);
}

}  // namespace
