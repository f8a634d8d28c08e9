// The plug-in sheet end to end with the real hub connection and the TLS test hub: an update
// builds the tiles, a click opens the sheet, a press reaches the hub as one plug-in event, and an
// update while the sheet is open refills it in place.
#include "PluginTestHelpers.h"

#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "plugins/PluginManager.h"
#include "plugins/ui/PluginElementViews.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "support/HubSession.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::HubFrame;

// Command IDs carried by hub frames. kPluginUpdated is sent by the test hub, and kPluginEvent
// selects the frames pluginEvents returns.
constexpr quint32 kPluginUpdated = 0x08000001;
constexpr quint32 kPluginEvent = 0x08000002;

// Builds one UIElement fragment by plain concatenation, with no escaping. Callers therefore pass
// text already escaped, such as "&amp;". ImageBytes appears only for a non-empty image;
// Description is always written, even when empty.
QByteArray element(const QString& id, const QString& type, const QString& name, const QByteArray& image = {},
                   const QString& description = {})
{
    return ("<UIElement><ElementId>" + id + "</ElementId><ElementType>" + type + "</ElementType><Name>" + name +
            "</Name>" + (image.isEmpty() ? QString() : "<ImageBytes>" + QString::fromLatin1(image) + "</ImageBytes>") +
            "<Description>" + description + "</Description></UIElement>")
        .toUtf8();
}

// One plug-in with one group, "Room Controls", whose IndicatorCount is count. It has six elements:
// a lamp with a picture, "All off", an Information item with a character reference, a blank
// Information with empty id and name, a Dial, and a button with escaped ampersands. extra goes
// after them inside UIElements.
QByteArray update(qint64 count, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?><QNCPluginUIUpdated><PluginUI><pluginInfo><Id>com.example.room</Id>"
           "<Name>Room</Name><Description>Room control</Description><Company>Example</Company>"
           "<Copyright>(c) Example</Copyright></pluginInfo><Groups><Group><GroupName>Room Controls</GroupName>"
           "<Description>Lights and blinds</Description><IndicatorCount>" +
           QByteArray::number(count) + "</IndicatorCount><UIElements>" +
           element("lamp", "Button", "Lamp", plugintests::pngBase64(Qt::yellow)) +
           element("off", "Button", "All off") + element("temp", "Information", "21 &#176;C") +
           element("", "Information", "") + element("dial", "Dial", "Volume") +
           element("scene&amp;1", "Button", "Blinds &amp; Shades") + extra +
           "</UIElements></Group></Groups></PluginUI></QNCPluginUIUpdated>";
}

// The parts of the connected screen's plug-in bar the sheet relies on: tiles rebuilt on every
// update and handed to the sheet, and the open sheet refreshed.
class Bar : public QWidget {
public:
    explicit Bar(PluginSheetViewController* sheet) : m_sheet(sheet)
    {
        resize(400, 120);
        // The payload is ignored: every update rebuilds from PluginManager's full list.
        connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamPluginUIUpdatedEvent, this,
                [this](const std::shared_ptr<const PluginUI>&) { rebuild(); });
    }
    void rebuild()
    {
        // Old tiles are deleted and the sheet's list cleared before new tiles exist, so the sheet
        // never holds pointers to deleted tiles.
        qDeleteAll(tiles);
        m_sheet->myPluginGroupViews.clear();
        tiles = PluginGroupView::makePluginGroupViews(PluginManager::getInstance()->plugins(), this, 0);
        for (PluginGroupView* tile : std::as_const(tiles)) {
            m_sheet->connectTile(tile);
            m_sheet->myPluginGroupViews.append(tile);
        }
        // Only an open sheet is refilled, from the selected button. This is what keeps it in place
        // without showing it again.
        if (m_sheet->isSheetVisible()) {
            m_sheet->updateAndShowPluginSheet(m_sheet->currentlySelectedPluginButton.get());
        }
    }
    QList<PluginGroupView*> tiles;

private:
    PluginSheetViewController* m_sheet;
};

class PluginSheetHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        PluginManager::destroy();
        // Creates the bridge before the hub connection is joined.
        ConnectionEventBridge::getInstance();
        ASSERT_TRUE(hub.listen());
        ASSERT_TRUE(testsupport::joinTestHub(hub));
        // Drops frames from joining, so pluginEvents sees only frames caused by the test.
        hub.clearReceived();
    }
    void TearDown() override
    {
        testsupport::leaveTestHub();
        PluginManager::destroy();
    }

    QList<HubFrame> pluginEvents() const
    {
        QList<HubFrame> events;
        for (const HubFrame& frame : hub.receivedFrames()) {
            if (frame.commandID == kPluginEvent) {
                events << frame;
            }
        }
        return events;
    }

    testsupport::TestHub hub;
};

TEST_F(PluginSheetHubTest, UpdateTileSheetPressAndRefresh)
{
    QWidget window;
    window.resize(800, 700);
    PluginSheetViewController sheet(&window);
    Bar bar(&sheet);
    bar.setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    hub.send(HubFrame{kPluginUpdated, update(3)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar.tiles.size() == 1; }));
    PluginGroupView* tile = bar.tiles.first();
    EXPECT_EQ(tile->myPluginGroupText->text(), "Room Controls");
    EXPECT_EQ(tile->myPluginIndicatorCountText->text(), "3");

    // Counts shows of the sheet from here on. The refill later must not add one.
    plugintests::ShowCounter shown(sheet.pluginSheet);

    QTest::mouseClick(tile->myPluginGroupButton, Qt::LeftButton);
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_EQ(sheet.pluginSheetTitle->text(), "Room Controls");
    QWidget* document = sheet.pluginSheetScrollView->widget();
    QList<QWidget*> cells = document->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The cells are lamp, off, temp, blank and scene, so scene sits at index 4.
    ASSERT_EQ(cells.size(), 5);  // the dial takes no cell
    auto* lamp = qobject_cast<PluginElementButtonView*>(cells[0]);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->myPluginElementButton->icon().isNull());
    // The XML character reference arrives decoded as the degree sign.
    EXPECT_EQ(qobject_cast<PluginElementInformationView*>(cells[2])->myPluginElementText->text(), "21 \u00B0C");
    EXPECT_NE(qobject_cast<PluginElementBlankView*>(cells[3]), nullptr);
    auto* scene = qobject_cast<PluginElementButtonView*>(cells[4]);
    ASSERT_NE(scene, nullptr);
    // "&amp;" decodes to "&", which the button shows doubled because Qt reads a single "&" as a
    // mnemonic marker.
    EXPECT_EQ(scene->myPluginElementButton->text(), "Blinds && Shades");

    QTest::mouseClick(scene->myPluginElementButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pluginEvents().isEmpty(); }));
    // The event names the plug-in and the element. The element id "scene&1" is escaped again as
    // "scene&amp;1" in the outgoing XML.
    EXPECT_EQ(pluginEvents(),
              (QList<HubFrame>{HubFrame{
                  kPluginEvent,
                  "<?xml version=\"1.0\"?><QNCPluginUIEvent xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><PluginId>com.example.room</PluginId>"
                  "<UIElementId>scene&amp;1</UIElementId></QNCPluginUIEvent>"}}));
    EXPECT_TRUE(sheet.isSheetVisible());

    // The group again, count 0 and one more element: refilled in place, badge gone.
    hub.send(HubFrame{kPluginUpdated, update(0, element("fan", "Button", "Fan"))});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QWidget* doc = sheet.pluginSheetScrollView->widget();
        return doc && doc->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() == 6;
    }));
    EXPECT_TRUE(bar.tiles.first()->myPluginIndicatorCountText->text().isEmpty());
    // Count 0 removes the badge's two views, leaving the icon and label.
    EXPECT_EQ(bar.tiles.first()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
    // The sheet was refilled while still shown, not shown a second time. The refresh sent no
    // further event to the hub.
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(pluginEvents().size(), 1);

    QTest::mouseClick(sheet.pluginCloseButton, Qt::LeftButton);
    EXPECT_FALSE(sheet.isSheetVisible());
}

}  // namespace
