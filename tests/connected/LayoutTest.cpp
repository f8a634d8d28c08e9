// The connected screen's layout on a room configuration: panels, lists, tags, the scroller,
// the menus and the plug-in bar; the panels' own geometry and the A/V-mode slider.

#include "ConnectedFixture.h"

#include "audio/model/AudioManager.h"
#include "lookup/HUBConnectionData.h"
#include "plugins/PluginUI.h"
#include "plugins/ui/DisclosureButton.h"
#include "session/ServerConfiguration.h"
#include "ui/BottomLeftFrames.h"

#include <QScrollBar>
#include <QSlider>

namespace {

// One row of the parameter table: the display count the hub reports, whether the A/V-mode controls
// are on, and what the built screen should show for that pair.
struct LayoutCase {
    // May lie outside 0 to 8: the row with -1 expects 0 displays laid out and the row with 9
    // expects 8, and both expect the warning.
    qint64 hubCount;
    bool advancedAudio;
    int shown;        // displays laid out
    // Expected height of the display list: one row of panels per pair, rounded up, each 273 high
    // (300 with the A/V-mode controls), but never below 328. For example, 3 displays give 2 rows,
    // so 546, or 600 with the controls. 1 or 2 displays give one 273 row, which is raised to 328.
    int listHeight;
    // Pairs are shown / 2 and singles are shown % 2; 3 displays give 1 pair and 1 single, 8 give 4
    // pairs and none.
    int duals;
    int singles;
    // Whether a warning about the hub's count is expected in the log.
    bool warned;
};

class LayoutTest : public ConnectedTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, PanelsListsAndTagsFollowTheClampedCount)
{
    // advancedAudio is set before configure because configure builds the panels, and the panel
    // height depends on it.
    const LayoutCase c = GetParam();
    advancedAudio = c.advancedAudio;
    configure(c.hubCount);

    QWidget* list = cvc().displayList;
    ASSERT_TRUE(list);
    // The width stays 350 in every row; only the height follows the row count.
    EXPECT_EQ(list->size(), QSize(350, c.listHeight));
    EXPECT_EQ(list->findChildren<DualDisplayView*>(Qt::FindDirectChildrenOnly).size(), c.duals);
    EXPECT_EQ(list->findChildren<SingleDisplayView*>(Qt::FindDirectChildrenOnly).size(), c.singles);
    const auto b = buttons();
    // Each per-display list holds exactly one entry per displayed panel, so an index is valid
    // across all of them.
    for (const qsizetype size : {cvc().myDisplayImageViews.size(), cvc().myStatusTextFields.size(),
                                 cvc().myViewPresentationProgressIndicators.size(), b->shareButtons.size(),
                                 b->viewPresentationButtons.size(), b->muteButtons.size(), b->advancedAudioControls.size()}) {
        EXPECT_EQ(size, c.shown);
    }
    // Every button carries its display index in the "tag" property; this is how a click is tied to
    // a display.
    for (int i = 0; i < c.shown; ++i) {
        EXPECT_EQ(cvc().myDisplayImageViews[i]->property("tag").toInt(), i);
        for (const auto* button : {b->viewPresentationButtons[i].data(), b->shareButtons[i].data(),
                                   b->shareMoreButtons[i].data(), b->presentAppButtons[i].data(),
                                   b->presentAppMoreButtons[i].data(), b->takeOverButtons[i].data(),
                                   b->muteButtons[i].data()}) {
            EXPECT_EQ(button->property("tag").toInt(), i);
        }
    }
    // Pairs from the top: display 0 left, display 1 right; an odd last display alone below.
    if (c.shown >= 2) {
        // The loop keeps a pair whose y is 0, which is the top row of the list.
        DualDisplayView* top = nullptr;
        for (auto* dual : list->findChildren<DualDisplayView*>(Qt::FindDirectChildrenOnly)) {
            top = dual->y() == 0 ? dual : top;
        }
        ASSERT_TRUE(top);
        EXPECT_EQ(top->leftDisplayView->myShareButton->property("tag").toInt(), 0);
        EXPECT_EQ(top->rightDisplayView->myShareButton->property("tag").toInt(), 1);
    }
    if (c.shown == 1) {
        // A single panel is measured up from the list's lower edge. 55 + 273 and 28 + 300 both
        // equal 328, so the panel's upper edge meets the top of the 328-high list.
        const int h = c.advancedAudio ? 300 : 273;
        const QRectF frame = frameFromBottomLeft(cvc().mySingleDisplayView, c.listHeight);
        EXPECT_EQ(frame.y(), c.advancedAudio ? 28 : 55);
        EXPECT_EQ(frame.height(), h);
    }
    // Menus exist for displays 1 to 8; only those up to the displayed count may be visible, so a
    // count clamped to 8 shows all eight.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(app->displayMenu(n).menu->isVisible(), n <= c.shown) << n;
    }
    EXPECT_TRUE(app->displaysMenuItem->isVisible());
    // Only the out-of-range counts (-1 and 9) should log this warning.
    EXPECT_EQ(lines->contains(QStringLiteral("[Warn] ConnectedViewController: The hub reports")), c.warned);
    // A list taller than the scroll area keeps its scroller and opens at the top.
    EXPECT_EQ(cvc().displayScrollView->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.listHeight > 328);
    EXPECT_EQ(cvc().displayScrollView->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(cvc().isVisibleTo(window().primaryViewController.data()));
}

// The rows cover the empty room, a single panel in both heights, one pair, a pair plus a single in
// both heights, the maximum of 8, and the two clamped counts.
INSTANTIATE_TEST_SUITE_P(Counts, LayoutTest,
                         ::testing::Values(LayoutCase{0, false, 0, 328, 0, 0, false},
                                           LayoutCase{1, false, 1, 328, 0, 1, false},
                                           LayoutCase{1, true, 1, 328, 0, 1, false},
                                           LayoutCase{2, false, 2, 328, 1, 0, false},
                                           LayoutCase{3, false, 3, 546, 1, 1, false},
                                           LayoutCase{3, true, 3, 600, 1, 1, false},
                                           LayoutCase{8, false, 8, 1092, 4, 0, false},
                                           LayoutCase{-1, false, 0, 328, 0, 0, true},
                                           LayoutCase{9, false, 8, 1092, 4, 0, true}));

// Reconfiguring from 3 displays to 2 must replace the button manager and rebuild its lists, not
// add to the old ones.
TEST_F(ConnectedTest, ASecondConfigurationRebuildsWithAFreshButtonManager)
{
    configure(3);
    const auto first = buttons();
    configure(2);
    EXPECT_EQ(cvc().myDisplayImageViews.size(), 2);
    EXPECT_EQ(buttons()->shareButtons.size(), 2);
    // Comparing raw pointers shows that a new instance was created and not reused.
    EXPECT_NE(buttons().get(), first.get());
    // The buttons hear the hub through the connected screen, never as a delegate of the connection.
    static_assert(!std::is_base_of_v<ClientDataStreamDelegate, ButtonManager>);
    // AudioManager keeps only the current manager as a delegate; the replaced one must be removed,
    // or the old buttons would still get audio events.
    EXPECT_FALSE(AudioManager::checkForDelegate(first.get()));
    EXPECT_TRUE(AudioManager::checkForDelegate(buttons().get()));
    // This search is recursive, so finding one pair also proves that none of the earlier layout's
    // pairs is left under the list.
    EXPECT_EQ(cvc().displayList->findChildren<DualDisplayView*>().size(), 1);
}

// A presentation started on display 3 of 4 survives a rebuild down to 2 displays without a
// stopSharing call.
TEST_F(ConnectedTest, APresentationKeepsItsDisplayAcrossARebuild)
{
    configure(4);
    presenting(false, 3, 8);
    configure(2);
    EXPECT_EQ(buttons()->originalDisplayNum, 3);  // outside the new lists: the focus step skips it
    EXPECT_EQ(calls.filter(QStringLiteral("stopSharing")).size(), 0);
}

TEST_F(ConnectedTest, OneLocalDisplayWidensThePresentButtonOfSinglePanelsOnly)
{
    // With one local display, every panel hides its More button and uses the wide share image.
    localDisplays = 1;
    configure(3);
    const auto b = buttons();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(b->shareMoreButtons[i]->isHidden()) << i;
        EXPECT_EQ(share(i)->imageName(), QStringLiteral("ShareExtraWidthButton")) << i;
    }
    // Display 2 is the odd third panel that sits alone below the pair.
    EXPECT_EQ(share(2)->width(), 160);
}

// The hub's name is not cut to a presenter name's 17 characters: it shows whole where it fits.
TEST_F(ConnectedTest, TheHubsNameShowsWholeOrElidedAtItsLabelsWidth)
{
    // Each case is a hub name and whether it fits the label whole. The third case holds markup
    // characters and the fourth holds accented letters.
    const struct {
        QString name;
        bool fits;
    } cases[] = {
        {QStringLiteral("Boardroom 4 West, 2nd floor"), true},
        {QStringLiteral("Conference centre, building C, north wing, third floor, room 3.114"), false},
        {QStringLiteral("<b>Lab</b> & <i>studio</i> with a name much longer than the header holds"), false},
        {QStringLiteral("Salle de r\u00e9union \u00e9tage 2"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The shared hub data is changed before configure, because configure reads the name when
        // it builds the header.
        HUBConnectionData::updateSharedHUBConnectionData(
            [&](HUBConnectionData& hub) { hub.setServerClientHostName(c.name); });
        configure(1);
        expectNameShown(cvc().connectedToDataText, c.name, c.fits);
    }
    // The shared hub data is cleared so the last name does not carry into other tests.
    HUBConnectionData::setSharedHUBConnectionData(nullptr);
}

// Present Display's titles break between words onto a second line where one line is too narrow,
// rather than being elided; the blank lines some titles carry only place them.
TEST_F(ConnectedTest, PresentDisplayWrapsOntoASecondLine)
{
    // The share button's width depends on the local display count: 100 with two local displays and
    // 160 with one, both in a pair and in a single panel.
    const struct {
        const char* where;
        int displays;
        int local;
        int width;
    } panels[] = {{"half of a pair", 2, 2, 100},
                  {"single with its More", 1, 2, 100},
                  {"single, widened", 1, 1, 160},
                  {"half of a pair, widened", 2, 1, 160}};
    const QStringList titles{QStringLiteral("Present Display"), QStringLiteral("\nStop Presenting\n"),
                             QStringLiteral("Mirror Display"), QStringLiteral("Stop Mirroring")};
    for (const auto& p : panels) {
        localDisplays = p.local;
        configure(p.displays);
        PanelButton* button = share(0);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->width(), p.width) << p.where;
        const QFontMetrics metrics(button->font());
        // The text gets the button width less 8. For example, a 100-wide button leaves 92 pixels
        // per line.
        const int room = p.width - 8;
        for (const QString& title : titles) {
            SCOPED_TRACE(std::string(p.where) + ": " + title.toStdString());
            button->setText(title);
            // simplified() removes the blank lines around "\nStop Presenting\n", so the lines are
            // compared with the bare words.
            const QString words = title.simplified();
            const QStringList lines = button->titleLines();
            // Joining the lines with spaces must give back every word. This proves the breaks fall
            // only between words and nothing is elided.
            EXPECT_EQ(lines.join(QLatin1Char(' ')), words);
            // There is one line exactly when the whole title fits in the room; otherwise there are
            // two.
            EXPECT_EQ(lines.size(), metrics.horizontalAdvance(words) <= room ? 1 : 2);
            for (const QString& line : lines) {
                EXPECT_LE(metrics.horizontalAdvance(line), room) << line.toStdString();
            }
            // Drawn whole: no tool tip stands in for it.
            button->grab();
            EXPECT_TRUE(button->toolTip().isEmpty());
        }
        // At 100 wide, "Present Display" does not fit on one line, so it splits at its only space.
        if (p.width == 100) {
            button->setText(titles[0]);
            EXPECT_EQ(button->titleLines(), (QStringList{QStringLiteral("Present"), QStringLiteral("Display")}));
        }
    }
}

TEST_F(ConnectedTest, ThePluginBarShowsOnAnyOfItsThreeReasons)
{
    // Room and server configuration live on the connection singleton; configure reads them each
    // time it builds.
    const auto connection = ClientDataStream::getInstance();
    configure(1);
    EXPECT_TRUE(cvc().disclosureButton->isHidden());

    auto plugin = std::make_shared<PluginUI>();
    plugin->pluginInfo.pluginId = QStringLiteral("p");
    PluginManager::getInstance()->privatePluginUIUpdatedEvent(plugin);
    configure(1);
    EXPECT_FALSE(cvc().disclosureButton->isHidden());
    // The plug-in list is destroyed so the next reason is tested on its own.
    PluginManager::destroy();

    auto server = std::make_shared<ServerConfiguration>();
    server->allowFileTransfer = true;
    connection->setServerConfig(server);
    configure(1);
    EXPECT_FALSE(cvc().disclosureButton->isHidden());
    // A default ServerConfiguration removes the profile reason; with no plug-ins and no room
    // support, the bar must hide again.
    connection->setServerConfig(std::make_shared<ServerConfiguration>());
    configure(1);
    EXPECT_TRUE(cvc().disclosureButton->isHidden());

    RoomConfiguration room;
    room.displayCount = 1;
    room.supportsFileTransfer = true;
    connection->setRoomConfig(room);
    configure(1);
    EXPECT_FALSE(cvc().disclosureButton->isHidden());
    EXPECT_FALSE(cvc().pluginScrollView->isHidden());
}

// Spans measured upward from the panel's lower edge, in a 350-wide panel.
TEST_F(ConnectedTest, SinglePanelSpansRiseWithTheAdvancedAudioControls)
{
    // h is the panel height and s is how far the image and the View button rise when the A/V-mode
    // controls take the strip at 121 to 161.
    for (const bool advanced : {false, true}) {
        const int h = advanced ? 300 : 273;
        const qreal s = advanced ? 40 : 0;
        SingleDisplayView p(QSize(350, h), advanced);
        EXPECT_EQ(p.shiftAmount, s);
        const auto span = [&](const QWidget* w) {
            const QRectF f = frameFromBottomLeft(w, h);
            return std::make_pair(f.y(), f.y() + f.height());
        };
        // The two button rows stay at fixed spans (26 to 66 and 76 to 116) in both modes.
        EXPECT_EQ(span(p.lowerRow()), std::make_pair(26.0, 66.0));
        EXPECT_EQ(span(p.upperRow()), std::make_pair(76.0, 116.0));
        EXPECT_EQ(span(p.myAdvancedAudioControls), std::make_pair(121.0, 161.0));
        // The image runs from 126 to 233, or from 166 to 273 with the controls, so it clears the
        // 161 top of the controls.
        EXPECT_EQ(span(p.myDisplayImageView), std::make_pair(126 + s, 233 + s));
        EXPECT_EQ(span(p.myViewPresentationButton), std::make_pair(138 + s, 156 + s));
        EXPECT_NEAR(span(p.myStatusText).first, 162.5 + s, 0.5);
        // Take Over starts at the panel's lower edge.
        EXPECT_EQ(span(p.myTakeOverButton).first, 0);
        EXPECT_EQ(p.myDisplayImageView->x(), 95);
        // This is in top-left coordinates and is not shifted by s. y = h - 158, so 115 for 273 and
        // 142 for 300.
        EXPECT_EQ(p.myViewPresentationProgressIndicator->geometry(), QRect(138, h - 158, 16, 16));
        // In the A/V-mode controls: the labels centred 12 below the middle, the slider 8 above it.
        const int middle = p.myAdvancedAudioControls->height() / 2;
        for (const char* name : {"advancedAudioMacLabel", "advancedAudioPresentationLabel", "advancedAudioSlider"}) {
            const QWidget* w = p.myAdvancedAudioControls->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_EQ(QRectF(w->geometry()).center().y(), middle + (w->inherits("QSlider") ? -8 : 12)) << name;
        }
        // Initially hidden: View, the application-more button and Take Over.
        EXPECT_TRUE(p.myViewPresentationButton->isHidden());
        EXPECT_TRUE(p.myPresentAppMoreButton->isHidden());
        EXPECT_TRUE(p.myTakeOverButton->isHidden());
        EXPECT_FALSE(p.myShareButton->isHidden());
    }
    // The two halves are each 160 wide with a 30 gap, so the right half starts at 190.
    DualDisplayView dual(QSize(350, 273), false);
    EXPECT_EQ(dual.leftDisplayView->geometry(), QRect(0, 0, 160, 273));
    EXPECT_EQ(dual.rightDisplayView->geometry(), QRect(190, 0, 160, 273));
    // In a half panel the image starts at x 0, not at the 95 used by a single panel.
    EXPECT_EQ(dual.leftDisplayView->myDisplayImageView->x(), 0);
}

// Building the panel sets the slider to 1 without a routing call. Each later change makes one
// call: 0 gives setAudioState 3 and 1 gives setAudioState 2.
TEST_F(ConnectedTest, TheSliderSetsTheAudioRoutingOnlyWhenMoved)
{
    SingleDisplayView p(QSize(350, 300), true);
    auto* slider = p.findChild<QSlider*>(QStringLiteral("advancedAudioSlider"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_TRUE(calls.isEmpty());
    slider->setValue(0);
    slider->setValue(1);
    EXPECT_EQ(calls, QStringList({QStringLiteral("setAudioState 3"), QStringLiteral("setAudioState 2")}));
}

}  // namespace
