/*
 * Tests how AuthRequest builds its XML authentication payload, derives the token from a PIN and a
 * certificate fingerprint, and chooses the name, avatar and host name. The fixture resets the
 * logger and user defaults before and after each test. It hands AuthRequest stubbed identity
 * sources whose full name and account picture a test can change, and it counts how often the
 * picture is read. The tests compare whole payloads for each meeting type and check XML escaping,
 * the base64 line layout of the avatar, the masked log line, and the fallback order for name and
 * picture.
 */
#include "hub/connection/AuthRequest.h"
#include "logging/Message.h"
#include "platform/SquareImage.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

// A 40-digit lowercase hex fingerprint; the token test also passes it upper-cased to show that
// case does not change the token.
const QString kCert = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
// Every payload and every logged payload begins with exactly these bytes, so the tests compare
// against this prefix.
const QString kNs = QStringLiteral(
    "<?xml version=\"1.0\"?><QNCAuthRequest xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");

class AuthRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings such as ProfilePicture and DisplayName that one test stores would otherwise
        // leak into the next test.
        testsupport::resetLoggerAndDefaults();
        // The lambdas capture this, so a test can change fullName or accountPicture after SetUp
        // and the next AuthRequest it builds sees the new value.
        sources.fullName = [this] { return fullName; };
        sources.accountPicture = [this] {
            // The counter lets ChosenPictureWinsAndIsKeptUnchanged prove that the account picture
            // is never fetched when a stored picture exists.
            ++pictureReads;
            return accountPicture;
        };
        // A fixed host name that, as ChosenPictureWinsAndIsKeptUnchanged shows, wins over a host
        // name passed to the constructor.
        sources.localHostName = [] { return QStringLiteral("meeting-pc"); };
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    // The PIN "ab12cd" together with kCert gives the token that the token and payload tests
    // expect.
    AuthRequestInputs inputs(MeetingType type) const
    {
        AuthRequestInputs in;
        in.username = QStringLiteral("Tom");
        in.meetingType = type;
        in.pin = QStringLiteral("ab12cd");
        in.scheduledMeetingID = QStringLiteral("m-1");
        in.sslCertificateSHA1 = kCert;
        in.version = QStringLiteral("1.2.3");
        in.sources = sources;
        return in;
    }

    // Encodes a solid green PNG in memory, giving an account picture that does decode, unlike the
    // "garbage" bytes used later.
    static QByteArray png(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    IdentitySources sources;
    QString fullName = QStringLiteral("Full Name");
    QByteArray accountPicture;
    int pictureReads = 0;
};

// Every mix of letter case in the PIN and the fingerprint must give the same 64-digit upper-case
// hex token.
TEST_F(AuthRequestTest, TokenIgnoresLetterCaseOfPinAndFingerprint)
{
    const QString expected = QStringLiteral("F623A7574077AA3896BDD3A8BD4E34E793EBB1BD30A01828E9121512AD41F6C3");
    struct Case {
        QString pin;
        QString cert;
    };
    for (const Case& c : {Case{"ab12cd", kCert}, Case{"AB12CD", kCert}, Case{"ab12cd", kCert.toUpper()},
                          Case{"Ab12Cd", kCert.toUpper()}}) {
        // The PIN is streamed so that a failure shows which case broke.
        EXPECT_EQ(AuthRequest::authenticationToken(c.pin, c.cert), expected) << c.pin.toStdString();
    }
    // A decimal PIN, and an empty PIN giving the fingerprint alone.
    EXPECT_EQ(AuthRequest::authenticationToken(QStringLiteral("12345678"), kCert),
              "9A3F8AC15BF3C627C1CAA92F448D8ED4DF3644D4BC1B9E9DFB4C9B3C85DDCDA0");
    EXPECT_EQ(AuthRequest::authenticationToken(QString(), kCert),
              "8EA04D1109C2E3E62F5025ACAFF08D3A2D28E94BA275CC45888AC55A2EEC283A");
}

// Payloads are compared byte for byte. The PIN type has no MeetingId, the meeting-ID type writes
// an empty <AuthToken />, the combined type writes both, and an empty avatar is written as
// <AvatarBytes />.
TEST_F(AuthRequestTest, ExactPayloadPerMeetingType)
{
    const QString token = QStringLiteral("F623A7574077AA3896BDD3A8BD4E34E793EBB1BD30A01828E9121512AD41F6C3");
    const QString head = kNs + QStringLiteral("<username>Tom</username><AvatarBytes /><hostname>meeting-pc</hostname>");
    struct Case {
        MeetingType type;
        QString tail;
    };
    const std::vector<Case> cases = {
        {MeetingType::PinBased, "<AuthTokenType>Pin</AuthTokenType><AuthToken>" + token +
                                    "</AuthToken><Version>1.2.3</Version></QNCAuthRequest>"},
        {MeetingType::MeetingIDBased,
         "<AuthTokenType>MeetingID</AuthTokenType><AuthToken /><Version>1.2.3</Version>"
         "<MeetingId>m-1</MeetingId></QNCAuthRequest>"},
        {MeetingType::MeetingIDAndPinBased, "<AuthTokenType>PinAndMeetingID</AuthTokenType><AuthToken>" + token +
                                                "</AuthToken><Version>1.2.3</Version><MeetingId>m-1</MeetingId>"
                                                "</QNCAuthRequest>"},
    };
    for (const Case& c : cases) {
        // The enum is cast to int so that a failing case shows its type as a number.
        SCOPED_TRACE(static_cast<int>(c.type));
        const AuthRequestPayload out = AuthRequest::buildAuthRequestXML(inputs(c.type));
        EXPECT_EQ(QString::fromUtf8(out.payload), head + c.tail);
        EXPECT_EQ(out.username, "Tom");
    }
}

TEST_F(AuthRequestTest, NameIsEscapedOnceByTheWriterAndReturnedAsTyped)
{
    AuthRequestInputs in = inputs(MeetingType::PinBased);
    in.username = QStringLiteral("Tom & Jerry <\"x'>");
    const AuthRequestPayload out = AuthRequest::buildAuthRequestXML(in);
    EXPECT_TRUE(out.payload.contains("<username>Tom &amp; Jerry &lt;&quot;x&apos;&gt;</username>"))
        << out.payload.toStdString();
    EXPECT_FALSE(out.payload.contains("&amp;amp;"));
    EXPECT_EQ(out.username, "Tom & Jerry <\"x'>");

    // A name passed to the constructor comes back unchanged, with no escaping.
    const AuthRequest identity(QString(), QByteArray(), QString(), in.username, sources);
    EXPECT_EQ(identity.username(), "Tom & Jerry <\"x'>");
}

// 100 bytes give 4 × ceil(100/3) = 136 base64 characters. Split into lines of 64, that is 64 + 64
// + 8, joined by "\r\n", so the total is 140 bytes and splitting on '\n' gives parts of 65, 65 and
// 8.
TEST_F(AuthRequestTest, AvatarGoesInAsBase64LinesOf64Characters)
{
    QByteArray avatar(100, '\0');
    for (int i = 0; i < avatar.size(); ++i) {
        avatar[i] = static_cast<char>(i * 7);
    }
    platform::UserDefaults::standard().setValue(QStringLiteral("ProfilePicture"), avatar);

    const QByteArray lines = AuthRequest::base64Lines(avatar);
    const QList<QByteArray> parts = lines.split('\n');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].size(), 65);  // 64 + '\r'
    EXPECT_TRUE(parts[0].endsWith('\r'));
    EXPECT_EQ(parts[1].size(), 65);
    EXPECT_EQ(parts[2].size(), 8);
    // 140 bytes minus the two "\r\n" pairs leaves the 136 base64 characters.
    EXPECT_EQ(lines.size() - 4, 136);
    // Decoding back to the original bytes relies on the line breaks being skipped.
    EXPECT_EQ(QByteArray::fromBase64(lines), avatar);

    const AuthRequestPayload out = AuthRequest::buildAuthRequestXML(inputs(MeetingType::PinBased));
    EXPECT_TRUE(out.payload.contains("<username>Tom</username><AvatarBytes>" + lines + "</AvatarBytes><hostname>"));
    EXPECT_FALSE(out.payload.contains("<AvatarBytes />"));

    // Exact multiples of 48 bytes end without a trailing line break.
    EXPECT_EQ(AuthRequest::base64Lines(QByteArray(48, 'a')).size(), 64);
    // An empty input gives no lines at all, which matches the empty <AvatarBytes /> of the payload
    // tests.
    EXPECT_TRUE(AuthRequest::base64Lines(QByteArray()).isEmpty());
}

// Enables debug output and records the lines it produces. Building one payload must log exactly
// one line, with the token replaced by Message::maskSecret and the avatar element left empty.
TEST_F(AuthRequestTest, LogLineMasksTheTokenAndLeavesThePictureOut)
{
    platform::UserDefaults::standard().setValue(QStringLiteral("ProfilePicture"), QByteArray(100, 'z'));
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(consumer);
    Message::setDebugSettings(true, -4, false, false, false);

    const AuthRequestPayload out = AuthRequest::buildAuthRequestXML(inputs(MeetingType::PinBased));
    const QString token = AuthRequest::authenticationToken(QStringLiteral("ab12cd"), kCert);
    // The real token is confirmed present in the payload, so its absence from the log line can
    // only come from masking.
    ASSERT_TRUE(out.payload.contains(token.toUtf8()));

    const QStringList lines = consumer->lines();
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("[Spammy] StreamHelperFunctions: ") + kNs));
    EXPECT_TRUE(line.contains(QStringLiteral("<AvatarBytes></AvatarBytes>")));
    EXPECT_FALSE(line.contains(token));
    EXPECT_TRUE(line.contains(QStringLiteral("<AuthToken>") + Message::maskSecret(token) + "</AuthToken>"));
    // No part of the stored picture's base64 may reach the log; the first 20 characters stand for
    // all of it.
    EXPECT_FALSE(line.contains(QString::fromLatin1(QByteArray(100, 'z').toBase64().left(20))));
}

// A stored ProfilePicture is used exactly as stored, even when it is not an image, and the account
// picture is then never read.
TEST_F(AuthRequestTest, ChosenPictureWinsAndIsKeptUnchanged)
{
    accountPicture = png(10, 10);
    platform::UserDefaults::standard().setValue(QStringLiteral("ProfilePicture"), QByteArray("not even a picture"));
    const AuthRequest identity(QStringLiteral("tok"), QByteArray("start"), QStringLiteral("given-host"), QString(),
                               sources);
    EXPECT_EQ(identity.avatarData(), QByteArray("not even a picture"));
    EXPECT_EQ(pictureReads, 0);
    EXPECT_EQ(identity.authToken(), "tok");
    EXPECT_EQ(identity.hostname(), "meeting-pc");  // the given host name is not used
}

// A 200×100 account picture becomes a square JPEG with a side of 64 times the display backing
// scale, for example 128×128 at scale 2.
TEST_F(AuthRequestTest, AccountPictureBecomesASquareJpeg)
{
    accountPicture = png(200, 100);
    const AuthRequest identity(QString(), QByteArray("start"), QString(), QString(), sources);
    EXPECT_EQ(pictureReads, 1);
    const QByteArray jpeg = identity.avatarData();
    // FF D8 is the JPEG start-of-image marker.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    const int side = qRound(64 * platform::mainDisplayBackingScale());
    EXPECT_EQ(decoded.size(), QSize(side, side));

    // Bytes that make no picture, and no picture at all, give an empty avatar.
    accountPicture = "garbage";
    EXPECT_TRUE(AuthRequest(QString(), QByteArray("start"), QString(), QString(), sources).avatarData().isEmpty());
    accountPicture.clear();
    EXPECT_TRUE(AuthRequest(QString(), QByteArray("start"), QString(), QString(), sources).avatarData().isEmpty());
}

// The name comes first from the argument, then from the DisplayName default, then from
// sources.fullName.
TEST_F(AuthRequestTest, NameComesFromArgumentThenDisplayNameThenFullName)
{
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(AuthRequest(QString(), {}, {}, QString(), sources).username(), "Full Name");

    defaults.setValue(QStringLiteral("DisplayName"), QStringLiteral("Chosen Name"));
    EXPECT_EQ(AuthRequest(QString(), {}, {}, QString(), sources).username(), "Chosen Name");
    EXPECT_EQ(AuthRequest(QString(), {}, {}, QStringLiteral("Given"), sources).username(), "Given");

    // An empty payload name falls back the same way.
    AuthRequestInputs in = inputs(MeetingType::PinBased);
    // A cleared payload name makes buildAuthRequestXML use the same fallback, and the chosen name
    // is written into the XML.
    in.username.clear();
    const AuthRequestPayload out = AuthRequest::buildAuthRequestXML(in);
    EXPECT_EQ(out.username, "Chosen Name");
    EXPECT_TRUE(out.payload.contains("<username>Chosen Name</username>"));
}

}  // namespace
