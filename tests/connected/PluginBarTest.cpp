// The plug-in bar: tiles and the file-sharing entry, arrows, live scrolling, plug-in updates.

#include "ConnectedFixture.h"

#include "files/File.h"
#include "files/FileService.h"
#include "files/ui/FileTransferButton.h"
#include "files/ui/FileTransferPlugin.h"
#include "files/ui/FileTransferRows.h"
#include "files/ui/FileTransferView.h"
#include "files/ui/FileTransferViewController.h"
#include "plugins/PluginUI.h"
#include "plugins/ui/DisclosureButton.h"
#include "plugins/ui/PluginGroupView.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "session/ServerConfiguration.h"
#include "plugins/ui/PluginTestHelpers.h"
#include "support/TestEnvironment.h"
#include "ui/RoundedView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QUuid>
#include <QTest>
#include <QWheelEvent>

namespace {

class PluginBarTest : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        window().getWindowInstance()->show();
    }

    static std::shared_ptr<const PluginUI> plugin(const QString& id, const QStringList& groups,
                                                  const QList<qint64>& counts = {}, const QByteArray& image = {})
    {
        QList<PluginUIElementGroup> list;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            list.append(PluginUIElementGroup(groups[g], {}, image, counts.value(g), QString()));
        }
        return std::make_shared<PluginUI>(PluginInfo(id, id, QString(), QString(), QString()), list);
    }

    void publish(const std::shared_ptr<const PluginUI>& ui) { PluginManager::getInstance()->privatePluginUIUpdatedEvent(ui); }
    // An update as the hub's reader hands it over: the model merges it, then the screen hears of it.
    void hubUpdate(const std::shared_ptr<const PluginUI>& ui)
    {
        publish(ui);
        cvc().streamPluginUIUpdatedEvent(ui);
    }

    // The room's and the profile's file transfer, then a layout with one display.
    void session(bool roomSupports, bool profileAllows = false)
    {
        RoomConfiguration room;
        room.displayCount = 1;
        room.supportsFileTransfer = roomSupports;
        ClientDataStream::getInstance()->setRoomConfig(room);
        auto server = std::make_shared<ServerConfiguration>();
        server->allowFileTransfer = profileAllows;
        ClientDataStream::getInstance()->setServerConfig(server);
        configure(1);
    }

    QList<PluginGroupView*> tiles()
    {
        QList<PluginGroupView*> list;
        for (const auto& t : window().pluginSheetViewController->myPluginGroupViews) {
            list.append(t.data());
        }
        return list;
    }
    QScrollBar* bar() { return cvc().pluginScrollView->horizontalScrollBar(); }
    QWidget* document() { return cvc().pluginScrollView->widget(); }
    int tag(QPointer<QAbstractButton> arrow) { return arrow->property("tag").toInt(); }
};

TEST_F(PluginBarTest, EveryTileCanBeReachedAndShowsItsBadge)
{
    publish(plugin(QStringLiteral("P"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
                   {0, 7, -1, 0}));
    session(true);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("SendFiles"))});
    const auto list = tiles();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0]->myPluginGroupButton->myPluginID, FileTransferPlugin::pluginID());
    EXPECT_EQ(list[0]->myPluginGroupButton->myPluginCompany, QStringLiteral("Zorvo"));
    EXPECT_EQ(list[0]->myPluginGroupButton->myPluginCopyright, QStringLiteral("Copyright \u00A9 Zorvo. All rights reserved."));
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->x(), 84 * i);
    }
    // The document counts groups, not plug-ins: the last tile lies inside it.
    EXPECT_GE(document()->width(), list.last()->geometry().right() + 1);
    EXPECT_EQ(document()->width(), 84 * 4 + 4 + 84);
    // Badges: only the count 7 shows, in the tile.
    EXPECT_EQ(list[2]->myPluginIndicatorCountText->parent(), list[2]);
    EXPECT_EQ(list[2]->myPluginIndicatorCountText->text(), QStringLiteral("7"));
    EXPECT_NE(list[1]->myPluginIndicatorCountText->parent(), list[1]);
    EXPECT_NE(list[3]->myPluginIndicatorCountText->parent(), list[3]);
    // A click on a group tile opens the plug-in sheet for it.
    list[2]->myPluginGroupButton->click();
    EXPECT_TRUE(window().pluginSheetViewController->isSheetVisible());
    EXPECT_EQ(window().pluginSheetViewController->currentlySelectedPluginButton->myPluginGroupName, QStringLiteral("B"));
}

// The count of offered files shows on a yellow oval under the file-sharing entry's badge, only
// while there is a count; the sheet it opens stands on the interface's light grey.
TEST_F(PluginBarTest, TheFileEntrysCountStandsOnAYellowOvalAndItsSheetOnLightGrey)
{
    session(true);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("SendFiles ReceiveFiles"))});
    const auto list = tiles();
    ASSERT_FALSE(list.isEmpty());
    PluginGroupView* entry = list[0];
    ASSERT_EQ(entry->myPluginGroupButton->myPluginID, FileTransferPlugin::pluginID());
    const auto ovals = entry->findChildren<RoundedView*>();
    ASSERT_EQ(ovals.size(), 1);
    RoundedView* oval = ovals.first();
    EXPECT_FALSE(oval->isVisibleTo(entry));
    entry->applyIndicatorCount(3);
    EXPECT_TRUE(oval->isVisibleTo(entry));
    EXPECT_EQ(oval->geometry(), entry->myPluginIndicatorCountBackground->geometry());
    const QObjectList order = entry->children();
    EXPECT_LT(order.indexOf(entry->myPluginGroupButton), order.indexOf(oval));
    EXPECT_LT(order.indexOf(oval), order.indexOf(entry->myPluginIndicatorCountBackground));
    EXPECT_LT(order.indexOf(oval), order.indexOf(entry->myPluginIndicatorCountText));
    // Outside the badge's red disc the oval shows yellow.
    const QImage shown = entry->grab(oval->geometry()).toImage();
    const QColor rim = shown.pixelColor(shown.width() / 2, 0);
    EXPECT_GT(rim.red(), 200);
    EXPECT_GT(rim.green(), 200);
    EXPECT_LT(rim.blue(), 80);
    entry->applyIndicatorCount(0);
    EXPECT_FALSE(oval->isVisibleTo(entry));
    // Group tiles have none.
    publish(plugin(QStringLiteral("P"), {QStringLiteral("A")}, {4}));
    cvc().processPluginGroupChange();
    ASSERT_EQ(tiles().size(), 2);
    EXPECT_TRUE(tiles()[1]->findChildren<RoundedView*>().isEmpty());

    FileTransferViewController* files = window().fileTransferViewController;
    ASSERT_NE(files, nullptr);
    auto* ground = files->findChild<FileTransferView*>();
    ASSERT_NE(ground, nullptr);
    QWidget* sheet = files->fileTransferSheet();
    EXPECT_EQ(ground->mapTo(sheet, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(ground->size(), sheet->size());
    // Under every control of the sheet.
    EXPECT_EQ(ground->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0), ground);
    const QImage painted = ground->grab().toImage();
    for (const QPoint p : {QPoint(2, 2), QPoint(painted.width() - 3, painted.height() - 3)}) {
        EXPECT_EQ(painted.pixelColor(p).rgb(), FileTransferView::lightGray().rgb()) << p.x() << "," << p.y();
    }
}

TEST_F(PluginBarTest, AnUpdateRefillsTheTilesOfItsPluginOnlyAndUsersUpdatesKeepThemAll)
{
    publish(plugin(QStringLiteral("P"), {QStringLiteral("A"), QStringLiteral("B")}, {0, 3}));
    publish(plugin(QStringLiteral("Q"), {QStringLiteral("q")}, {}, plugintests::pngBase64(Qt::green)));
    session(true);
    const ConnectedUserList users{user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("SendFiles"))};
    usersUpdate(users);
    const auto before = tiles();
    const QWidget* bar = document();
    ASSERT_EQ(before.size(), 4);
    usersUpdate(users);
    EXPECT_EQ(tiles(), before);
    EXPECT_EQ(document(), bar);
    const qint64 qPicture = before[3]->myPluginGroupButton->image().cacheKey();

    // P changes: it keeps the place of its first arrival with its new count, in the same tiles;
    // Q's tile is untouched.
    hubUpdate(plugin(QStringLiteral("P"), {QStringLiteral("A"), QStringLiteral("B")}, {0, 5}));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return before[2]->myPluginIndicatorCountText->text() == QStringLiteral("5"); }));
    EXPECT_EQ(tiles(), before);
    EXPECT_EQ(document(), bar);
    EXPECT_EQ(before[2]->x(), 84 * 2);
    EXPECT_EQ(before[3]->x(), 84 * 3);
    EXPECT_EQ(before[3]->myPluginGroupButton->image().cacheKey(), qPicture);

    // P loses a group, then a role without file rights: the entry and the group's tile go.
    hubUpdate(plugin(QStringLiteral("P"), {QStringLiteral("A")}, {0}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return tiles().size() == 3; }));
    EXPECT_EQ(tiles(), (QList<PluginGroupView*>{before[0], before[1], before[3]}));
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("Present"))});
    EXPECT_EQ(tiles(), (QList<PluginGroupView*>{before[1], before[3]}));
    EXPECT_EQ(before[1]->x(), 0);
    EXPECT_EQ(before[3]->x(), 84);
}

TEST_F(PluginBarTest, FileEntryFollowsTheRoomAndTheRole)
{
    struct Case {
        const char* name;
        qint64 major;
        std::optional<QString> ownFeatures;  // none: the own user is not in the list
        bool roomSupports;
        bool entry;
    };
    const Case cases[] = {
        {"hub 2 shows it whatever the role", 2, QStringLiteral(""), true, true},
        {"ReceiveFiles alone is enough", 3, QStringLiteral("ReceiveFiles"), true, true},
        {"SendFiles alone is enough", 4, QStringLiteral("SendFiles"), true, true},
        {"neither right", 3, QStringLiteral("Present"), true, false},
        {"own user missing on hub 3", 3, std::nullopt, true, false},
        {"room without file transfer", 3, QStringLiteral("SendFiles"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub(c.major, 0);
        session(c.roomSupports, true);
        FileTransferViewController* files = window().fileTransferViewController;
        files->openModal();
        ConnectedUserList users{user(QStringLiteral("other"), QStringLiteral("Other"), 0)};
        if (c.ownFeatures) {
            users.append(user(QStringLiteral("me"), QStringLiteral("Me"), 0, *c.ownFeatures));
        }
        usersUpdate(users);
        const auto list = tiles();
        const bool hasEntry = !list.isEmpty() && list[0]->myPluginGroupButton->myPluginID == FileTransferPlugin::pluginID();
        EXPECT_EQ(hasEntry, c.entry);
        // The profile's permission alone widens the document by one entry.
        EXPECT_EQ(document()->width(), 340);
        if (!c.entry && c.roomSupports) {
            EXPECT_FALSE(files->isSheetVisible());
        }
        if (hasEntry) {
            EXPECT_EQ(files->fileSharingGroupView(), list[0]);
        }
        if (files->fileTransferSheet()) {
            files->fileTransferSheet()->hide();
        }
    }
}

TEST_F(PluginBarTest, ArrowsStepOneTileAndKeepTheirStateAcrossARebuild)
{
    QStringList groups;
    for (int i = 0; i < 8; ++i) {
        groups << QStringLiteral("G%1").arg(i);
    }
    publish(plugin(QStringLiteral("P"), groups));
    session(false);
    ASSERT_EQ(cvc().pluginScrollView->viewport()->width(), 350);
    EXPECT_EQ(document()->width(), 84 * 8 + 4);  // 326 beyond the visible width
    EXPECT_EQ(tag(cvc().pluginRightScrollButton), 1);
    EXPECT_EQ(tag(cvc().pluginLeftScrollButton), 0);

    cvc().pluginRightScrollButton->click();
    EXPECT_EQ(cvc().pluginOrigin(), 84);
    EXPECT_EQ(tag(cvc().pluginLeftScrollButton), 1);
    cvc().pluginRightScrollButton->click();
    EXPECT_EQ(cvc().pluginOrigin(), 168);
    EXPECT_EQ(tag(cvc().pluginRightScrollButton), 1);

    // A rebuild while scrolled keeps the place and both arrows.
    cvc().processPluginGroupChange();
    EXPECT_EQ(cvc().pluginOrigin(), 168);
    EXPECT_EQ(tag(cvc().pluginLeftScrollButton), 1);
    EXPECT_EQ(tag(cvc().pluginRightScrollButton), 1);

    // Less than two steps remain: one more step, and the right arrow goes inactive at once.
    cvc().pluginRightScrollButton->click();
    EXPECT_EQ(cvc().pluginOrigin(), 252);
    EXPECT_EQ(tag(cvc().pluginRightScrollButton), 0);
    EXPECT_EQ(cvc().pluginRightScrollButton->property("imageName").toString(), QStringLiteral("RightArrowDisabled"));
    // Tiles out of sight are disabled after the short delay.
    const auto list = tiles();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !list[0]->myPluginGroupButton->isEnabled(); }));
    EXPECT_TRUE(list[5]->myPluginGroupButton->isEnabled());

    // From 40 the left arrow cannot step back a whole tile: nothing moves, it stays active.
    cvc().pluginScrollViewWillStartScrollingAction();
    bar()->setValue(40);
    cvc().pluginLeftScrollButton->click();
    EXPECT_EQ(cvc().pluginOrigin(), 40);
    EXPECT_EQ(tag(cvc().pluginLeftScrollButton), 1);
}

TEST_F(PluginBarTest, LiveScrollsEndOnTileBoundaries)
{
    QStringList groups;
    for (int i = 0; i < 10; ++i) {
        groups << QStringLiteral("G%1").arg(i);
    }
    publish(plugin(QStringLiteral("P"), groups));
    session(false);
    cvc().setWheelPauseInterval(10);

    // A move that no start announced goes on to the neighbouring boundary.
    const struct {
        int from;
        int to;
    } unannounced[] = {{193, 252} /* 2.3 steps */, {227, 168} /* 2.7 steps */, {168, 168} /* on a boundary */};
    for (const auto& row : unannounced) {
        bar()->setValue(row.from);
        EXPECT_EQ(cvc().pluginOrigin(), row.to) << row.from;
    }

    // A slider drag ends on the nearest boundary.
    cvc().pluginScrollViewWillStartScrollingAction();
    bar()->setValue(100);
    EXPECT_EQ(cvc().pluginOrigin(), 100);
    cvc().pluginScrollViewEndedScrollingAction();
    EXPECT_EQ(cvc().pluginOrigin(), 84);
    EXPECT_FALSE(cvc().pluginScrollViewWillStartLiveScrollingNotificationReceived);
    EXPECT_EQ(tag(cvc().pluginLeftScrollButton), 1);

    // Wheel scrolling is a live scroll that ends after a pause.
    QWidget* viewport = cvc().pluginScrollView->viewport();
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(-50, 0), QPoint(), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(cvc().pluginOrigin(), 134);
    EXPECT_TRUE(cvc().pluginScrollViewWillStartLiveScrollingNotificationReceived);
    EXPECT_TRUE(testsupport::waitUntil([&] { return cvc().pluginOrigin() == 168; }));
    EXPECT_FALSE(cvc().pluginScrollViewWillStartLiveScrollingNotificationReceived);
}

TEST_F(PluginBarTest, TheUpdatesOfOneTurnAreLaidOutOnceAndRefillTheOpenSheetOnce)
{
    publish(plugin(QStringLiteral("A"), {QStringLiteral("a")}));
    publish(plugin(QStringLiteral("B"), {QStringLiteral("b")}));
    publish(plugin(QStringLiteral("C"), {QStringLiteral("c")}));
    session(false);
    tiles()[0]->myPluginGroupButton->click();
    ASSERT_TRUE(window().pluginSheetViewController->isSheetVisible());

    // A hub's burst, as the connection hands it over: every update merged, then each told.
    Message::setDebugSettings(true, 0, true, false, false);
    lines->clear();
    QList<std::shared_ptr<const PluginUI>> burst;
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}.at(i % 3);
        burst.append(plugin(id, {id.toLower() + QString::number(i)}));
        publish(burst.last());
    }
    for (const auto& ui : burst) {
        cvc().streamPluginUIUpdatedEvent(ui);
    }
    QCoreApplication::processEvents();
    QStringList order;
    for (PluginGroupView* t : tiles()) {
        order << t->myPluginGroupButton->myPluginGroupName;
    }
    // Each plug-in in the place of its first arrival, with its last update.
    EXPECT_EQ(order, QStringList({QStringLiteral("a27"), QStringLiteral("b29"), QStringLiteral("c28")}));
    EXPECT_EQ(lines->lines().count(QStringLiteral("[Debug] ConnectedViewController: processPluginGroupChange()")), 1);
    EXPECT_EQ(lines->lines().count(QStringLiteral("[StackTrace] PluginSheetViewController.updateAndShowPluginSheet()")), 1);
    EXPECT_EQ(window().pluginSheetViewController->currentlySelectedPluginButton->myPluginGroups.value(0).groupName,
              QStringLiteral("a27"));

    // Updates of other plug-ins leave the open sheet as it is.
    lines->clear();
    hubUpdate(plugin(QStringLiteral("B"), {QStringLiteral("b-new")}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return tiles()[1]->myPluginGroupButton->myPluginGroupName == QStringLiteral("b-new"); }));
    EXPECT_FALSE(lines->contains(QStringLiteral("updateAndShowPluginSheet")));
}

TEST_F(PluginBarTest, AnEndedConnectionsUpdatesStayOutOfTheNextList)
{
    const auto stale = plugin(QStringLiteral("A"), {QStringLiteral("a")});
    publish(stale);
    session(false);
    // The connection ends (its plug-in list goes) with the update's event still queued.
    PluginManager::destroy();
    cvc().streamPluginUIUpdatedEvent(stale);
    QCoreApplication::processEvents();
    EXPECT_TRUE(PluginManager::getInstance()->plugins().isEmpty());
}

TEST_F(PluginBarTest, BadPicturesGiveWhiteTiles)
{
    // A PNG header that claims 60000 x 60000 pixels, and text that is no picture at all.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray::fromHex("0000ea600000ea60") +
                     QByteArray::fromHex("0806000000") + QByteArray(4, '\0');
    publish(plugin(QStringLiteral("A"), {QStringLiteral("huge")}, {}, png.toBase64()));
    publish(plugin(QStringLiteral("B"), {QStringLiteral("junk")}, {}, QByteArray("!!not*base64~~")));
    session(false);
    const auto list = tiles();
    ASSERT_EQ(list.size(), 2);
    for (PluginGroupView* t : list) {
        const QImage image = t->myPluginGroupButton->image();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
    }
}

TEST_F(PluginBarTest, BarShowsOnAnyOfItsThreeConditions)
{
    const struct {
        bool plugin;
        bool profile;
        bool room;
    } rows[] = {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& r : rows) {
        PluginManager::destroy();
        if (r.plugin) {
            publish(plugin(QStringLiteral("A"), {QStringLiteral("a")}));
        }
        session(r.room, r.profile);
        const bool shown = r.plugin || r.profile || r.room;
        EXPECT_EQ(!cvc().disclosureButton->isHidden(), shown) << r.plugin << r.profile << r.room;
        EXPECT_EQ(!cvc().pluginScrollView->isHidden(), shown);
    }
}

TEST_F(PluginBarTest, FoldingMovesThePiecesAndAUsersUpdateKeepsTheBarFolded)
{
    DisclosureButton* disclosure = cvc().disclosureButton;
    disclosure->setAnimationDuration(5);
    const auto settled = [&](int scrollTop) {
        return testsupport::waitUntil(
            [&] {
                return cvc().pluginScrollView->y() == scrollTop && cvc().pluginLeftScrollButton->y() == scrollTop + 46 &&
                       cvc().pluginRightScrollButton->y() == scrollTop + 46;
            },
            std::chrono::seconds(20));
    };
    session(true);
    ASSERT_TRUE(settled(0));  // open: the whole bar inside its strip
    const QRect strip = cvc().pluginBarView->rect();
    EXPECT_TRUE(strip.contains(cvc().pluginScrollView->geometry()));

    cvc().disclosureButtonKeyboardAction();
    EXPECT_EQ(disclosure->currentState, QStringLiteral("Up"));
    ASSERT_TRUE(settled(120));  // folded just below the strip's lower edge
    EXPECT_FALSE(strip.intersects(cvc().pluginScrollView->geometry()));
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("SendFiles"))});
    ASSERT_TRUE(settled(120));

    cvc().disclosureButtonKeyboardAction();
    ASSERT_TRUE(settled(0));
    session(false);
    ASSERT_TRUE(settled(150));
    EXPECT_TRUE(cvc().pluginScrollView->isHidden());
}

// ---------------------------------------------------------------------------------------------
// The file rights on the bar and in the sheet

class FileRightsTest : public PluginBarTest {
protected:
    void SetUp() override
    {
        PluginBarTest::SetUp();
        FileTransferViewController::resetSeams();
        FileTransferViewController::seams().pickFiles = [this](QWidget*, FileTransferViewController::PickKind) {
            ++picked;
            return std::optional<QStringList>(QStringList{localFile("chosen.txt")});
        };
        FileTransferViewController::seams().freeSpace = [] { return std::optional<qint64>(1LL << 40); };
        FileTransferViewController::seams().downloadsWritable = [] { return true; };
        FileService::getInstance()->registerConsumer(files());
    }
    void TearDown() override
    {
        FileService::destroy();
        FileTransferViewController::resetSeams();
        PluginBarTest::TearDown();
    }

    FileTransferViewController* files() { return window().fileTransferViewController; }
    std::shared_ptr<FileService> service() { return FileService::getInstance(); }

    // A users update in which the own user's role has `features`.
    // A room with file transfer and room for the files, then a layout with one display.
    void fileSession()
    {
        session(true);
        RoomConfiguration room = *ClientDataStream::getInstance()->getRoomConfig();
        room.fileMaxSize = 1 << 20;
        ClientDataStream::getInstance()->setRoomConfig(room);
    }
    void role(const QString& features)
    {
        usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, features),
                     user(QStringLiteral("other"), QStringLiteral("Other"), 0)});
    }
    QString localFile(const QString& name)
    {
        const QString path = testsupport::scratchDir() + QStringLiteral("/rights-") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return path;
    }
    // Drags one local file over the sheet's drop target and drops it there, as the window system
    // delivers them; whether the target took the drag.
    bool drop()
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(localFile("dropped.txt"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(files()->fileTransferDropButton(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(files()->fileTransferDropButton(), &event);
        return enter.isAccepted();
    }
    // Empties both lists and shows the receive view again.
    void clearLists()
    {
        service()->resetFileLists();
        files()->updateFileTransferConfiguration(nullptr);
    }
    // An offer to the own user, laid out in the sheet (at the next turn of the event loop); its
    // file key.
    QString offer()
    {
        const QUuid id = QUuid::createUuid();
        service()->streamFileReadyEvent(std::make_shared<File>(QStringLiteral("offered.txt"), 7, id, QStringList{"me"}));
        QCoreApplication::processEvents();
        return id.toString(QUuid::WithoutBraces).toUpper();
    }

    int picked = 0;
};

// Each right opens the sheet; only its own side works there. A Download without the right to
// receive says why on the row.
TEST_F(FileRightsTest, EachRightOpensTheSheetWithItsOwnSideEnabled)
{
    struct Case {
        const char* name;
        qint64 major;
        const char* features;
        bool tile, opens, drop, choose, send, download;
    };
    const Case cases[] = {
        {"neither right", 3, "Present", false, false, false, false, false, false},
        {"ReceiveFiles only", 3, "ReceiveFiles", true, true, false, false, false, true},
        {"SendFiles only", 3, "SendFiles", true, true, true, true, true, false},
        {"both rights", 3, "SendFiles ReceiveFiles", true, true, true, true, true, true},
        {"hub 2 grants both", 2, "Present", true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub(c.major, 0);
        fileSession();
        role(QString::fromLatin1(c.features));
        const auto list = tiles();
        EXPECT_EQ(!list.isEmpty() && list[0]->myPluginGroupButton->myPluginID == FileTransferPlugin::pluginID(), c.tile);
        // The menu's Share Files as the tile: there exactly when the sheet can open.
        EXPECT_EQ(app->shareFilesMenuItem->isEnabled(), c.opens);

        files()->openModal();
        EXPECT_EQ(files()->isSheetVisible(), c.opens);
        if (!files()->isSheetVisible()) {
            continue;
        }

        // Drop.
        EXPECT_EQ(files()->fileTransferDropButton()->isEnabled(), c.drop);
        EXPECT_EQ(drop(), c.drop);
        EXPECT_EQ(service()->getOutgoingFilesList().size(), c.drop ? 1 : 0);
        EXPECT_TRUE(files()->isSheetVisible());
        clearLists();

        // Choose: a click on the drop target, and a screen reader's choice.
        picked = 0;
        files()->fileTransferDropButton()->click();
        files()->fileDropButtonClickAction(FileTransferViewController::PickKind::Files);
        EXPECT_EQ(picked, c.choose ? 2 : 0);
        EXPECT_EQ(service()->getOutgoingFilesList().size(), c.choose ? 2 : 0);
        clearLists();

        // Send: a file queued (before the right went, say), the other participant checked.
        auto queued = std::make_shared<File>(localFile("queued.txt"));
        service()->queueFilesForSend({queued});
        files()->prepareForSendFiles();
        ASSERT_EQ(files()->receivers().size(), 1);
        EXPECT_TRUE(files()->receivers().first()->isChecked());
        EXPECT_EQ(files()->sendButton()->isEnabled(), c.send);
        files()->sendButton()->click();
        files()->sendFilesAction();
        EXPECT_EQ(queued->sending, c.send);
        if (!c.send) {
            // Nothing went: the recipients stay to choose from.
            EXPECT_EQ(files()->receivers().size(), 1);
        }
        clearLists();

        // Download.
        const QString key = offer();
        ReceivedFileRow* row = files()->receivedRow(key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->downloadButton->isVisibleTo(row), c.download);
        files()->requestDownloadFile(row->downloadButton);
        if (c.download) {
            EXPECT_EQ(row->state(), ReceivedFileRow::State::Downloading);
        } else {
            EXPECT_EQ(row->state(), ReceivedFileRow::State::Error);
            EXPECT_EQ(row->warningField->text(), FileTransferViewController::mayNotReceiveText());
            EXPECT_TRUE(row->warningField->isVisibleTo(row));
        }
        clearLists();
        files()->fileTransferSheet()->hide();
    }
}

// A users update changes the role while the sheet is open: the sheet follows it, and so does the
// menu's Share Files.
TEST_F(FileRightsTest, TheOpenSheetFollowsTheRole)
{
    fileSession();
    role(QStringLiteral("SendFiles ReceiveFiles"));
    files()->openModal();
    ASSERT_TRUE(files()->isSheetVisible());
    const QString key = offer();
    ASSERT_TRUE(files()->fileTransferDropButton()->isEnabled());
    ASSERT_TRUE(files()->receivedRow(key)->downloadButton->isVisibleTo(files()->receivedRow(key)));

    role(QStringLiteral("ReceiveFiles"));
    EXPECT_TRUE(files()->isSheetVisible());
    EXPECT_FALSE(files()->fileTransferDropButton()->isEnabled());
    EXPECT_TRUE(files()->receivedRow(key)->downloadButton->isVisibleTo(files()->receivedRow(key)));

    role(QStringLiteral("SendFiles"));
    EXPECT_TRUE(files()->fileTransferDropButton()->isEnabled());
    ReceivedFileRow* row = files()->receivedRow(key);
    EXPECT_FALSE(row->downloadButton->isVisibleTo(row));
    EXPECT_EQ(row->warningField->text(), FileTransferViewController::mayNotReceiveText());

    role(QStringLiteral("SendFiles ReceiveFiles"));
    row = files()->receivedRow(key);
    EXPECT_EQ(row->state(), ReceivedFileRow::State::Offered);
    EXPECT_TRUE(row->downloadButton->isVisibleTo(row));

    role(QStringLiteral("Present"));
    EXPECT_FALSE(files()->isSheetVisible());
    EXPECT_FALSE(app->shareFilesMenuItem->isEnabled());
    role(QStringLiteral("ReceiveFiles"));
    EXPECT_TRUE(app->shareFilesMenuItem->isEnabled());
}

}  // namespace
