// Hostile and very large hub commands as the real client meets them, joined to the test hub on a
// desktop of its own: a command in another encoding than UTF-8 is refused at once and the window
// goes on; a users list far longer than the panel keeps shows its first participants and the own
// record.
#include "plugins/ui/PluginTestHelpers.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kViewerRequestStop = 0x02000006;
constexpr quint32 kConnectedUsers = 0x20000001;

class HubPayloadsOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override { ZP_REQUIRE_NETWORK_NAMESPACES(); }

    bool start(RunningClient::Options options)
    {
        options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
        client = std::make_unique<RunningClient>(options);
        if (!client->start() || !client->join()) {
            ADD_FAILURE() << client->error().toStdString();
            return false;
        }
        return true;
    }

    std::unique_ptr<RunningClient> client;
};

// A viewer-stop request of 1.4 MiB that declares UTF-7: its 100,002 attributes ("+AD0AIg-" is '="',
// "+ACI-" is '"') show no '=' in its bytes. Read as UTF-7 it held the window for many seconds;
// it is refused as it arrives, the log says why, and Disconnect acts.
TEST_F(HubPayloadsOnTheDesktop, ACommandInAnotherEncodingIsRefusedAtOnceAndTheWindowGoesOn)
{
    ASSERT_TRUE(start({}));
    QByteArray stop = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><QNCViewerRequestStop";
    for (int i = 0; i < 100002; ++i) {
        stop += " a" + QByteArray::number(i) + "+AD0AIg-1+ACI-";
    }
    stop += "><StopMask>1</StopMask></QNCViewerRequestStop>";
    ASSERT_GT(stop.size(), 1400 * 1024);
    TestHub& hub = client->hub();
    hub.send(HubFrame{kViewerRequestStop, stop});
    const QString refused = QStringLiteral("[Warn] ViewerRequestStopCommand: Payload refused: the document declares the "
                                           "encoding \"UTF-7\"; only UTF-8 is read");
    ASSERT_TRUE(waitUntil([&] { return client->logText().contains(refused); }, 60s)) << client->diagnostics().toStdString();

    const int ended = hub.clientsDisconnected();
    QPoint disconnect;
    ASSERT_TRUE(waitUntil([&] { return !(disconnect = client->disconnectButton()).isNull(); }, 30s));
    ASSERT_TRUE(client->click(disconnect));
    EXPECT_TRUE(waitUntil([&] { return hub.clientsDisconnected() > ended; }, 30s)) << client->diagnostics().toStdString();
    // The keypad shows again.
    EXPECT_TRUE(waitUntil([&] { return client->blueButtonsDownTheMiddle().size() >= 3; }, 30s));
    keepPicture(client->rootPicture(), QStringLiteral("keypad"));
}

// A list of 17,000 participants of twelve elements each (6 MiB, over 200,000 elements) with the own
// record far past the first 1,000: the panel shows the own record (its avatar first) and then the
// first participant of the list, as it shows the first 1,000 of any list.
TEST_F(HubPayloadsOnTheDesktop, AListOf17000ParticipantsShowsTheOwnRecordAndTheFirstThousand)
{
    RunningClient::Options options;
    options.otherUsers << "<uniqueId>B1C2D3E4-0000-0000-0000-00000000000B</uniqueId><username>Bob</username>"
                       << "<uniqueId>C1C2D3E4-0000-0000-0000-00000000000C</uniqueId><username>Cy</username>";
    ASSERT_TRUE(start(options));

    const QColor own(200, 40, 160);
    const QColor first(40, 170, 60);
    QByteArray list = "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>";
    for (int i = 0; i < 17000; ++i) {
        if (i == 9000) {
            list += "<ConnectedUser><uniqueId>" + RunningClient::kOwnID + "</uniqueId><username>Ann</username><AvatarBytes>"
                    + plugintests::pngBase64(own, 32)
                    + "</AvatarBytes><Role><Name>presenter</Name><Id>1</Id><Features>Present</Features></Role>"
                      "</ConnectedUser>";
        }
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        list += "<ConnectedUser><uniqueId>00000000-0000-0000-0000-0000000" + n + "</uniqueId><accessToken>t" + n
                + "</accessToken><username>Guest " + n + "</username><AvatarBytes>"
                + (i == 0 ? plugintests::pngBase64(first, 32) : QByteArray())
                + "</AvatarBytes><AllowAnnotations>false</AllowAnnotations><MonitorMask>0</MonitorMask>"
                  "<PresenterType>0</PresenterType><Role><Name>guest</Name><Id>0</Id><Features>ReceiveFiles</Features>"
                  "</Role></ConnectedUser>";
    }
    list += "</Users></QNCConnectedUsers>";
    client->hub().send(HubFrame{kConnectedUsers, list});
    ASSERT_TRUE(waitUntil(
        [&] {
            return client->logText().contains(
                QStringLiteral("[Warn] ConnectedUsersCommand: 16000 participants over the limit of 1000 left out"));
        },
        60s))
        << client->diagnostics().toStdString();

    QPoint participants;
    ASSERT_TRUE(waitUntil([&] { return !(participants = client->participantsButton()).isNull(); }, 30s));
    ASSERT_TRUE(client->click(participants));
    QRect ownAvatar;
    QRect firstAvatar;
    // Both pictures alike in size: a box that takes in some other patch of the colour (the green
    // mark of the banner that says the own record became a presenter, while it shows) is not one.
    const bool shown = waitUntil([&] {
        ownAvatar = client->pictureOfColour(own, 30);
        firstAvatar = client->pictureOfColour(first, 30);
        return !ownAvatar.isEmpty() && !firstAvatar.isEmpty() && qAbs(ownAvatar.width() - firstAvatar.width()) <= 2 &&
               qAbs(ownAvatar.height() - firstAvatar.height()) <= 2;
    }, 30s);
    keepPicture(client->rootPicture(), QStringLiteral("participants"));
    ASSERT_TRUE(shown) << "the avatars of the own record and of the list's first participant do not show\n"
                       << client->diagnostics().toStdString();
    // One row below the other, the own record on top.
    EXPECT_EQ(ownAvatar.left(), firstAvatar.left());
    EXPECT_GT(firstAvatar.top(), ownAvatar.bottom());
    EXPECT_LT(firstAvatar.top() - ownAvatar.top(), 100);
}

}  // namespace
