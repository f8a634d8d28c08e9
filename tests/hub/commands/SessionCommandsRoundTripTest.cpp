// File transfer, plug-in interface and session control through the real hub connection and a TLS
// test hub on loopback: what the senders put on the wire, and what the hub's frames raise.
#include "files/File.h"
#include "files/FileBlock.h"
#include "hub/commands/Parameters.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/DispatchQueue.h"
#include "plugins/PluginManager.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "SessionEventRecorder.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

// Command IDs of frames as the test hub reads them; frames sent and received are compared against
// these.
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kStartFile = 0x30000000;
constexpr quint32 kFileBlock = 0x30000001;
constexpr quint32 kFileReady = 0x30000002;
constexpr quint32 kRequestFile = 0x30000003;
constexpr quint32 kAbortFile = 0x30000004;
constexpr quint32 kPluginUpdated = 0x08000001;
constexpr quint32 kPluginEvent = 0x08000002;

const QString kMyId = "4D3C2B1A-0000-0000-0000-0000000000AA";
const QString kXmlHead = "<?xml version=\"1.0\"?><%1 xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// The block content the file sender prepares: the data length (32-bit little-endian), the data.
QByteArray blockContent(const QByteArray& data)
{
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), length.data());
    return length + data;
}

class SessionCommandsRoundTripTest : public ::testing::Test {
protected:
    // Connects by pin to the loopback test hub, which answers the auth and config requests. It
    // then waits until the config request has arrived and the timeout timer has stopped, checks
    // the unique ID the hub assigned, and clears the hub's received frames so each test sees only
    // its own.
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 0, false, false, false);
        ClientDataStream::invalidateReconnect();
        // Other tests of this program point the commands at connections of their own.
        ClientDataStream::installCommandConnection();
        // Destroys the plug-in manager so its plug-in list starts empty; the plug-in test expects
        // exactly one entry.
        PluginManager::destroy();

        ASSERT_TRUE(hub.listen());
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, ("<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                            "<Authenticated>true</Authenticated><uniqueId>"
                                                            + kMyId + "</uniqueId></QNCAuthResponse>")
                                                               .toUtf8()}});
        hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                               "<RoomName>Blue Room</RoomName></QNCRXConfiguration>"}});
        cds = ClientDataStream::getInstance();
        cds->registerDelegate(ui);
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        record->setServerServicePort(hub.port());
        // The record carries the test hub's own certificate hash and port, so the connection goes
        // to this hub.
        record->setServerCertificateHash(hub.certificateSha1());
        cds->connectUsingPin(record, QStringLiteral("Tess"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return hub.receivedCommandIDs().contains(kConfigRequest); }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !cds->isTimeoutTimerActive(); }));
        ASSERT_EQ(cds->getAuthResponse()->uniqueID, kMyId);
        // Drops the auth and config frames from the hub's record.
        hub.clearReceived();
    }

    void TearDown() override
    {
        // Cleans up through currentInstance(), which may differ from cds, and only then releases
        // cds.
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        cds.reset();
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
        PluginManager::destroy();
        // The condition never holds, so this always waits the full 20 ms.
        testsupport::waitUntil([] { return false; }, 20ms);
        testsupport::resetLoggerAndDefaults();
    }

    QStringList events() const { return *journal; }
    bool waitForEvent(const QString& event) const
    {
        return testsupport::waitUntil([&] { return journal->contains(event); });
    }

    TestHub hub;
    std::shared_ptr<ClientDataStream> cds;
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<sessiontest::SessionEventRecorder> ui =
        std::make_shared<sessiontest::SessionEventRecorder>("UI", journal);
};

TEST_F(SessionCommandsRoundTripTest, FileOfferWithItsBlocksAndTheRecipientsSide)
{
    // Sender: offer a file on disk to two participants, then stream it from a background queue.
    const QString path = testsupport::scratchDir() + "/round trip & more.bin";
    QByteArray content;
    for (int i = 0; i < 150000; ++i) {
        // The pattern i*7 cut to a char makes the bytes vary, so lost or reordered blocks change
        // the reassembled content.
        content.append(static_cast<char>(i * 7));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const auto offered = std::make_shared<File>(path);
    ASSERT_EQ(offered->length, static_cast<quint64>(content.size()));
    cds->sendStartFile(offered, {"11111111-2222-3333-4444-555555555555", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"});

    // Captures by reference; the wait below ends only after the last block frame arrives, and that
    // frame is the lambda's final send.
    platform::GlobalQueue::async([&, key = offered->fileKey()] {
        const auto writer = CommandFactory::create(CommandEnum::kQNC_FILEIO_FILEBLOCK);
        auto send = [&](const QByteArray& bytes, bool isEOF) {
            FileSendBlocksParameters p;
            p.uuid = key;
            p.isEOF = isEOF;
            p.bytes = bytes;
            // A refused build sends nothing, which would show up as a timeout in waitForFrames.
            if (const auto frame = writer->buildOutgoing(p)) {
                cds->queueCommandToOutputStream(*frame);
            }
        };
        // 150000 bytes in steps of 64000 give blocks of 64000, 64000 and 22000 bytes; the EOF
        // block makes four block frames.
        for (qsizetype pos = 0; pos < content.size(); pos += 64000) {
            send(blockContent(content.mid(pos, 64000)), false);
        }
        // The EOF block has a zero length prefix and no data.
        send(QByteArray(4, '\0'), true);  // the end of the file
    });
    // One start frame plus four block frames.
    ASSERT_TRUE(hub.waitForFrames(1 + 4));
    const QList<HubFrame> sent = hub.receivedFrames();
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kStartFile, kFileBlock, kFileBlock, kFileBlock, kFileBlock}));
    EXPECT_EQ(sent[0].payload,
              (kXmlHead.arg("QNCFileStart")
               + "<targetUsers><guid>11111111-2222-3333-4444-555555555555</guid>"
                 "<guid>AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE</guid></targetUsers>"
                 "<fileName>round trip &amp; more.bin</fileName><fileLength>150000</fileLength><fileId>"
               + offered->fileKey() + "</fileId></QNCFileStart>")
                  .toUtf8());
    QByteArray reassembled;
    for (int i = 1; i < sent.size(); ++i) {
        // Each parsed block must name the offered file, have a dataLength equal to its data size,
        // and be marked EOF only if it is the last block.
        const auto block = FileBlock::fromPayload(sent[i].payload);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->fileId, offered->fileKey());
        EXPECT_EQ(block->isEOF, i == sent.size() - 1);
        EXPECT_EQ(block->dataLength, block->fileData->size());
        reassembled += *block->fileData;
    }
    EXPECT_TRUE(reassembled == content) << reassembled.size() << " bytes";

    // Recipient: the hub says the file is ready; asking for it brings the start and the blocks.
    QList<HubFrame> delivery{HubFrame{kStartFile, sent[0].payload}};
    delivery += sent.mid(1);
    hub.replyTo(kRequestFile, delivery);
    const QString startInfo = QString::fromUtf8(sent[0].payload);
    // Takes the text from <targetUsers> up to the closing root tag, so fileStartInfo wraps the
    // same children the start frame had.
    const QString inner = startInfo.mid(startInfo.indexOf("<targetUsers>"));
    hub.send(HubFrame{kFileReady, ("<QNCFileReady><fileStartInfo>" + inner.left(inner.indexOf("</QNCFileStart>"))
                                   + "</fileStartInfo></QNCFileReady>")
                                      .toUtf8()});
    ASSERT_TRUE(waitForEvent("UI:streamFileReadyEvent"));
    const auto ready = ui->readyFiles.at(0);
    EXPECT_EQ(ready->name, "round trip & more.bin");
    // The ready file lands in the downloads folder under its unescaped name.
    EXPECT_EQ(ready->path, File::downloadsFolder() + "/round trip & more.bin");
    EXPECT_EQ(ready->length, 150000u);

    hub.clearReceived();
    cds->sendRequestFile(ready->fileKey());
    // Four blocks, including the EOF block.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ui->blocks.size() == 4; }));
    EXPECT_EQ(events(), (QStringList{"UI:streamFileReadyEvent", "UI:streamStartFileEvent", "UI:streamFileBlockEvent",
                                     "UI:streamFileBlockEvent", "UI:streamFileBlockEvent", "UI:streamFileBlockEvent"}));
    EXPECT_EQ(hub.receivedFrames().first(),
              (HubFrame{kRequestFile, (kXmlHead.arg("QNCFileRequest") + "<fileId>" + offered->fileKey()
                                       + "</fileId></QNCFileRequest>")
                                          .toUtf8()}));
    QByteArray received;
    for (const auto& block : ui->blocks) {
        received += *block->fileData;
    }
    EXPECT_TRUE(received == content) << received.size() << " bytes";
    EXPECT_TRUE(*ui->blocks.back()->isEOF);

    // Stopping a transfer names the file with its GUID groups swapped.
    hub.clearReceived();
    // The first three GUID groups are byte-reversed: AABBCCDD becomes DDCCBBAA, EEFF becomes FFEE
    // and 1122 becomes 2211; the last two groups stay as they are.
    cds->sendAbortFile("AABBCCDD-EEFF-1122-3344-556677889900");
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedFrames().first(),
              (HubFrame{kAbortFile, (kXmlHead.arg("QNCFileAbort") + "<fileId>DDCCBBAA-FFEE-2211-3344-556677889900"
                                                                    "</fileId></QNCFileAbort>")
                                        .toUtf8()}));
}

// Notes whether the plug-in manager already had the update when the interface heard of it.
class PluginBar : public ClientDataStreamDelegate {
public:
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        // Checked while the event is being handled, so it shows whether the manager stored the
        // plug-in before the delegate was told.
        managerHadIt = PluginManager::getInstance()->plugins().contains(ui);
        last = ui;
    }
    bool managerHadIt = false;
    std::shared_ptr<const PluginUI> last;
};

TEST_F(SessionCommandsRoundTripTest, PluginUpdateThenButtonPress)
{
    const auto bar = std::make_shared<PluginBar>();
    cds->registerDelegate(bar);
    hub.send(HubFrame{kPluginUpdated,
                      "<?xml version=\"1.0\"?><QNCPluginUIUpdated><PluginUI><pluginInfo><Id>com.example.lights</Id>"
                      "<Name>Lights</Name></pluginInfo><Groups><Group><GroupName>Scenes</GroupName>"
                      "<IndicatorCount>2</IndicatorCount><UIElements><UIElement><ElementId>scene&amp;1</ElementId>"
                      "<ElementType>Button</ElementType><Name>Dim</Name></UIElement></UIElements></Group></Groups>"
                      "</PluginUI></QNCPluginUIUpdated>"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->last != nullptr; }));
    EXPECT_TRUE(bar->managerHadIt);
    EXPECT_EQ(PluginManager::getInstance()->plugins().size(), 1);
    const PluginUIElement element = bar->last->pluginGroups.at(0).pluginUIElements.at(0);
    // The &amp; in the element ID is unescaped when read and escaped again when the button press
    // is sent.
    EXPECT_EQ(element.elementId, "scene&1");

    cds->sendPluginButtonPress(bar->last->pluginInfo.pluginId, element.elementId);
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedFrames().first(),
              (HubFrame{kPluginEvent, (kXmlHead.arg("QNCPluginUIEvent") + "<PluginId>com.example.lights</PluginId>"
                                                                          "<UIElementId>scene&amp;1</UIElementId>"
                                                                          "</QNCPluginUIEvent>")
                                          .toUtf8()}));
}

TEST_F(SessionCommandsRoundTripTest, LockUnlockAndDropping)
{
    // The hub answers requests 5 and 6 with a status frame 7 (Locked or Unlocked) and echoes
    // request 8 with an empty payload.
    hub.replyTo(0x00000005, {HubFrame{0x00000007, "<QNCLockStatusChange><Status>Locked</Status></QNCLockStatusChange>"}});
    hub.replyTo(0x00000006, {HubFrame{0x00000007, "<QNCLockStatusChange><Status>Unlocked</Status></QNCLockStatusChange>"}});
    hub.replyTo(0x00000008, {HubFrame{0x00000008, ""}});

    cds->sendLockRequest();
    ASSERT_TRUE(waitForEvent("UI:streamLockStatusChangeEvent(true)"));
    cds->sendUnlockRequest();
    ASSERT_TRUE(waitForEvent("UI:streamLockStatusChangeEvent(false)"));
    cds->sendAllowAnnotation(false);
    cds->sendResetHub();
    ASSERT_TRUE(waitForEvent("UI:streamHubResetEvent"));
    cds->sendDisconnectUser("00112233-4455-6677-8899-AABBCCDDEEFF");
    // Five frames: lock, unlock, annotation setting, reset and disconnect.
    ASSERT_TRUE(hub.waitForFrames(5));

    const QList<HubFrame> sent = hub.receivedFrames();
    ASSERT_EQ(sent.size(), 5);
    // Lock and unlock requests carry empty payloads.
    EXPECT_EQ(sent[0], (HubFrame{5, {}}));
    EXPECT_EQ(sent[1], (HubFrame{6, {}}));
    EXPECT_EQ(sent[2], (HubFrame{0x20000003, (kXmlHead.arg("QNCSetUserAnnotations")
                                              + "<Enabled>false</Enabled></QNCSetUserAnnotations>")
                                                 .toUtf8()}));
    EXPECT_EQ(sent[3].commandID, 8u);
    EXPECT_EQ(sent[3].payload.size(), 175);
    // The GUID goes as 16 raw bytes with the first three groups byte-reversed: 00112233 becomes
    // 33221100, 4455 becomes 5544 and 6677 becomes 7766.
    EXPECT_EQ(sent[4], (HubFrame{0x20000002, QByteArray::fromHex("33221100554477668899AABBCCDDEEFF")}));

    // Another participant drops this client: the interface hears of it.
    hub.send(HubFrame{0x20000002, QByteArray(16, '\x01')});
    ASSERT_TRUE(waitForEvent("UI:streamRequestDropUserEvent"));

    // Ending the meeting sends the client's own GUID, direct; the hub's answer ends the session.
    hub.clearReceived();
    hub.replyTo(0x40000000, {HubFrame{0x40000000, QByteArray(16, '\x02')}});
    // Sent from a background queue; the lambda holds its own copy of cds, which keeps the stream
    // alive while it runs.
    platform::GlobalQueue::async([cds = cds] { cds->sendDropMeetingRequest(); });
    ASSERT_TRUE(waitForEvent("UI:streamRequestDropMeetingEvent"));
    EXPECT_EQ(hub.receivedFrames().first(),
              (HubFrame{0x40000000, QByteArray::fromHex("1A2B3C4D0000000000000000000000AA")}));
    EXPECT_EQ(events(), (QStringList{"UI:streamLockStatusChangeEvent(true)", "UI:streamLockStatusChangeEvent(false)",
                                     "UI:streamHubResetEvent", "UI:streamRequestDropUserEvent",
                                     "UI:streamRequestDropMeetingEvent"}));
}

TEST_F(SessionCommandsRoundTripTest, DropMessageForALockedMeeting)
{
    // By the expected list, this frame raises both streamSessionLockedEvent and
    // streamMeetingLockedBeforeJoin before the drop message is handled.
    hub.send(HubFrame{0x05000000, "anything"});
    hub.send(HubFrame{0x20000004, "<QNCDropMessage>HubInLockedMeeting</QNCDropMessage>"});
    // The drop message HubInLockedMeeting is delivered as streamDropMessageEvent with argument 0.
    ASSERT_TRUE(waitForEvent("UI:streamDropMessageEvent(0)"));
    EXPECT_EQ(events(), (QStringList{"UI:streamSessionLockedEvent", "UI:streamMeetingLockedBeforeJoin",
                                     "UI:streamDropMessageEvent(0)"}));
}

}  // namespace
