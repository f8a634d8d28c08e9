// The plug-in bar and sheet end to end: the real main window on Xvfb with a window manager, its
// connected screen joined to the TLS test hub, the pointer moved and clicked through the X server.
// The hub publishes a plug-in, the bar shows its tile, a click opens the sheet, a press sends one
// plug-in event, a refresh while the sheet is open rebuilds it in place.
#include "app/ConnectedWindowOnX.h"
#include "plugins/ui/PluginTestHelpers.h"

#include "plugins/ui/PluginElementViews.h"
#include "plugins/ui/PluginGroupView.h"
#include "plugins/ui/PluginSheetViewController.h"

namespace {

using testsupport::HubFrame;

constexpr quint32 kPluginUpdated = 0x08000001;
constexpr quint32 kPluginEvent = 0x08000002;

QByteArray element(const QByteArray& id, const QByteArray& type, const QByteArray& name, const QByteArray& image = {})
{
    return "<UIElement><ElementId>" + id + "</ElementId><ElementType>" + type + "</ElementType><Name>" + name +
           "</Name>" + (image.isEmpty() ? QByteArray() : "<ImageBytes>" + image + "</ImageBytes>") +
           "<Description></Description></UIElement>";
}

// The group "Room Controls": a button with an image, one without, an information item, a filler,
// an element of a type the client does not know and a button whose identifier holds "&".
QByteArray update(qint64 count, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?><QNCPluginUIUpdated><PluginUI><pluginInfo><Id>com.example.room</Id>"
           "<Name>Room</Name><Description>Room control</Description><Company>Example</Company>"
           "<Copyright>(c) Example</Copyright></pluginInfo><Groups><Group><GroupName>Room Controls</GroupName>"
           "<Description>Lights and blinds</Description><IndicatorCount>" +
           QByteArray::number(count) + "</IndicatorCount><UIElements>" +
           element("lamp", "Button", "Lamp", plugintests::pngBase64(Qt::yellow)) + element("off", "Button", "All off") +
           element("temp", "Information", "21 &#176;C") + element("", "Information", "") +
           element("dial", "Dial", "Volume") + element("scene&amp;1", "Button", "Blinds &amp; Shades") + extra +
           "</UIElements></Group></Groups></PluginUI></QNCPluginUIUpdated>";
}

class PluginBarOnX : public ConnectedWindowOnX {
protected:
    PluginSheetViewController& sheet() { return *window().pluginSheetViewController; }

    // The bar's tile of the group, once it is on the screen.
    PluginGroupView* tile()
    {
        for (const auto& view : sheet().myPluginGroupViews) {
            if (view && view->myPluginGroupButton->myPluginGroupName == QLatin1String("Room Controls") &&
                view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }

    QList<QWidget*> cells()
    {
        QWidget* document = sheet().pluginSheetScrollView ? sheet().pluginSheetScrollView->widget() : nullptr;
        return document ? document->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
    }
};

TEST_F(PluginBarOnX, HubPluginTileSheetPressAndRefresh)
{
    ASSERT_TRUE(join({}, {}));
    hub.send(HubFrame{kPluginUpdated, update(3)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return tile() != nullptr; }, kLimit));
    EXPECT_EQ(tile()->myPluginGroupText->text(), QStringLiteral("Room Controls"));
    EXPECT_EQ(tile()->myPluginIndicatorCountText->text(), QStringLiteral("3"));
    EXPECT_TRUE(tile()->myPluginIndicatorCountText->isVisible());

    plugintests::ShowCounter shown(sheet().pluginSheet);
    ASSERT_TRUE(pluginBarOpen());
    click(tile()->myPluginGroupButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet().isSheetVisible(); }, kLimit));
    EXPECT_EQ(sheet().pluginSheetTitle->text(), QStringLiteral("Room Controls"));
    QList<QWidget*> grid = cells();
    ASSERT_EQ(grid.size(), 5);  // the dial takes no cell
    auto* lamp = qobject_cast<PluginElementButtonView*>(grid[0]);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->myPluginElementButton->icon().isNull());
    auto* off = qobject_cast<PluginElementButtonView*>(grid[1]);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->myPluginElementButton->text(), QStringLiteral("All off"));
    EXPECT_EQ(qobject_cast<PluginElementInformationView*>(grid[2])->myPluginElementText->text(),
              QStringLiteral("21 \u00B0C"));
    EXPECT_NE(qobject_cast<PluginElementBlankView*>(grid[3]), nullptr);
    auto* scene = qobject_cast<PluginElementButtonView*>(grid[4]);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->myPluginElementButton->text(), QStringLiteral("Blinds && Shades"));

    // One press, one event, both identifiers escaped by the writer; the sheet stays open.
    click(scene->myPluginElementButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kPluginEvent).isEmpty(); }, kLimit));
    EXPECT_EQ(framesWithID(kPluginEvent),
              (QList<HubFrame>{HubFrame{
                  kPluginEvent,
                  "<?xml version=\"1.0\"?><QNCPluginUIEvent xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><PluginId>com.example.room</PluginId>"
                  "<UIElementId>scene&amp;1</UIElementId></QNCPluginUIEvent>"}}));
    EXPECT_TRUE(sheet().isSheetVisible());

    // The group again with count 0 and one more element: the open sheet shows it in place, the
    // badge is gone, the sheet is not opened a second time.
    hub.send(HubFrame{kPluginUpdated, update(0, element("fan", "Button", "Fan"))});
    ASSERT_TRUE(testsupport::waitUntil([&] { return cells().size() == 6; }, kLimit));
    EXPECT_EQ(qobject_cast<PluginElementButtonView*>(cells()[5])->myPluginElementButton->text(), QStringLiteral("Fan"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return tile() && tile()->myPluginIndicatorCountText->text().isEmpty(); },
                                       kLimit));
    EXPECT_FALSE(tile()->myPluginIndicatorCountText->isVisible());
    EXPECT_TRUE(sheet().isSheetVisible());
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(framesWithID(kPluginEvent).size(), 1);

    click(sheet().pluginCloseButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet().isSheetVisible(); }, kLimit));
    EXPECT_EQ(framesWithID(kPluginEvent).size(), 1);
}

}  // namespace
