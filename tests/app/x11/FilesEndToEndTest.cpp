// File transfer in the real client as a person meets it: joined to the test hub with a role that
// may receive files but not send them, Share Files chosen from the menu bar, a file the hub
// offers downloaded with the pointer into the client's Downloads folder. Each click goes where
// the client says its target is, once the screen shows it there.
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

// Whether the screen shows the Download button's picture in the button's box: its blue disc,
// clear of the box's edges.
bool showsDownloadPicture(const RunningClient& client, const QRect& button)
{
    const QRect disc = boxOf(client.rootPicture(button), [](const QColor& c) { return nearColour(c, QColor(11, 91, 184), 24); });
    return disc.width() >= button.width() / 2 && disc.height() >= button.height() / 2 && disc.left() > 0 &&
           disc.top() > 0 && disc.right() < button.width() - 1 && disc.bottom() < button.height() - 1;
}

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
    // The menu's item and the sheet's Download button are found by their names, as a screen
    // reader finds them, and where the screen shows them.
    options.accessibility = true;
    client = std::make_unique<RunningClient>(options);
    ASSERT_TRUE(client->start()) << client->error().toStdString();
    ASSERT_TRUE(client->join()) << client->error().toStdString();
    AccessibilityBus& reader = client->accessibility();

    // File > Share Files...: the item where the menu, open below its title, shows it (the client
    // says where; the X server has the menu's window there).
    QList<QRect> titles;
    ASSERT_TRUE(waitUntil([&] { return (titles = client->menuTitles()).size() >= 2; }, 30s));
    ASSERT_TRUE(client->click(titles[1].center()));
    QRect item;
    ASSERT_TRUE(waitUntil([&] {
        item = reader.extents(reader.find(AccessibleRole::Any, QStringLiteral("Zorvo Plexa"), AccessibleRole::MenuItem,
                                          QStringLiteral("Share Files...")));
        const qulonglong menu = item.isValid() ? client->windowAt(item.center()) : 0;
        return menu != 0 && menu != client->mainWindow() &&
               client->connection().windowGeometry(quint32(menu)).contains(item);
    }, 30s)) << "no Share Files item in an open menu " << reader.error().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("fileMenu"));
    ASSERT_TRUE(client->click(item.center()));
    const qulonglong sheet = client->findWindow(QStringLiteral("Share Files"), 30s);
    ASSERT_NE(sheet, 0u) << client->diagnostics().toStdString();
    QRect content;
    ASSERT_TRUE(waitUntil([&] {
        const QRect before = content;
        content = client->connection().windowGeometry(quint32(sheet));
        return content == before && content.width() == 420;
    }, 30s)) << content.width() << "x" << content.height();

    // The hub offers a file; its row shows a Download button in the sheet's list.
    const QByteArray fileId = "1A2B3C4D-5555-6666-7777-888899990000";
    QByteArray bytes(150000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QByteArray offer = "<targetUsers><guid>" + RunningClient::kOwnID + "</guid></targetUsers><fileName>plan.pdf"
                             "</fileName><fileLength>" + QByteArray::number(bytes.size()) + "</fileLength><fileId>" +
                             fileId + "</fileId>";
    client->hub().replyTo(kRequestFile, fileDelivery(fileId, offer, bytes));
    client->hub().send(HubFrame{kFileReady, "<QNCFileReady><fileStartInfo>" + offer + "</fileStartInfo></QNCFileReady>"});
    // The button where the client says it is, inside the placed sheet, once the screen shows its
    // picture there: a blue disc within the button's box. (What a sheet not yet painted still
    // shows of the window beneath, such as a blue tile, does not end inside the box.)
    QRect download;
    ASSERT_TRUE(waitUntil([&] {
        download = reader.extents(reader.find(AccessibleRole::Dialog, QStringLiteral("Share Files"),
                                              AccessibleRole::PushButton, QStringLiteral("Download")));
        return download.isValid() && content.contains(download) && showsDownloadPicture(*client, download);
    }, 30s)) << "Download at " << download.x() << "," << download.y() << " " << download.width() << "x"
             << download.height() << "\n" << client->diagnostics().toStdString();
    keepPicture(client->rootPicture(), QStringLiteral("offered"));

    ASSERT_TRUE(client->click(download.center()));
    const QString saved = client->home() + QStringLiteral("/Downloads/plan.pdf");
    ASSERT_TRUE(waitUntil([&] {
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    }, 30s)) << client->diagnostics().toStdString();
    EXPECT_EQ(client->framesOf(kRequestFile).size(), 1);
    keepPicture(client->rootPicture(), QStringLiteral("downloaded"));
}

}  // namespace
