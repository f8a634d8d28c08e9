// The gallery's connected screens: 1, 2, 3 and 8 displays, presenting, viewing, the lock banner,
// the plug-in bar open and folded.
#include "connected/ConnectedFixture.h"
#include "gallery/Legibility.h"

#include "files/ui/FileTransferViewController.h"
#include "join/ui/PinViewController.h"
#include "lookup/HUBConnectionData.h"
#include "plugins/PluginUI.h"
#include "plugins/ui/DisclosureButton.h"
#include "plugins/ui/PluginGroupView.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "session/ServerConfiguration.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <functional>
#include <memory>

namespace {

// A small picture as the hub sends one: Base64 PNG text.
QByteArray pictureText(const QColor& color)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(8, 8, 48, 48);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

// A screen reader's ear on the AT-SPI bus of the session: it asks the registry for the name
// changes of accessible objects and keeps the names they carry.
class AtSpiListener : public QObject {
    Q_OBJECT
public:
    bool start()
    {
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (!address.isValid()) {
            error = QStringLiteral("no AT-SPI bus: ") + address.error().message();
            return false;
        }
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address.value(), QStringLiteral("gallery-at-spi-listener")));
        if (!m_bus->isConnected() ||
            !m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                            QStringLiteral("PropertyChange"), this, SLOT(propertyChanged(QDBusMessage)))) {
            error = QStringLiteral("cannot listen on the AT-SPI bus");
            return false;
        }
        QDBusMessage subscribe = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        subscribe << QStringLiteral("object:property-change:accessible-name");
        const QDBusMessage reply = m_bus->call(subscribe);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            error = QStringLiteral("the registry refused the listener: ") + reply.errorMessage();
            return false;
        }
        return true;
    }
    ~AtSpiListener() override
    {
        if (m_bus) {
            QDBusConnection::disconnectFromBus(m_bus->name());
        }
    }

    QStringList names;
    QString error;

private slots:
    // The signal names the object that changed; its name is asked for as a screen reader asks,
    // without blocking (the object lives in this process).
    void propertyChanged(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.isEmpty() || arguments[0].toString() != QLatin1String("accessible-name")) {
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(message.service(), message.path(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            if (reply.isValid()) {
                names << reply.value().variant().toString();
            }
            watcher->deleteLater();
        });
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

using gallery::expectLegible;

class ConnectedGallery : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        mainWindow()->show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return mainWindow()->isVisible(); }));
    }
    void TearDown() override
    {
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        ConnectedTest::TearDown();
    }
    QWidget* mainWindow() { return window().getWindowInstance(); }
    void showConnected(qint64 displays, const QString& hubName = QStringLiteral("Boardroom 4 West"))
    {
        // The header names the hub the screen is connected to.
        HUBConnectionData::updateSharedHUBConnectionData(
            [&](HUBConnectionData& hub) { hub.setServerClientHostName(hubName); });
        configure(displays);
        window().pinViewController->hide();
        window().placeAboveFooter(&cvc());
    }
};

TEST_F(ConnectedGallery, DisplayCounts)
{
    for (const qint64 displays : {1, 2, 3, 8}) {
        showConnected(displays);
        usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0),
                     user(QStringLiteral("a"), QStringLiteral("Alice"), displays > 1 ? 2 : 0)});
        expectLegible(QStringLiteral("connected-%1-displays").arg(displays), mainWindow());
    }
}

// A hub's name longer than the header: as much as it holds, elided, whole in its tool tip.
TEST_F(ConnectedGallery, LongHubName)
{
    showConnected(2, QStringLiteral("Conference centre, building C, north wing, third floor, room 3.114"));
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    expectLegible(QStringLiteral("connected-long-hub-name"), mainWindow());
}

TEST_F(ConnectedGallery, Viewing)
{
    // Alice presents on the first display and Bob on the second; the user opens Alice's picture.
    showConnected(2);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0), user(QStringLiteral("a"), QStringLiteral("Alice"), 1),
                 user(QStringLiteral("b"), QStringLiteral("Bob"), 2)});
    QAbstractButton* view = buttons()->viewPresentationButtons.value(0);
    ASSERT_NE(view, nullptr);
    view->click();
    ASSERT_TRUE(calls.contains(QStringLiteral("openViewer 0")));
    // Waiting for the first picture: the View key is held and its spinner turns.
    expectLegible(QStringLiteral("connected-viewing-opening"), mainWindow());
    cvc().viewerShowedPicture(0);
    expectLegible(QStringLiteral("connected-viewing"), mainWindow());
}

TEST_F(ConnectedGallery, PresentingAndLocked)
{
    showConnected(2);
    presenting(false, 0, 1);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1)});
    expectLegible(QStringLiteral("connected-presenting"), mainWindow());

    // Assistive technology hears of the lock on the AT-SPI bus. The gallery script runs one (and
    // with it Qt's AT-SPI bridge); offscreen there is none, and only the accessibility tree is
    // checked.
    const QString locked = QStringLiteral("Your session is now locked");
    AtSpiListener listener;
    const bool onBus = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    if (onBus) {
        ASSERT_TRUE(listener.start()) << listener.error.toStdString();
        ASSERT_TRUE(testsupport::waitUntil([] { return QAccessible::isActive(); })) << "the AT-SPI bridge stayed off";
        // The bridge sends name changes once it has heard of the listener: a probe's name is
        // changed until one arrives.
        QLabel probe(mainWindow());
        probe.setGeometry(0, 0, 1, 1);
        probe.show();
        int round = 0;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            probe.setAccessibleName(QStringLiteral("probe %1").arg(++round));
            return !listener.names.filter(QStringLiteral("probe ")).isEmpty();
        })) << "no name change reached the AT-SPI bus";
    }
    cvc().streamLockStatusChangeEvent(true);
    if (onBus) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return listener.names.contains(locked); }))
            << listener.names.join(QLatin1Char('|')).toStdString();
    }
    // The announcing element is part of the window's accessibility tree.
    const std::function<bool(QAccessibleInterface*)> holds = [&](QAccessibleInterface* face) {
        if (!face) {
            return false;
        }
        if (face->text(QAccessible::Name) == locked) {
            return true;
        }
        for (int i = 0; i < face->childCount(); ++i) {
            if (holds(face->child(i))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(holds(QAccessible::queryAccessibleInterface(mainWindow())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return cvc().bannerView->isVisible(); }));
    // The banner's fade is taken to its held middle.
    for (auto* fade : cvc().findChildren<QSequentialAnimationGroup*>()) {
        fade->pause();
        fade->setCurrentTime(1200);
    }
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now locked"));
    expectLegible(QStringLiteral("connected-locked-banner"), mainWindow());

    // Over the display chooser the banner is held back; the announcement alone carries the news.
    if (onBus) {
        cvc().updateAndShowSelectDisplaySheet(buttons()->shareMoreButtons.value(0));
        QDialog* chooser = window().attachedDisplaysViewController->selectDisplaySheet;
        ASSERT_TRUE(testsupport::waitUntil([&] { return chooser->isVisible(); }));
        cvc().streamLockStatusChangeEvent(false);
        const QString unlocked = QStringLiteral("Your session is now unlocked");
        EXPECT_TRUE(testsupport::waitUntil([&] { return listener.names.contains(unlocked); }))
            << listener.names.join(QLatin1Char('|')).toStdString();
        EXPECT_NE(cvc().bannerText->text(), unlocked);
        chooser->hide();
    }
}

TEST_F(ConnectedGallery, DisplayChooser)
{
    // A display's name shows whole where it fits; the second one's does not.
    ConnectedServices::current().attachedDisplays = [] {
        const QStringList names{QStringLiteral("LUMACOR LC2720 (DisplayPort 2)"),
                                QStringLiteral("Veltrix Panorama V9 49-inch curved gaming monitor, second input")};
        QList<AttachedDisplay> list;
        for (quint32 i = 0; i < 2; ++i) {
            AttachedDisplay d(200 + i, names[i], 0x4c2d, 1, 2, QString());
            d.connectorName = QStringLiteral("HDMI-%1").arg(i);
            list.append(d);
        }
        return list;
    };
    showConnected(2);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    // With two displays of its own the panels offer the chooser beside Present Display, whose
    // title then takes two lines; so does Stop Presenting.
    expectLegible(QStringLiteral("connected-two-local-displays"), mainWindow());
    presenting(false, 0, 1);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1)});
    expectLegible(QStringLiteral("connected-presenting-two-local-displays"), mainWindow());
    ScreenSharingService::getInstance()->isActivelySharing = false;
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    cvc().updateAndShowSelectDisplaySheet(buttons()->shareMoreButtons.value(0));
    QDialog* sheet = window().attachedDisplaysViewController->selectDisplaySheet;
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->isVisible(); }));
    expectLegible(QStringLiteral("display-chooser"), sheet);
    cvc().myDisplayButtons[0]->click();
    expectLegible(QStringLiteral("display-chooser-chosen"), sheet);
    sheet->hide();
}

TEST_F(ConnectedGallery, PluginBarAndSheets)
{
    const QList<PluginUIElement> elements{
        PluginUIElement(QStringLiteral("e1"), QStringLiteral("Information"), QStringLiteral("Lights are on"),
                        pictureText(QColor(0xf2, 0xa9, 0x00)), {}),
        PluginUIElement(QStringLiteral("e2"), QStringLiteral("Button"), QStringLiteral("Dim the lights"),
                        pictureText(QColor(0x0b, 0x5a, 0xb8)), {})};
    PluginManager::getInstance()->privatePluginUIUpdatedEvent(std::make_shared<PluginUI>(
        PluginInfo(QStringLiteral("lights"), QStringLiteral("Lights"), QString(), QString(), QString()),
        QList<PluginUIElementGroup>{PluginUIElementGroup(QStringLiteral("Room lights"), elements, pictureText(QColor(0x2e, 0x7d, 0x32)), 2, QString())}));
    RoomConfiguration room;
    room.displayCount = 1;
    room.supportsFileTransfer = true;
    ClientDataStream::getInstance()->setRoomConfig(room);
    auto server = std::make_shared<ServerConfiguration>();
    server->allowFileTransfer = true;
    ClientDataStream::getInstance()->setServerConfig(server);
    showConnected(1);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("Present TakeOver SendFiles")),
                 user(QStringLiteral("a"), QStringLiteral("Alice"), 0)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return window().pluginSheetViewController->myPluginGroupViews.size() >= 2; }));
    DisclosureButton* fold = cvc().disclosureButton;
    ASSERT_NE(fold, nullptr);
    const auto settled = [&] { return fold->findChildren<QPropertyAnimation*>().isEmpty(); };
    ASSERT_TRUE(testsupport::waitUntil(settled));
    expectLegible(QStringLiteral("connected-plugin-bar"), mainWindow());
    // Files offered: the file-sharing entry's count on its yellow ground.
    PluginGroupView* entry = window().pluginSheetViewController->myPluginGroupViews.first();
    entry->applyIndicatorCount(3);
    expectLegible(QStringLiteral("connected-plugin-bar-files-offered"), mainWindow());
    entry->applyIndicatorCount(0);
    fold->processDisclosureAction();
    ASSERT_TRUE(testsupport::waitUntil(settled));
    expectLegible(QStringLiteral("connected-plugin-bar-folded"), mainWindow());
    fold->processDisclosureAction();
    ASSERT_TRUE(testsupport::waitUntil(settled));

    window().pluginSheetViewController->myPluginGroupViews.last()->myPluginGroupButton->click();
    ASSERT_TRUE(window().pluginSheetViewController->isSheetVisible());
    expectLegible(QStringLiteral("plugin-sheet"), window().pluginSheetViewController->pluginSheet);
    window().pluginSheetViewController->pluginSheet->hide();

    window().pluginSheetViewController->myPluginGroupViews.first()->myPluginGroupButton->click();
    FileTransferViewController* files = window().fileTransferViewController;
    ASSERT_TRUE(testsupport::waitUntil([&] { return files && files->isSheetVisible(); }));
    expectLegible(QStringLiteral("file-transfer-sheet"), files->fileTransferSheet());
    files->fileTransferSheet()->hide();
}

}  // namespace

#include "ConnectedGalleryTest.moc"
