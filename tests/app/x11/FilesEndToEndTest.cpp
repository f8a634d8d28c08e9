// File transfer in the real client as a person meets it: joined to the test hub with a role that
// may receive files but not send them, Share Files chosen from the menu bar, a file the hub
// offers downloaded with the pointer into the client's Downloads folder.
#include "support/HubSession.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kFileReady = 0x30000002;
constexpr quint32 kRequestFile = 0x30000003;

class FilesOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override { ZP_REQUIRE_NETWORK_NAMESPACES(); }

    std::unique_ptr<RunningClient> client;
};

// A participant who may receive files but not send them opens Share Files from the File menu and
// downloads the file the hub offers.
TEST_F(FilesOnTheDesktop, AReceiveOnlyParticipantDownloadsAnOfferedFile)
{
    RunningClient::Options options;
    options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
    options.ownUser = "<uniqueId>" + RunningClient::kOwnID +
                      "</uniqueId><username>Ann</username><Role><Name>viewer</Name><Id>2</Id>"
                      "<Features>ReceiveFiles</Features></Role>";
    options.otherUsers = {"<uniqueId>0A0B0C0D-0E0F-1011-1213-141516171819</uniqueId><username>Bo</username>"
                          "<Role><Name>presenter</Name><Id>1</Id><Features>Present SendFiles</Features></Role>"};
    options.roomExtra = "<SupportsFileTransfer>true</SupportsFileTransfer><FileMaxSize>1073741824</FileMaxSize>";
    client = std::make_unique<RunningClient>(options);
    ASSERT_TRUE(client->start()) << client->error().toStdString();
    ASSERT_TRUE(client->join()) << client->error().toStdString();

    // File > Share Files...
    QList<QRect> titles;
    ASSERT_TRUE(waitUntil([&] { return (titles = client->menuTitles()).size() >= 2; }, 30s));
    ASSERT_TRUE(client->click(titles[1].center()));
    // The menu's items are lines of dark text under the title: Disconnect, Share Files..., Close Window.
    const QRect items(titles[1].left(), titles[1].bottom() + 3, 150, 80);
    const auto ink = [](const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 110; };
    QList<testsupport::Run> lines;
    ASSERT_TRUE(waitUntil([&] { return (lines = rowStretches(client->rootPicture(items), ink, 2)).size() >= 3; }, 30s));
    keepPicture(client->rootPicture(), QStringLiteral("fileMenu"));
    ASSERT_TRUE(client->click(QPoint(items.left() + 40, items.top() + lines[1].middle())));
    qulonglong sheet = 0;
    ASSERT_NE((sheet = client->findWindow(QStringLiteral("Share Files"), 30s)), 0u)
        << client->diagnostics().toStdString();
    QRect content;
    ASSERT_TRUE(waitUntil([&] {
        const QRect before = content;
        content = client->connection().windowGeometry(quint32(sheet));
        return content == before && content.width() == 420;
    }, 30s)) << content.width() << "x" << content.height();

    // The hub offers a file; its row shows a blue Download button in the sheet's list.
    const QByteArray fileId = "1A2B3C4D-5555-6666-7777-888899990000";
    QByteArray bytes(150000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QByteArray offer = "<targetUsers><guid>" + RunningClient::kOwnID + "</guid></targetUsers><fileName>plan.pdf"
                             "</fileName><fileLength>" + QByteArray::number(bytes.size()) + "</fileLength><fileId>" +
                             fileId + "</fileId>";
    client->hub().replyTo(kRequestFile, fileDelivery(fileId, offer, bytes));
    client->hub().send(HubFrame{kFileReady, "<QNCFileReady><fileStartInfo>" + offer + "</fileStartInfo></QNCFileReady>"});
    // The list: below the drop target, above Close.
    const QRect list(content.left() + 10, content.top() + 151, 400, 380);
    const auto blue = [](const QColor& c) { return nearColour(c, QColor(11, 91, 184), 24); };
    QRect download;
    ASSERT_TRUE(waitUntil([&] {
        download = boxOf(client->rootPicture(list), blue);
        return download.width() >= 16 && download.height() >= 16;
    }, 30s)) << client->diagnostics().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("offered"));

    ASSERT_TRUE(client->click(list.topLeft() + download.center()));
    const QString saved = client->home() + QStringLiteral("/Downloads/plan.pdf");
    ASSERT_TRUE(waitUntil([&] {
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    }, 30s)) << client->diagnostics().toStdString();
    EXPECT_EQ(client->framesOf(kRequestFile).size(), 1);
    keepPicture(client->rootPicture(), QStringLiteral("downloaded"));
}

}  // namespace
