// The display chooser sheet: tiles per local display, the chosen one, the built-in display's name.

#include "ConnectedFixture.h"

#include "sharing/ui/AttachedDisplaysViewController.h"
#include "platform/NamedImages.h"
#include "support/XDesktop.h"
#include "ui/BackingScale.h"
#include "ui/BottomLeftFrames.h"

#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Each test gets its own scratch directory for the product-name file and its own list of local
// displays. The base fixture's window is shown and configured, and the own user "me" is announced
// with a mask of 0.
class DisplayChooserTest : public ConnectedTest {
protected:
    // The base SetUp runs first so that `window()` and `cvc()` exist for the steps below. The
    // product-name path points into `scratch`, so its validity is asserted first.
    void SetUp() override
    {
        ConnectedTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        ConnectedViewController::setProductNamePath(scratch.filePath(QStringLiteral("product_name")));
        // The lambda reads `displays` each time it is called, so a test can change the list with
        // `localDisplaysAre` or by assignment before any `open` without registering again.
        ConnectedServices::current().attachedDisplays = [this] { return displays; };
        window().getWindowInstance()->show();
        configure(4);
        usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    }

    // `ScreenSharingService` is a singleton that outlives the fixture. Both of its selections go
    // back to -1, which the tests read as "nothing chosen", so no pick leaks into the next test.
    void TearDown() override
    {
        // Puts the product-name path back on the system file, because the scratch file is deleted
        // with the fixture.
        ConnectedViewController::setProductNamePath(QStringLiteral("/sys/class/dmi/id/product_name"));
        // The sheet exists only after some test has opened it, so it is hidden only when present.
        if (chooser()->selectDisplaySheet) {
            chooser()->selectDisplaySheet->hide();
        }
        ScreenSharingService::getInstance()->displayPreSelectedForSharing = -1;
        ScreenSharingService::getInstance()->displaySelectedForSharing = -1;
        ConnectedTest::TearDown();
    }

    // Only the id, name and connector vary between test displays; the other constructor arguments
    // are the same for every display.
    static AttachedDisplay display(quint32 id, const QString& name, const QString& connector)
    {
        AttachedDisplay d(id, name, 0x4c2d, 1, 2, QString());
        d.connectorName = connector;
        return d;
    }
    // Replaces the whole list. For example, n = 2 gives ids 200 and 201, named "Monitor 0" and
    // "Monitor 1", on HDMI-0 and HDMI-1; n = 0 leaves it empty.
    void localDisplaysAre(int n)
    {
        displays.clear();
        for (int i = 0; i < n; ++i) {
            displays.append(display(quint32(200 + i), QStringLiteral("Monitor %1").arg(i), QStringLiteral("HDMI-%1").arg(i)));
        }
    }
    AttachedDisplaysViewController* chooser() { return window().attachedDisplaysViewController; }
    // This inner widget holds the tiles; its height grows with their count and is the height the
    // bottom-left frames are measured against.
    QWidget* content() { return chooser()->selectDisplaySheetScrollView->widget(); }
    // Opens the sheet from the "share more" button of hub display `hubDisplay`. The first test
    // shows this makes that display's Present Display button the sheet's target.
    void open(int hubDisplay) { cvc().updateAndShowSelectDisplaySheet(buttons()->shareMoreButtons.value(hubDisplay)); }

    QTemporaryDir scratch;
    QList<AttachedDisplay> displays;
};

// Tiles are 322x166, stacked 176 apart from the top. Take n = 2 in the 454-high minimum: the top
// tile sits at y = 288, so its top is at 454, and the next sits at 288 - 176 = 112. Three tiles
// overflow, so the content grows to 352 + 166 = 518, with tiles at 352, 176 and 0.
TEST_F(DisplayChooserTest, TilesStackFromTheTop)
{
    const struct {
        int n;
        int height;
        QList<qreal> tiles;
    } rows[] = {{1, 454, {288}}, {2, 454, {288, 112}}, {3, 518, {352, 176, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        localDisplaysAre(row.n);
        open(1);
        ASSERT_EQ(content()->height(), row.height);
        ASSERT_EQ(cvc().myDisplayButtons.size(), row.n);
        ASSERT_EQ(cvc().myDisplayButtonLabels.size(), row.n);
        for (int k = 0; k < row.n; ++k) {
            EXPECT_EQ(frameFromBottomLeft(cvc().myDisplayButtons[k], row.height),
                      QRectF(0, row.tiles[k], 322, 166));
            // Whole pixels: the label's 10.5 points above the tile's edge round to one side.
            EXPECT_NEAR(frameFromBottomLeft(cvc().myDisplayButtonLabels[k], row.height).y(), row.tiles[k] + 10.5, 0.5);
            // The `tag` property carries the display id, which is what a click later stores as the
            // pick.
            EXPECT_EQ(cvc().myDisplayButtons[k]->property("tag").toLongLong(), 200 + k);
            EXPECT_EQ(cvc().myDisplayButtonLabels[k]->text(), QStringLiteral("Monitor %1").arg(k));
        }
        // A reopening leaves none of the earlier tiles behind.
        EXPECT_EQ(content()->findChildren<QAbstractButton*>().size(), row.n);
        EXPECT_TRUE(chooser()->selectDisplaySheet->isVisible());
        // OK stays disabled until a tile is chosen.
        EXPECT_FALSE(chooser()->selectDisplaySheetOKButton->isEnabled());
        // The panel's Present Display button is the one the sheet presents to.
        EXPECT_EQ(chooser()->selectedShareButton, buttons()->shareButtons.value(1));
        EXPECT_EQ(buttons()->originalDisplayNum, 1);
    }
}

TEST_F(DisplayChooserTest, ChoosingATileMarksItAndEnablesOK)
{
    localDisplaysAre(2);
    open(0);
    cvc().myDisplayButtons[0]->click();
    EXPECT_EQ(ScreenSharingService::getInstance()->displayPreSelectedForSharing, 200);
    EXPECT_TRUE(chooser()->selectDisplaySheetOKButton->isEnabled());
    cvc().myDisplayButtons[1]->click();
    EXPECT_EQ(ScreenSharingService::getInstance()->displayPreSelectedForSharing, 201);
    EXPECT_EQ(cvc().myDisplayButtons[0]->property("backgroundColor").value<QColor>(),
              QColor::fromRgbF(0.936f, 0.946f, 0.956f, 1.0f));
    EXPECT_EQ(cvc().myDisplayButtons[1]->property("backgroundColor").value<QColor>(),
              QColor::fromRgbF(0.71f, 0.888f, 0.98f, 1.0f));

    // While presenting local display 200, a new opening starts with it chosen.
    chooser()->selectDisplaySheet->hide();
    presenting(false, 0, 1);
    // Set while presenting, so the next `open` starts with the presented display chosen rather
    // than with no pick.
    ScreenSharingService::getInstance()->displaySelectedForSharing = 200;
    open(0);
    EXPECT_EQ(ScreenSharingService::getInstance()->displayPreSelectedForSharing, 200);
    EXPECT_TRUE(chooser()->selectDisplaySheetOKButton->isEnabled());

    // No local display: no tile and OK stays disabled.
    chooser()->selectDisplaySheet->hide();
    ScreenSharingService::getInstance()->isActivelySharing = false;
    localDisplaysAre(0);
    open(0);
    EXPECT_TRUE(cvc().myDisplayButtons.isEmpty());
    // With no tiles the content keeps its 454-high minimum.
    EXPECT_EQ(content()->height(), 454);
    EXPECT_FALSE(chooser()->selectDisplaySheetOKButton->isEnabled());
}

TEST_F(DisplayChooserTest, PresentDisplayTakesTheMainDisplaysIdAndARefusalChangesNothing)
{
    localDisplaysAre(2);
    // Takes the real main-display lookup, so the Present Display button's choice comes from it
    // rather than from the fixture's services.
    ConnectedServices::current().mainDisplayID = ConnectedServices::real().mainDisplayID;
    const auto service = ScreenSharingService::getInstance();
    ASSERT_EQ(share(2)->text(), ButtonManager::presentDisplayTitle());
    // Pressing Present Display directly, without the sheet, selects display 200 and records hub
    // display 2.
    cvc().shareScreen(share(2));
    EXPECT_EQ(service->displaySelectedForSharing, 200) << "the first listed display is the main one";
    EXPECT_EQ(buttons()->originalDisplayNum, 2);

    // Reopened while presenting the main display: its tile is chosen and OK can be pressed.
    presenting(false, 2, 0b100);
    open(2);
    EXPECT_EQ(service->displayPreSelectedForSharing, 200);
    EXPECT_TRUE(chooser()->selectDisplaySheetOKButton->isEnabled());
    chooser()->selectDisplaySheet->hide();

    // Without the right to present, a press changes nothing.
    service->isActivelySharing = false;
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("TakeOver"))});
    service->displaySelectedForSharing = -1;
    calls.clear();
    cvc().shareScreen(share(0));
    // `originalDisplayNum` keeps the 2 from the earlier press, showing the refused press did not
    // touch it.
    EXPECT_EQ(buttons()->originalDisplayNum, 2);
    EXPECT_EQ(service->displaySelectedForSharing, -1);
    EXPECT_TRUE(calls.filter(QStringLiteral("shareScreenAfterDisplaySelection")).isEmpty());
}

// A pick lives only while the sheet is open: however the sheet is turned down, the pick is
// forgotten and Present Display then presents the main display.
TEST_F(DisplayChooserTest, APickTurnedDownIsForgotten)
{
    localDisplaysAre(2);
    ConnectedServices::current().mainDisplayID = ConnectedServices::real().mainDisplayID;
    const auto service = ScreenSharingService::getInstance();
    // Each dismissal is paired with a label for `SCOPED_TRACE`, so a failure names the way that
    // broke.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Cancel", [&] { QTest::mouseClick(chooser()->selectDisplaySheetCancelButton, Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(chooser()->selectDisplaySheet, Qt::Key_Escape); }},
        {"the window's close", [&] { chooser()->selectDisplaySheet->close(); }},
    };
    for (const auto& [way, turnDown] : ways) {
        SCOPED_TRACE(way);
        open(0);
        cvc().myDisplayButtons[1]->click();
        ASSERT_EQ(service->displayPreSelectedForSharing, 201);
        turnDown();
        ASSERT_FALSE(chooser()->selectDisplaySheet->isVisible());
        EXPECT_EQ(service->displayPreSelectedForSharing, -1);

        calls.clear();
        // After the pick is forgotten, Present Display goes through
        // `shareScreenAfterDisplaySelection` exactly once and presents 200, not the 201 that was
        // picked.
        cvc().shareScreen(share(0));
        EXPECT_EQ(calls.filter(QStringLiteral("shareScreenAfterDisplaySelection")).size(), 1);
        EXPECT_EQ(service->displaySelectedForSharing, 200);
        EXPECT_EQ(service->displayPreSelectedForSharing, -1);
        // Reset so the next way starts with nothing selected.
        service->displaySelectedForSharing = -1;
    }
}

TEST_F(DisplayChooserTest, OkShowsItsGreyThenItsBlueImage)
{
    localDisplaysAre(2);
    open(0);
    QPushButton* ok = chooser()->selectDisplaySheetOKButton;
    // The button is grabbed as drawn, so the check waits until it is shown.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ok->isVisible(); }));
    // A pixel of the button's ground near its left edge, as drawn and as the image has it.
    const auto shown = [&] { return ok->grab().toImage().pixelColor(4, ok->height() / 2); };
    // The named image is rendered at the button's size and scale 1.0, so its pixel at (4,
    // mid-height) can be compared directly with the grabbed button.
    const auto imagePixel = [&](const char* name) {
        return platform::NamedImages::image(QLatin1String(name), ok->size(), 1.0).pixelColor(4, ok->height() / 2);
    };
    EXPECT_EQ(shown(), imagePixel("ModalGrayButton"));
    cvc().myDisplayButtons[0]->click();
    EXPECT_EQ(shown(), imagePixel("CloseButton"));
    // Without this, identical images would make both checks above pass whatever the button showed.
    EXPECT_NE(imagePixel("CloseButton"), imagePixel("ModalGrayButton"));
}

TEST_F(DisplayChooserTest, BuiltInPanelTakesTheModelName)
{
    QFile file(scratch.filePath(QStringLiteral("product_name")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Nimbra Book 14\n");
    file.close();
    displays = {display(1, QStringLiteral("Built-in"), QStringLiteral("eDP-1")),
                display(2, QStringLiteral("Lumacor LC27 with a long name"), QStringLiteral("DP-2"))};
    open(0);
    EXPECT_EQ(cvc().getMacMarketingName(), QStringLiteral("Nimbra Book 14"));
    EXPECT_EQ(cvc().myDisplayButtonLabels[0]->text(), QStringLiteral("Nimbra Book 14"));
    EXPECT_EQ(cvc().myDisplayButtonLabels[1]->text(), QStringLiteral("Lumacor LC27 with a long name"));
    // The accessible name carries the display's own name.
    EXPECT_EQ(cvc().myDisplayButtons[1]->accessibleName(), QStringLiteral("Lumacor LC27 with a long name"));
    for (const bool builtIn : {true, false}) {
        const QImage icon = ConnectedViewController::displayIcon(builtIn);
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(136, 136));
    }
    // Without the firmware's name the display keeps its own.
    QFile::remove(scratch.filePath(QStringLiteral("product_name")));
    // Hidden and reopened so that the tiles and labels are rebuilt and read the product name
    // again.
    chooser()->selectDisplaySheet->hide();
    open(0);
    EXPECT_EQ(cvc().myDisplayButtonLabels[0]->text(), QStringLiteral("Built-in"));
}

// A display's name is not cut to a presenter name's 17 characters: it shows whole where it fits.
TEST_F(DisplayChooserTest, DisplayNamesShowWholeOrElidedAtTheirLabelsWidth)
{
    // Each name is paired with whether it should fit whole in its label; only the first is short
    // enough.
    const QList<std::pair<QString, bool>> names{
        {QStringLiteral("LUMACOR LC2720 (DisplayPort 2)"), true},
        {QStringLiteral("Veltrix Panorama V9 49-inch curved gaming monitor, second input"), false},
        {QStringLiteral("<img src=x> projector & screen in the lecture hall of the east building"), false},
    };
    displays.clear();
    for (qsizetype k = 0; k < names.size(); ++k) {
        displays.append(display(quint32(300 + k), names[k].first, QStringLiteral("DP-%1").arg(k)));
    }
    open(0);
    ASSERT_EQ(cvc().myDisplayButtonLabels.size(), names.size());
    for (qsizetype k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k].first.toStdString());
        expectNameShown(cvc().myDisplayButtonLabels[k], names[k].first, names[k].second);
        // The accessible name is always the full name, even where the label elides it.
        EXPECT_EQ(cvc().myDisplayButtons[k]->accessibleName(), names[k].first);
    }
    // The chosen tile's label, restyled, still shows its name as before.
    cvc().myDisplayButtons[1]->click();
    // Clicking restyles the tile, and the name must stay elided the same way.
    expectNameShown(cvc().myDisplayButtonLabels[1], names[1].first, false);
}

// On a screen of twice the resolution the display's picture (the project's own, with no icon
// theme) fills its tile as on any other.
TEST_F(DisplayChooserTest, TheDisplaysPictureFillsItsTileAtEveryRatio)
{
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-theme-here"));
    const QImage single = ConnectedViewController::displayIcon(false);
    BackingScale::setMaxBackingScaleFactorForTests(2.0);
    const QImage twice = ConnectedViewController::displayIcon(false);
    // The scale factor and theme are restored before any ASSERT, because a failing ASSERT returns
    // early and would leave the factor at 2 for later tests.
    BackingScale::setMaxBackingScaleFactorForTests(1.0);
    QIcon::setThemeName(theme);
    ASSERT_EQ(single.size(), QSize(136, 136));
    // At factor 2 the image has twice the pixels (272x272) but the same 136x136 device-independent
    // size, so it fills the same tile.
    ASSERT_EQ(twice.size(), QSize(272, 272));
    EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(136, 136));
    // Shrinking the 272 image back to 136 and requiring a mean difference under 8.0 checks that it
    // is the same picture, not merely the right size.
    const QImage shrunk = twice.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(testsupport::meanDifference(single, shrunk), 8.0);
}

TEST_F(DisplayChooserTest, RefusedWithoutThePresentRight)
{
    localDisplaysAre(2);
    // The own user now carries "TakeOver", so the sheet does not open and no tiles are built.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("TakeOver"))});
    open(0);
    EXPECT_FALSE(chooser()->selectDisplaySheet->isVisible());
    EXPECT_TRUE(cvc().myDisplayButtons.isEmpty());
}

}  // namespace
