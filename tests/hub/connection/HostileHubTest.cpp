// A hub that stops reading while it keeps asking for echoes and keeps sending large users lists,
// on the TLS test hub: what waits for the hub stays bounded, the connection ends through the
// delegates' streamDidEnd once the output makes no progress or passes its cap, and what the hub
// sent before the end has been handled.
#include "hub/commands/ConnectedUsersCommand.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "plugins/PluginManager.h"
#include "session/ConnectedUser.h"
#include "session/UserManager.h"
#include "support/HostileHub.h"
#include "support/HubSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <mutex>

#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::HostileHub;
using testsupport::HubFrame;

namespace {

// Reading lists of 5,000 participants takes a sanitizer build on a loaded machine many seconds.
constexpr auto kLargeListTime = 2min;

class Recorder : public ClientDataStreamDelegate {
public:
    void streamDidEnd(const QString& reason) override
    {
        ends.append(reason);
        journal.append(QStringLiteral("end"));
    }
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>&) override
    {
        updates.append(users.size());
        journal.append(QString::number(users.size()));
    }
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        journal.append(ui->pluginInfo.pluginName);
    }
    QStringList ends;
    QList<qsizetype> updates;
    QStringList journal;
};

class HostileHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 1, false, false, false);
        Message::registerConsumer(log);
        ASSERT_TRUE(hub.listen());
        ASSERT_TRUE(testsupport::joinTestHub(hub));
        connection = ClientDataStream::currentInstance();
        connection->registerDelegate(recorder);
    }
    void TearDown() override
    {
        hub.stopFlood();
        testsupport::leaveTestHub();
        ClientDataStream::setOutputLimits(ClientDataStream::kDefaultOutputStallTime, ClientDataStream::kDefaultOutputCapBytes);
        testsupport::resetLoggerAndDefaults();
    }

    HostileHub hub;
    std::shared_ptr<ClientDataStream> connection;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
};

struct OutputCase {
    const char* title;
    std::chrono::milliseconds stallTime;
    qint64 capBytes;
    int fillFrames;   // frames of 1 MiB the client sends once the hub has stopped reading
    int extraFrames;  // and once the hub's list has been handled
    const char* reason;
    const char* logged;
};

class HostileHubOutput : public HostileHubTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(HostileHubOutput, EndsTheConnectionWithWaitingBytesBounded)
{
    const OutputCase& c = GetParam();
    ClientDataStream::setOutputLimits(c.stallTime, c.capBytes);
    const QByteArray picture = HubFrame{0x7F000001, QByteArray(1024 * 1024, 'p')}.encoded();
    hub.floodEchoRequests(200, 10ms);
    // Pictures or a file keep the sockets full, as while presenting.
    for (int i = 0; i < c.fillFrames; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    // A list the hub sends meanwhile is read and handed on.
    hub.send(HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(3)});
    qint64 mostWaitingInLanes = 0;
    const auto sample = [&] { mostWaitingInLanes = std::max(mostWaitingInLanes, connection->getOutputDataLength()); };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sample();
        return !recorder->ends.isEmpty() || (!recorder->updates.isEmpty() && connection->coalescedEchoCount() > 100);
    }));
    for (int i = 0; i < c.extraFrames; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sample();
        return !recorder->ends.isEmpty();
    }));
    EXPECT_EQ(recorder->ends, QStringList{QString::fromLatin1(c.reason)});
    EXPECT_TRUE(log->contains(QString::fromLatin1(c.logged))) << log->lines().join('\n').toStdString();
    // Echoes were asked for by the hundred; their answers never piled up.
    EXPECT_GT(connection->coalescedEchoCount(), 100);
    EXPECT_LE(mostWaitingInLanes, qint64(c.fillFrames + c.extraFrames) * picture.size() + 2 * 33);
    EXPECT_EQ(recorder->updates, QList<qsizetype>{3});
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileHubOutput,
    ::testing::Values(
        OutputCase{"NoProgressForTheStallTime", 600ms, ClientDataStream::kDefaultOutputCapBytes, 32, 0,
                   "CDS output; the hub took nothing for too long", "[Error] ClientDataStream: Output to the hub stalled: "},
        OutputCase{"OverTheCap", 60s, 16 * 1024 * 1024, 12, 16, "CDS output; over its limit while the hub was not reading",
                   "[Error] ClientDataStream: Output to the hub over its limit: "}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.title); });

// 5,000 participants resent as they are: the list is cut to 1,000 once, reported once, and a
// resent list that did not change is not handed on at all.
TEST_F(HostileHubTest, LargeListIsCutAndReportedOnceAndAResentListCostsNothing)
{
    const QByteArray list = HostileHub::usersList(5000);
    for (int i = 0; i < 5; ++i) {
        hub.send(HubFrame{HostileHub::kConnectedUsers, list});
    }
    hub.send(HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(5000, {}, 1)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->updates.size() == 2; }, kLargeListTime))
        << "handed on: " << recorder->journal.join(' ').toStdString();
    EXPECT_EQ(recorder->updates, (QList<qsizetype>{1001, 1001}));
    EXPECT_EQ(log->lines().filter(QStringLiteral("participants over the limit")),
              QStringList{QStringLiteral("[Warn] ConnectedUsersCommand: 3999 participants over the limit of 1000 left out")});
    const auto users = UserManager::getInstance()->connectedUsers();
    EXPECT_EQ(users.front()->uniqueId(), HostileHub::kOwnID);
    EXPECT_EQ(users.back()->username(), QStringLiteral("Participant 999 v1"));
}


// An output given up while reading is held (a list still being read elsewhere): the end waits for
// the hold and for the frames that arrived meanwhile.
TEST_F(HostileHubTest, GivingUpTheOutputWaitsForAListStillBeingRead)
{
    const std::function<bool()> release = connection->streamDelegate()->holdReading();
    const HubFrame list{HostileHub::kConnectedUsers, HostileHub::usersList(3)};
    hub.send(list);
    // The list has reached the client before the output is given up.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return connection->streamDelegate()->inputStream()->bytesAvailable() >= list.encoded().size(); }));
    ClientDataStream::setOutputLimits(ClientDataStream::kDefaultOutputStallTime, 1);
    const QByteArray picture = HubFrame{0x7F000001, QByteArray(1024 * 1024, 'p')}.encoded();
    for (int i = 0; i < 4; ++i) {
        connection->queueCommandToOutputStream(picture);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->contains(QStringLiteral("Output to the hub over its limit: ")); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder->journal.isEmpty()) << recorder->journal.join(' ').toStdString();
    EXPECT_TRUE(release());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->ends.isEmpty(); }));
    EXPECT_EQ(recorder->journal, (QStringList{"3", "end"}));
}

constexpr quint32 kPluginUIUpdated = 0x8000001;

// Base64 text of about `bytes` characters, its own for each n.
QByteArray picture(int n, qsizetype bytes)
{
    QByteArray raw(bytes / 4 * 3, '\0');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        raw[i] = char((i * 7 + n * 131 + i / 251) & 0xff);
    }
    return raw.toBase64();
}

// The payload grown to exactly `size` bytes by a comment before its closing root tag.
QByteArray grownTo(QByteArray xml, qsizetype size)
{
    const qsizetype padding = size - xml.size() - 7;
    EXPECT_GE(padding, 0);
    xml.insert(xml.lastIndexOf("</"), "<!--" + QByteArray(std::max<qsizetype>(padding, 0), 'x') + "-->");
    return xml;
}

// A plug-in's interface with one group of `count` buttons, each with a picture of about
// `pictureBytes` characters.
QByteArray pluginInterface(int count, qsizetype pictureBytes)
{
    QByteArray xml = "<?xml version=\"1.0\"?><QNCPluginUIUpdated><PluginUI><pluginInfo><Id>com.example.big</Id>"
                     "<Name>Big</Name></pluginInfo><Groups><Group><GroupName>Scenes</GroupName><UIElements>";
    for (int n = 0; n < count; ++n) {
        xml += "<UIElement><ElementId>e" + QByteArray::number(n) + "</ElementId><ElementType>Button</ElementType><Name>Scene "
               + QByteArray::number(n) + "</Name><ImageBytes>" + picture(n, pictureBytes) + "</ImageBytes></UIElement>";
    }
    return xml + "</UIElements></Group></Groups></PluginUI></QNCPluginUIUpdated>";
}

// A list or a plug-in interface large enough to be read on a worker keeps its place: the frames
// behind it, and the end of the connection, come after it.
TEST_F(HostileHubTest, LargeListKeepsItsPlaceAmongTheFramesAndBeforeTheEnd)
{
    const struct {
        HubFrame large;
        QString handedOn;
    } cases[] = {
        {HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(5000)}, QStringLiteral("1001")},
        {HubFrame{kPluginUIUpdated, pluginInterface(20, 20000)}, QStringLiteral("Big")},
    };
    int variant = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handedOn.toStdString());
        ASSERT_GE(c.large.payload.size(), ConnectedUsersCommand::kReadAwayBytes);
        hub.send({c.large, HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(3, {}, ++variant)}});
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->journal.size() >= 2; }, kLargeListTime));
        EXPECT_EQ(recorder->journal, (QStringList{c.handedOn, "3"}));
        recorder->journal.clear();
    }
    hub.send(HubFrame{kPluginUIUpdated, pluginInterface(20, 20000)});
    hub.closeClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->ends.isEmpty(); }, kLargeListTime))
        << "handed on: " << recorder->journal.join(' ').toStdString();
    EXPECT_EQ(recorder->journal, (QStringList{"Big", "end"}));
}

// Lists and plug-in interfaces large enough are read off the main thread: what reading them writes
// to the log (a participant's unknown element, an element's unknown child) is written on another
// thread, while the window's thread goes on. They are all read on one and the same thread, even
// when the thread pool's idle threads retire between them: the memory each thread's heap keeps
// after a read is then held once, not once per thread.
TEST_F(HostileHubTest, LargeListsAndInterfacesAreReadOffTheMainThreadOnOneThread)
{
    class LinesAndThreads : public DebugMessagingConsumer {
    public:
        void debug(const QString& line) override
        {
            if (line.contains(QStringLiteral("Unknown XML Child Name: Marker"))
                || line.contains(QStringLiteral("kQNC_PLUGIN_UI_UPDATE:Groups"))) {
                const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
                std::lock_guard lock(m_mutex);
                m_lines << (main ? QStringLiteral("main: ") : QStringLiteral("worker: ")) + line;
                m_threads.insert(::gettid());
            }
        }
        QStringList lines() const
        {
            std::lock_guard lock(m_mutex);
            return m_lines;
        }
        qsizetype threads() const
        {
            std::lock_guard lock(m_mutex);
            return m_threads.size();
        }

    private:
        mutable std::mutex m_mutex;
        QStringList m_lines;
        QSet<pid_t> m_threads;
    };
    const auto lines = std::make_shared<LinesAndThreads>();
    Message::registerConsumer(lines);
    QThreadPool* const pool = QThreadPool::globalInstance();
    // Idle pool threads retire at once, for this test only (also when it fails).
    const auto keepExpiry = qScopeGuard([pool, expiry = pool->expiryTimeout()] { pool->setExpiryTimeout(expiry); });
    pool->setExpiryTimeout(0);
    const auto marked = [](int variant) {
        QByteArray list = HostileHub::usersList(5000, {}, variant);
        const QByteArray first = "<username>Participant 1 v" + QByteArray::number(variant) + "</username>";
        return list.replace(first, first + "<Marker>m</Marker>");
    };
    QByteArray ui = pluginInterface(20, 20000);
    ui.replace("<ElementId>e0</ElementId>", "<ElementId>e0</ElementId><Marker>m</Marker>");
    ASSERT_GE(ui.size(), ConnectedUsersCommand::kReadAwayBytes);
    ASSERT_GE(marked(1).size(), ConnectedUsersCommand::kReadAwayBytes);
    const HubFrame frames[] = {{HostileHub::kConnectedUsers, marked(1)}, {kPluginUIUpdated, ui},
                               {HostileHub::kConnectedUsers, marked(2)}};
    for (qsizetype n = 0; n < qsizetype(std::size(frames)); ++n) {
        hub.send(frames[n]);
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->journal.size() > n; }, kLargeListTime));
        // The thread that read it has gone idle by now, and retires at once.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pool->activeThreadCount() == 0; }));
    }
    EXPECT_EQ(recorder->journal, (QStringList{"1001", "Big", "1001"}));
    const QString unknown = QStringLiteral("worker: [Info] ConnectedUsersCommand: Unknown XML Child Name: Marker and value: m");
    EXPECT_EQ(lines->lines(), (QStringList{unknown, "worker: XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:Groups", unknown}));
    EXPECT_EQ(lines->threads(), 1);
}

// A list of plain participants as long as a whole frame holds (over two million elements) keeps
// its first 1,000 participants and the own record.
TEST_F(HostileHubTest, AFrameOfPlainParticipantsKeepsTheFirstThousandAndTheOwnRecord)
{
    // Bytes per participant, with room for the longer numbers of the list's later ones.
    const qsizetype perParticipant =
        (HostileHub::usersList(1001, {}, 1).size() - HostileHub::usersList(1, {}, 1).size()) / 1000 + 8;
    const int count = int(qsizetype(CDSDelegate::kMaxPayloadLength) / perParticipant);
    const QByteArray list = grownTo(HostileHub::usersList(count, {}, 1), qsizetype(CDSDelegate::kMaxPayloadLength));
    hub.send(HubFrame{HostileHub::kConnectedUsers, list});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->updates.isEmpty(); }, kLargeListTime))
        << log->lines().join('\n').right(2000).toStdString();
    EXPECT_EQ(recorder->updates, QList<qsizetype>{1001});
    const auto users = UserManager::getInstance()->connectedUsers();
    ASSERT_EQ(users.size(), 1001);
    EXPECT_EQ(users.front()->uniqueId(), HostileHub::kOwnID);
    EXPECT_EQ(users.back()->username(), QStringLiteral("Participant 999 v1"));
    EXPECT_EQ(log->lines().filter(QStringLiteral("participants over the limit")),
              QStringList{QStringLiteral("[Warn] ConnectedUsersCommand: %1 participants over the limit of 1000 left out")
                              .arg(count - 1001)});
}

// Lists and plug-in interfaces over 16 MiB (300 participants or buttons with pictures of about
// 60 KB) up to the frame's own limit are read whole: the list reaches the user manager, the
// interface the plug-in manager. A frame over the limit ends the connection at its header.
TEST_F(HostileHubTest, ListsAndInterfacesAsLargeAsAFrameAreReadWhole)
{
    constexpr qsizetype kPicture = 60 * 1000;
    const auto avatar = [](int n) { return picture(n, kPicture); };
    const QByteArray overSixteen = HostileHub::usersList(320, avatar, 1);
    const QByteArray atTheCap =
        grownTo(HostileHub::usersList(1000, avatar, 2), qsizetype(CDSDelegate::kMaxPayloadLength));
    ASSERT_GT(overSixteen.size(), 16 * 1024 * 1024);
    ASSERT_LT(overSixteen.size(), 20 * 1024 * 1024);
    const struct {
        quint32 command;
        QByteArray payload;
        int count;
        QString lastName;
    } cases[] = {
        {HostileHub::kConnectedUsers, overSixteen, 320, QStringLiteral("Participant 99 v1")},
        {HostileHub::kConnectedUsers, atTheCap, 1000, QStringLiteral("Participant 999 v2")},
        {kPluginUIUpdated, pluginInterface(320, kPicture), 320, QStringLiteral("Scene 319")},
        {kPluginUIUpdated, grownTo(pluginInterface(1000, kPicture), qsizetype(CDSDelegate::kMaxPayloadLength)), 1000,
         QStringLiteral("Scene 999")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastName.toStdString());
        hub.send(HubFrame{c.command, c.payload});
        if (c.command == HostileHub::kConnectedUsers) {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    const auto users = UserManager::getInstance()->connectedUsers();
                    return !users.isEmpty() && users.back()->username() == c.lastName;
                },
                kLargeListTime))
                << "handed on: " << recorder->journal.join(' ').toStdString();
            const auto users = UserManager::getInstance()->connectedUsers();
            ASSERT_EQ(users.size(), c.count);
            EXPECT_EQ(users.front()->uniqueId(), HostileHub::kOwnID);
            EXPECT_EQ(users.back()->avatarData(), avatar(users.back()->uniqueId().mid(5).toInt()));
        } else {
            const auto elements = [] {
                const auto plugins = PluginManager::getInstance()->plugins();
                return plugins.isEmpty() || plugins.front()->pluginGroups.isEmpty()
                    ? QList<PluginUIElement>()
                    : plugins.front()->pluginGroups.front().pluginUIElements;
            };
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return !elements().isEmpty() && elements().back().name == c.lastName; }, kLargeListTime));
            ASSERT_EQ(elements().size(), c.count);
            EXPECT_EQ(elements().back().imageData, picture(c.count - 1, kPicture));
        }
    }
    EXPECT_TRUE(recorder->ends.isEmpty());

    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(HostileHub::kConnectedUsers, header.data());
    qToLittleEndian<quint32>(quint32(CDSDelegate::kMaxPayloadLength + 1), header.data() + 4);
    hub.sendRaw(header);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->ends.isEmpty(); }));
    EXPECT_EQ(recorder->ends, QStringList{QStringLiteral("CDS frame reader; frame payload above the length limit")});
}

}  // namespace
