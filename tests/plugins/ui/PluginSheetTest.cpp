// The plug-in sheet and its cells offscreen: the grid, what each cell shows, bounds, refreshes
// and badges.
#include "PluginTestHelpers.h"

#include "plugins/PluginManager.h"
#include "plugins/ui/PluginElementViews.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "support/TestEnvironment.h"
#include "ui/ImageDecoder.h"
#include "ui/ShellColors.h"

#include <QImageReader>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using plugintests::pngBase64;

// Compared through rgb(), so only the 8-bit channels must match; both a titled button's text and a
// picture's caption are checked against it.
const QRgb kBlue = QColor::fromRgbF(0.042f, 0.355f, 0.722f).rgb();

// Direct children only, in creation order: a cell's own element and label do not show up among the
// grid's cells, and the tests read this order as the layout order.
QList<QWidget*> subviews(const QWidget* view)
{
    return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

// A button carries an empty text; its name is what the sheet shows as a title or a caption.
PluginUIElement button(const QString& id, const QString& name, const QByteArray& image = QByteArray())
{
    return PluginUIElement(id, "Button", name, image, QString());
}

// Each information element gets the id "i", so several of them may share it.
PluginUIElement information(const QString& name, const QByteArray& image = QByteArray(), const QString& text = {})
{
    return PluginUIElement("i", "Information", name, image, text);
}

// Ids and names run "0" up to count - 1, so a cell's element id tells which input element it came
// from.
QList<PluginUIElement> buttons(int count)
{
    QList<PluginUIElement> list;
    for (int i = 0; i < count; ++i) {
        list << button(QString::number(i), QString::number(i));
    }
    return list;
}

class PluginSheetTest : public ::testing::Test {
protected:
    // Resets the logger and destroys the manager, so a test starts with no published plug-ins. The
    // sheet's parent window is shown and exposed before any sheet is opened.
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        PluginManager::destroy();
        window.resize(600, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Destroying the manager again keeps this test's published UI out of the next test.
    void TearDown() override { PluginManager::destroy(); }

    // A tile button of plug-in "p" for one group with these elements.
    void click(const QList<PluginUIElement>& elements, const QString& groupName = "Room Controls", qint64 count = 0)
    {
        tile.myPluginID = "p";
        tile.myPluginName = tile.myPluginGroupName = groupName;
        tile.myPluginGroupDescription = "Lights and blinds";
        // The count becomes the group's indicator count. The tile's name and group name are both
        // the group name, which the sheet uses as its title.
        tile.myPluginGroups = {PluginUIElementGroup(groupName, elements, QByteArray(), count, "")};
        sheet.updateAndShowPluginSheet(&tile);
    }
    QWidget* document() const { return sheet.pluginSheetScrollView->widget(); }
    QList<QWidget*> cells() const { return subviews(document()); }

    QWidget window;
    // Declared after window, so the window exists when the sheet is built with it as parent.
    PluginSheetViewController sheet{&window};
    PluginGroupButton tile;
};

TEST(PluginElementViewsTest, NewCellsHoldElementThenLabel)
{
    PluginElementButtonView buttonCell;
    PluginElementInformationView infoCell;
    struct Case {
        QWidget* cell;
        QWidget* element;
        QLabel* label;
        QString id;
        QString elementId;
    };
    for (const Case& c : {Case{&buttonCell, buttonCell.myPluginElementButton, buttonCell.myPluginElementText,
                               buttonCell.myPluginElementButton->myPluginID,
                               buttonCell.myPluginElementButton->myPluginElementID},
                          Case{&infoCell, infoCell.myPluginElementInformation, infoCell.myPluginElementText,
                               infoCell.myPluginElementInformation->myPluginID,
                               infoCell.myPluginElementInformation->myPluginElementID}}) {
        // 86 x 110 is also the pitch of the grid; the label at y 80, 30 high, reaches the cell's
        // bottom at 110.
        EXPECT_EQ(c.cell->size(), QSize(86, 110));
        EXPECT_EQ(subviews(c.cell), (QList<QWidget*>{c.element, c.label}));
        EXPECT_TRUE(c.id.isEmpty() && c.elementId.isEmpty());
        EXPECT_EQ(c.element->geometry(), QRect(1, 6, 72, 72));  // (1, 32) from the lower left
        EXPECT_EQ(c.label->geometry(), QRect(0, 80, 74, 30));
    }
    const PluginElementBlankView blank;
    // A blank cell only holds its place in the grid and has no children.
    EXPECT_TRUE(subviews(&blank).isEmpty());
}

TEST_F(PluginSheetTest, GridGeometry)
{
    struct Case {
        int elements;
        int height;
        bool scrolls;
    };
    // Four columns of 110-high rows over a floor of 443: sixteen elements make four rows (440), so
    // the height stays 443 and there is no scroll bar; seventeen need a fifth row, 5 x 110 = 550,
    // and turn the scroll bar on; twenty-one give six rows, 660.
    for (const Case& c : {Case{0, 443, false}, Case{16, 443, false}, Case{17, 550, true}, Case{21, 660, true}}) {
        SCOPED_TRACE(c.elements);
        click(buttons(c.elements));
        ASSERT_NE(document(), nullptr);
        EXPECT_EQ(document()->size(), QSize(332, c.height));
        const QList<QWidget*> grid = cells();
        ASSERT_EQ(grid.size(), c.elements);
        for (int i = 0; i < c.elements; ++i) {
            EXPECT_EQ(grid[i]->geometry(), QRect(86 * (i % 4), 110 * (i / 4), 86, 110)) << i;
        }
        EXPECT_EQ(sheet.pluginSheetScrollView->verticalScrollBarPolicy(),
                  c.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(sheet.pluginSheetScrollView->verticalScrollBar()->value(), 0);
        // After the layout, the left offset and the cell counter are back at 0 and myPluginTop is
        // height - 110; e.g. 550 - 110 = 440.
        EXPECT_EQ(sheet.myPluginLeft, 0);
        EXPECT_EQ(sheet.myPluginCellCounter, 0);
        EXPECT_EQ(sheet.myPluginTop, c.height - 110);
    }
    EXPECT_TRUE(sheet.isSheetVisible());
}

TEST_F(PluginSheetTest, CellsByTypeUnknownTypesKeepTheirCountInTheHeight)
{
    QList<PluginUIElement> elements = buttons(17);
    // The "Slider" gets no cell but still counts toward the height: 17 elements give 550, although
    // only 16 cells are made.
    elements[1].elementType = "Slider";
    elements[3] = information("Temperature");
    // An information element with an empty name becomes a blank cell; it lands in grid[3], the
    // fourth column (3 x 86 = 258).
    elements[4] = information("");
    click(elements);
    EXPECT_EQ(document()->height(), 550);
    const QList<QWidget*> grid = cells();
    ASSERT_EQ(grid.size(), 16);
    // The third element takes the second column; the last sits in the fourth row's last column.
    EXPECT_EQ(grid[1]->pos(), QPoint(86, 0));
    EXPECT_EQ(qobject_cast<PluginElementButtonView*>(grid[1])->myPluginElementButton->myPluginElementID, "2");
    EXPECT_EQ(grid[15]->pos(), QPoint(258, 330));

    auto* info = qobject_cast<PluginElementInformationView*>(grid[2]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->myPluginElementText->text(), "Temperature");
    EXPECT_EQ(info->myPluginElementText->palette().color(QPalette::WindowText), calibratedBlack());
    const QImage square = info->myPluginElementInformation->pixmap().toImage();
    // With no picture, the information square shows its plain fill.
    EXPECT_EQ(square.pixelColor(square.width() / 2, square.height() / 2).rgb(), QColor::fromRgbF(0.936f, 0.946f, 0.956f).rgb());
    EXPECT_TRUE(info->myPluginElementInformation->myPluginID.isEmpty());
    EXPECT_NE(qobject_cast<PluginElementBlankView*>(grid[3]), nullptr);
    EXPECT_EQ(grid[3]->pos(), QPoint(258, 0));
}

TEST_F(PluginSheetTest, ButtonsShowTheirTextExactlyOrTheirPicture)
{
    const QByteArray huge = plugintests::hugePngBase64(60000, 60000);
    QByteArray raw = QByteArray::fromBase64(huge);
    QBuffer rawBuffer(&raw);
    // Checks that the header really announces 60000 x 60000 before the sheet is given the picture.
    ASSERT_EQ(QImageReader(&rawBuffer, "png").size(), QSize(60000, 60000));
    click({button("a", "Blinds & Shades"), button("b", ""), button("c", "Lamp", pngBase64(Qt::green)),
           button("d", "<b>Lights</b>", huge), information("<i>x</i>")});
    // Large pictures (and what announces itself as one) are read by a worker.
    ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }));
    // Delivers the decode results that the workers queued to the GUI thread.
    QCoreApplication::processEvents();
    const QList<QWidget*> grid = cells();
    ASSERT_EQ(grid.size(), 5);
    auto press = [&](int i) { return qobject_cast<PluginElementButtonView*>(grid[i])->myPluginElementButton; };
    auto caption = [&](int i) {
        auto* info = qobject_cast<PluginElementInformationView*>(grid[i]);
        return info ? info->myPluginElementText : qobject_cast<PluginElementButtonView*>(grid[i])->myPluginElementText;
    };

    // Titled buttons: "&" shows and makes no shortcut; bordered only with a title.
    EXPECT_EQ(press(0)->text(), "Blinds && Shades");
    EXPECT_FALSE(press(0)->isFlat());
    EXPECT_EQ(press(0)->palette().color(QPalette::ButtonText).rgb(), kBlue);
    EXPECT_TRUE(press(0)->styleSheet().contains(uiDarkBlueColor().name(QColor::HexArgb)));
    EXPECT_EQ(press(0)->accessibleName(), "Blinds & Shades");
    EXPECT_TRUE(caption(0)->text().isEmpty());
    EXPECT_EQ(press(0)->myPluginID, "p");
    EXPECT_EQ(press(0)->myPluginElementID, "a");
    // A button without a name is flat and untitled, yet it still takes focus from both the
    // keyboard and clicks.
    EXPECT_TRUE(press(1)->isFlat());
    EXPECT_TRUE(press(1)->text().isEmpty());
    EXPECT_EQ(press(1)->focusPolicy(), Qt::StrongFocus);

    // A picture: 64 x 64 on the button, the name in blue below, as plain text.
    EXPECT_TRUE(press(2)->text().isEmpty());
    EXPECT_FALSE(press(2)->icon().isNull());
    EXPECT_EQ(press(2)->iconSize(), QSize(64, 64));
    const QImage picture = press(2)->icon().pixmap(QSize(64, 64)).toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::green));
    EXPECT_EQ(caption(2)->text(), "Lamp");
    EXPECT_EQ(caption(2)->palette().color(QPalette::WindowText).rgb(), kBlue);

    // A picture announcing 60000 x 60000 is refused: the button is titled by its name.
    EXPECT_TRUE(press(3)->icon().isNull());
    // The refused picture leaves the name on the button as literal text, markup included.
    EXPECT_EQ(press(3)->text(), "<b>Lights</b>");
    EXPECT_EQ(caption(4)->text(), "<i>x</i>");
    // Plain text format keeps the caption's markup from being rendered.
    EXPECT_EQ(caption(4)->textFormat(), Qt::PlainText);
}

// Large pictures come from a worker while the cells show the plain square and the button its
// caption; a refresh's cells never take a late picture of the cells it replaced; a picture that
// turns out undecodable leaves the name on the button; a request the decoder dropped is made
// again, at once while the sheet shows, otherwise once it is shown.
TEST_F(PluginSheetTest, LargePicturesComeFromAWorkerAndNeverOverNewerOnes)
{
    const auto buttonPicture = [&](int i) {
        const QImage image = qobject_cast<PluginElementButtonView*>(cells()[i])
                                 ->myPluginElementButton->icon().pixmap(QSize(64, 64)).toImage();
        // A button without an icon yields an invalid QColor, which no expected colour equals.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const auto infoPicture = [&](int i) {
        const QImage image =
            qobject_cast<PluginElementInformationView*>(cells()[i])->myPluginElementInformation->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Releases the held workers, waits up to two minutes for every decode to finish, then delivers
    // the results to the cells.
    const auto settle = [] {
        ImageDecoder::holdWorkers(false);
        ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }, std::chrono::minutes(2)));
        QCoreApplication::processEvents();
    };
    const QColor lamp(20, 140, 60);
    const QColor blinds(140, 20, 60);
    // With the workers held, the 512-pixel pictures stay pending, so the cells can be checked
    // before any decode ends.
    ImageDecoder::holdWorkers(true);
    click({button("a", "Lamp", pngBase64(lamp, 512)), information("Blinds", pngBase64(blinds, 512)),
           button("b", "Broken", plugintests::hugePngBase64(600, 600))});
    EXPECT_EQ(buttonPicture(0), QColor(Qt::white)) << "the plain square stands in";
    EXPECT_TRUE(qobject_cast<PluginElementButtonView*>(cells()[0])->myPluginElementButton->text().isEmpty());
    EXPECT_EQ(qobject_cast<PluginElementButtonView*>(cells()[0])->myPluginElementText->text(), "Lamp");
    EXPECT_NE(infoPicture(1), blinds);
    settle();
    EXPECT_EQ(buttonPicture(0), lamp);
    EXPECT_EQ(infoPicture(1), blinds);
    auto* broken = qobject_cast<PluginElementButtonView*>(cells()[2]);
    EXPECT_TRUE(broken->myPluginElementButton->icon().isNull());
    EXPECT_EQ(broken->myPluginElementButton->text(), "Broken");
    EXPECT_TRUE(broken->myPluginElementText->text().isEmpty());

    // A refresh brings a small picture while the large one it replaces is still being decoded.
    const QColor newer(200, 60, 10);
    ImageDecoder::holdWorkers(true);
    // The first refresh queues a large picture in a colour not used before; the second replaces it
    // at once with a small one, which needs no worker. After settle, the late large picture must
    // not cover the newer one.
    click({button("a", "Lamp", pngBase64(QColor(20, 140, 61), 512))});
    click({button("a", "Lamp", pngBase64(newer))});
    EXPECT_EQ(buttonPicture(0), newer);
    settle();
    EXPECT_EQ(buttonPicture(0), newer);

    // Each case a picture of its own (drawn squares are kept): the sheet shows, or is closed and
    // shown later.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "the sheet shows" : "the sheet is closed, shown later");
        const QColor picture(31, 92, shown ? 200 : 201);
        ImageDecoder::holdWorkers(true);
        click({button("a", "Lamp", pngBase64(picture, 512))});
        if (!shown) {
            sheet.pluginCloseButtonAction();
        }
        // Fills the decoder's waiting list with new requests, so the sheet's request is dropped
        // undecoded and has to be made again.
        plugintests::pushOutWaitingDecodes(QColor(7, 5, shown ? 5 : 6));
        settle();
        if (!shown) {
            // While the sheet is closed the dropped request is not made again; showing the sheet
            // makes it.
            EXPECT_EQ(buttonPicture(0), QColor(Qt::white)) << "a closed sheet waits until it is shown";
            sheet.pluginSheet->show();
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return buttonPicture(0) == picture; }, std::chrono::minutes(2)))
            << buttonPicture(0).name().toStdString();
    }
}

TEST_F(PluginSheetTest, SpaceOnAFocusedEmptyButtonPressesIt)
{
    click({button("b", "")});
    PluginElementButton* press = qobject_cast<PluginElementButtonView*>(cells()[0])->myPluginElementButton;
    QSignalSpy clicks(press, &QAbstractButton::clicked);
    // The sheet's window is activated so that both focus and the key event reach the button.
    sheet.pluginSheet->activateWindow();
    press->setFocus();
    QTest::keyClick(press, Qt::Key_Space);
    EXPECT_EQ(clicks.size(), 1);
}

TEST_F(PluginSheetTest, AGroupTakesAtMost256Elements)
{
    click(buttons(5000));
    EXPECT_EQ(cells().size(), 256);
    // 5000 elements are cut to 256 cells, so the height is 256 / 4 = 64 rows of 110.
    EXPECT_EQ(document()->height(), 64 * 110);
}

TEST_F(PluginSheetTest, GroupsComeFromTheLastPluginWithTheTilesIdentifier)
{
    auto publish = [](const QString& name, const QList<PluginUIElement>& elements, qint64 count) {
        PluginManager::getInstance()->privatePluginUIUpdatedEvent(std::make_shared<const PluginUI>(
            PluginInfo("p", name, "", "", ""),
            QList<PluginUIElementGroup>{PluginUIElementGroup("Room Controls", elements, QByteArray(), count, "")}));
    };
    publish("First", buttons(1), 0);
    // Both publishes use plug-in id "p"; the later one, with three elements and count 5, is the
    // one the sheet and the badges use.
    publish("Second", buttons(3), 5);
    PluginGroupView matching;
    PluginGroupView otherName;
    PluginGroupView otherPlugin;
    matching.myPluginGroupButton->myPluginID = otherName.myPluginGroupButton->myPluginID = "p";
    otherPlugin.myPluginGroupButton->myPluginID = "q";
    matching.myPluginGroupButton->myPluginName = otherPlugin.myPluginGroupButton->myPluginName = "Room Controls";
    otherName.myPluginGroupButton->myPluginName = "Scenes";
    // Badges are set on group views that match the tile's plug-in id and name; otherName differs
    // in name and otherPlugin in id, so both stay empty.
    sheet.myPluginGroupViews = {&matching, &otherName, &otherPlugin};

    plugintests::ShowCounter shown(sheet.pluginSheet);

    // The single element passed here is not shown: the sheet takes its groups from the manager,
    // which gives three cells.
    click(buttons(1));
    EXPECT_EQ(cells().size(), 3);
    EXPECT_EQ(matching.myPluginIndicatorCountText->text(), "5");
    EXPECT_TRUE(otherName.myPluginIndicatorCountText->text().isEmpty());
    EXPECT_TRUE(otherPlugin.myPluginIndicatorCountText->text().isEmpty());
    EXPECT_EQ(sheet.pluginSheetTitle->text(), "Room Controls");

    // An update renames the group and clears the count: refilled in place, title kept.
    publish("Second", buttons(4), 0);
    PluginManager::getInstance()->privatePluginUIUpdatedEvent(std::make_shared<const PluginUI>(
        PluginInfo("p", "Second", "", "", ""),
        QList<PluginUIElementGroup>{PluginUIElementGroup("Renamed", buttons(6), QByteArray(), 0, "")}));
    // Reopening with the selected tile rebuilds the open sheet from the latest group (six cells).
    // The title and subtitle still come from the tile, and the window is not shown a second time.
    sheet.updateAndShowPluginSheet(sheet.currentlySelectedPluginButton.get());
    EXPECT_EQ(cells().size(), 6);
    EXPECT_EQ(sheet.pluginSheetTitle->text(), "Room Controls");
    EXPECT_EQ(sheet.pluginSheetSubtitle->text(), "Lights and blinds");
    EXPECT_EQ(subviews(&matching).size(), 2);
    EXPECT_EQ(shown.count, 1);

    sheet.pluginCloseButton->click();
    EXPECT_FALSE(sheet.isSheetVisible());
}

}  // namespace
