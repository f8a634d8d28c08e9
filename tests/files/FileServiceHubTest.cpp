// The file service through the real hub connection and a TLS test hub on loopback that answers
// every file echo: what goes on the wire when sending, and a whole download into Downloads.
#include "FileServiceFixture.h"

#include "files/FileBlock.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "plugins/PluginManager.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace filetests;
using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

// The auth and config pairs let the connection finish its handshake; the file commands are the
// ones the service sends or the hub delivers.
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kEcho = 0x02000010;
constexpr quint32 kStartFile = 0x30000000;
constexpr quint32 kFileBlock = 0x30000001;
constexpr quint32 kFileReady = 0x30000002;
constexpr quint32 kRequestFile = 0x30000003;
constexpr quint32 kAbortFile = 0x30000004;

// The identifier the hub hands out in its auth answer; the download offer below targets it.
const QString kMyId = "4D3C2B1A-0000-0000-0000-0000000000AA";
// The head the service writes before each outgoing XML command, with %1 as the root element;
// frames are compared against it byte for byte.
const QString kXmlHead = "<?xml version=\"1.0\"?><%1 xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Contents are compared as SHA-256 digests, so a failure prints two digests instead of a megabyte
// of bytes.
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

class FileServiceHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // HOME moves before the file service exists, so its Downloads folder lies in this test's
        // scratch home.
        useScratchHome();
        ClientDataStream::invalidateReconnect();
        ClientDataStream::installCommandConnection();
        PluginManager::destroy();
        FileService::destroy();

        // The hub listens before the connection record is filled, because its port goes into that
        // record.
        ASSERT_TRUE(hub.listen());
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, ("<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                            "<Authenticated>true</Authenticated><uniqueId>"
                                                            + kMyId + "</uniqueId></QNCAuthResponse>")
                                                               .toUtf8()}});
        hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                               "<RoomName>Blue Room</RoomName></QNCRXConfiguration>"}});
        // The hub returns every echo with the flag byte set.
        hub.setFrameHandler([this](TestHub& h, const HubFrame& frame) {
            // Only echo requests with flag byte 0 are answered, and only while answerEchoes is
            // set; an empty payload or any other flag is left alone.
            if (frame.commandID == kEcho && answerEchoes && !frame.payload.isEmpty() && frame.payload[0] == 0) {
                QByteArray reply = frame.payload;
                // The reply is the request with its first byte set to 1, the same layout echoReply
                // builds.
                reply[0] = 1;
                h.send(HubFrame{kEcho, reply});
            }
        });
        cds = ClientDataStream::getInstance();
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        cds->connectUsingPin(record, QStringLiteral("Tess"));
        // The config request arrives only after the auth answer was accepted; the stopped timeout
        // timer then marks the handshake as over, and clearing the received frames leaves only
        // what the file service sends.
        ASSERT_TRUE(testsupport::waitUntil([&] { return hub.receivedCommandIDs().contains(kConfigRequest); }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !cds->isTimeoutTimerActive(); }));
        hub.clearReceived();
        service = FileService::getInstance();
        service->registerConsumer(&consumer);
    }

    void TearDown() override
    {
        // The service goes first, then any live connection is cleaned up and the test's reference
        // dropped; the final wait only spins the event loop for 20 ms so work queued by the
        // closing connection runs before the next test.
        FileService::destroy();
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        cds.reset();
        ClientDataStream::invalidateReconnect();
        PluginManager::destroy();
        testsupport::waitUntil([] { return false; }, 20ms);
    }

    QList<HubFrame> framesWithID(quint32 id) const
    {
        QList<HubFrame> found;
        for (const HubFrame& f : hub.receivedFrames()) {
            if (f.commandID == id) {
                found.append(f);
            }
        }
        return found;
    }

    TestHub hub;
    bool answerEchoes = true;
    std::shared_ptr<ClientDataStream> cds;
    std::shared_ptr<FileService> service;
    RecordingConsumer consumer;
};

TEST_F(FileServiceHubTest, SendingPutsStartBlocksAndEchoesOnTheWire)
{
    // The name holds '<', '&' and spaces, so the start command must carry it XML-escaped, as
    // checked below.
    const QString path = freshDir("send") + "/<i>plan & notes.txt";
    // 1024 * 1024 + 17 = 1048593 bytes, the fileLength the start command must carry; this send
    // yields 17 echoes.
    const QByteArray content = writeFile(path, 1024 * 1024 + 17);
    ASSERT_TRUE(service->queueFilesByPaths({path}));
    const QString key = service->getOutgoingFilesList().first()->fileKey();
    // The two receivers appear in the start command's targetUsers in this order.
    ASSERT_TRUE(service->sendFiles({"11111111-2222-3333-4444-555555555555", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains("sent 100.00 eof"); }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto blocks = framesWithID(kFileBlock);
        // Byte 16 is the flag after the 16 GUID bytes; 1 there marks the end block, so every frame
        // of the send has reached the hub.
        return !blocks.isEmpty() && blocks.last().payload.at(16) == 1;
    }));

    const QList<HubFrame> frames = hub.receivedFrames();
    EXPECT_EQ(frames.first(), (HubFrame{kStartFile, (kXmlHead.arg("QNCFileStart")
                                                     + "<targetUsers><guid>11111111-2222-3333-4444-555555555555</guid>"
                                                       "<guid>AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE</guid></targetUsers>"
                                                       "<fileName>&lt;i&gt;plan &amp; notes.txt</fileName>"
                                                       "<fileLength>1048593</fileLength><fileId>"
                                                     + key + "</fileId></QNCFileStart>")
                                                        .toUtf8()}));
    QByteArray reassembled;
    quint64 index = 0;
    QByteArray echoTag;
    // Every frame after the start is either a block or an echo; the blocks' data, joined in
    // arrival order, must give the file back.
    for (const HubFrame& frame : frames.mid(1)) {
        if (frame.commandID == kFileBlock) {
            const auto block = FileBlock::fromPayload(frame.payload);
            ASSERT_TRUE(block.has_value());
            EXPECT_EQ(block->fileId, key);
            reassembled += *block->fileData;
        } else {
            // 00, FF, the 15 tag bytes of this send, the block's number (u64 LE, from 1).
            ASSERT_EQ(frame.commandID, kEcho);
            ASSERT_EQ(frame.payload.size(), 25);
            EXPECT_EQ(frame.payload[0], 0);
            EXPECT_EQ(static_cast<quint8>(frame.payload[1]), 0xFF);
            if (echoTag.isEmpty()) {
                echoTag = frame.payload.mid(2, 15);
            }
            EXPECT_EQ(frame.payload.mid(2, 15), echoTag);
            // Echo numbers start at 1 and rise by one, so index ends as the count of echoes.
            EXPECT_EQ(qFromLittleEndian<quint64>(frame.payload.constData() + 17), ++index);
        }
    }
    EXPECT_EQ(index, 17u);
    EXPECT_EQ(sha256(reassembled), sha256(content));
}

TEST_F(FileServiceHubTest, DownloadIsSavedInsideDownloadsAndStopSendsTheAbort)
{
    // 150000 random bytes serve as the content the hub delivers; the file written at "x" is not
    // used after this.
    const QByteArray content = writeFile(freshDir("offer") + "/x", 150000);
    const QString fileId = "0A0B0C0D-1111-2222-3333-444455556666";
    // The offered name tries to climb out of Downloads; the service keeps only ".bashrc", as
    // checked next.
    const QString offer = "<targetUsers><guid>" + kMyId + "</guid></targetUsers><fileName>../../.bashrc</fileName>"
                          "<fileLength>150000</fileLength><fileId>" + fileId + "</fileId>";
    hub.send(HubFrame{kFileReady, ("<QNCFileReady><fileStartInfo>" + offer + "</fileStartInfo></QNCFileReady>").toUtf8()});
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->getAvailableFilesMap().contains(fileId); }));
    EXPECT_EQ(service->getAvailableFilesMap()[fileId]->name, ".bashrc");

    // The hub answers the request with the start, the blocks and the end block.
    const auto blockFrame = [&](const QByteArray& data, bool eof) {
        // A block payload is the GUID in hub byte order, the flag byte, the length as 4
        // little-endian bytes, then the data.
        QByteArray payload = StreamHelperFunctions::guidBytes(fileId);
        payload.append(eof ? '\x01' : '\x00');
        QByteArray length(4, '\0');
        qToLittleEndian<quint32>(static_cast<quint32>(data.size()), length.data());
        return HubFrame{kFileBlock, payload + length + data};
    };
    QList<HubFrame> delivery{HubFrame{kStartFile, ("<QNCFileStart>" + offer + "</QNCFileStart>").toUtf8()}};
    // 150000 bytes in steps of 64000 give blocks of 64000, 64000 and 22000, followed by an empty
    // end block.
    for (qsizetype at = 0; at < content.size(); at += 64000) {
        delivery.append(blockFrame(content.mid(at, 64000), false));
    }
    delivery.append(blockFrame({}, true));
    // When the request comes in, the hub answers with the whole delivery list in order.
    hub.replyTo(kRequestFile, delivery);

    ASSERT_TRUE(service->downloadFile(fileId));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains("downloaded"); }));
    EXPECT_EQ(framesWithID(kRequestFile).first().payload,
              (kXmlHead.arg("QNCFileRequest") + "<fileId>" + fileId + "</fileId></QNCFileRequest>").toUtf8());
    const QString saved = service->getAvailableFilesMap()[fileId]->path;
    EXPECT_EQ(saved, FileService::downloadsFolder() + "/.bashrc");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256(file.readAll()), sha256(content));
    // The home folder holds nothing but Downloads, so the climbing name wrote nowhere above it.
    EXPECT_EQ(QDir(QDir::homePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"Downloads"});

    // Offered again and stopped halfway: the abort names the file (groups swapped) and no
    // partial file stays.
    hub.replyTo(kRequestFile, delivery.mid(0, 2));
    hub.send(HubFrame{kFileReady, ("<QNCFileReady><fileStartInfo>" + offer + "</fileStartInfo></QNCFileReady>").toUtf8()});
    // The repeated offer clears the downloaded mark left by the first download.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service->getAvailableFilesMap()[fileId]->downloaded; }));
    ASSERT_TRUE(service->downloadFile(fileId));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.calls.contains("received 42.67"); }));
    service->stopTransfer(fileId);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kAbortFile).isEmpty(); }));
    // The first group's bytes appear reversed, 0A0B0C0D as 0D0C0B0A, while the rest of the
    // identifier stays as offered.
    EXPECT_EQ(framesWithID(kAbortFile).first().payload,
              (kXmlHead.arg("QNCFileAbort") + "<fileId>0D0C0B0A-1111-2222-3333-444455556666</fileId></QNCFileAbort>").toUtf8());
    // Only the earlier .bashrc remains, with no partial or renamed copy beside it.
    EXPECT_EQ(QDir(FileService::downloadsFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{".bashrc"});
}

}  // namespace
