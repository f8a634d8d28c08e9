// The button manager's rules over the session: idle, presenting a display, presenting an
// application; rights, revocation, widths, titles, and the mute notification.

#include "ConnectedFixture.h"

#include "audio/model/AudioManager.h"
#include "session/ServerConfiguration.h"
#include "sharing/ui/SharingDesktop.h"

#include <QSlider>
#include <QTest>

#include <thread>

namespace {

// The sharing state of a case: nobody presenting, this client presenting a display, or this client
// presenting an application. Both presenting modes use display 0 as the original.
enum class Mode { idle, display, application };

// The expected state of one panel button: title, enabled, hidden, image name and width in pixels.
struct Expect {
    QString title;
    bool enabled;
    bool hidden;
    QString image;
    int width;
};

// One row of the rule table: the mode, how many local screens the fixture reports, the users
// counted on the display under test, and which of the three hub displays `index` names. It also
// holds both buttons' expectations and the hidden state of the extra controls and menu items.
struct RuleCase {
    const char* name;
    Mode mode;
    int localDisplays;
    int usersOnDisplay;  // on display `index`, the own user included when presenting there
    int index;
    Expect share;
    Expect app;
    bool shareMoreHidden;
    bool takeOverHidden;
    bool shareItemHidden;
    bool appItemHidden;
};

// Stop titles are compared exactly, line breaks included; the application's version also has a
// blank on its first and last lines.
const QString kStopDisplay = QStringLiteral("\nStop Presenting\n");
const QString kStopApp = QStringLiteral(" \nStop Presenting\n ");
// In the table the wide images go with 160 px buttons and the narrow ones with 100 or 118 px; the
// Depressed images mark the display being presented or mirrored.
const QString kWide = QStringLiteral("ShareExtraWidthButton");
const QString kWideActive = QStringLiteral("ShareExtraWidthButtonDepressed");
const QString kNarrow = QStringLiteral("ShareButton");
const QString kNarrowActive = QStringLiteral("ShareButtonDepressed");

// Three hub displays; the client presents from display 0 and mirrors to display 1.
const RuleCase kCases[] = {
    {"A_three_users", Mode::idle, 1, 3, 0, {"Present Display", true, false, kWide, 160},
     {"Present Application", true, false, kWide, 160}, true, true, false, false},
    {"A_four_users", Mode::idle, 1, 4, 0, {"Present Display", false, false, kWide, 160},
     {"Present Application", false, false, kWide, 160}, true, true, true, true},
    {"A_several_local", Mode::idle, 2, 0, 0, {"Present Display", true, false, kNarrow, 100},
     {"Present Application", true, false, kWide, 160}, false, true, false, false},
    {"B1_presented", Mode::display, 1, 2, 0, {kStopDisplay, true, false, kWideActive, 160},
     {"Present Application", false, false, kWide, 160}, true, false, false, true},
    {"B1_several_local", Mode::display, 2, 1, 0, {kStopDisplay, true, false, kNarrowActive, 100},
     {"Present Application", false, false, kWide, 160}, false, true, false, true},
    {"B2_mirrored", Mode::display, 1, 1, 1, {"Stop Mirroring", true, false, kWideActive, 160},
     {"Present Application", false, false, kWide, 160}, true, true, false, true},
    {"B3_other", Mode::display, 1, 3, 2, {"Mirror Display", true, false, kWide, 160},
     {"Present Application", false, false, kWide, 160}, true, true, false, true},
    {"B3_crowded", Mode::display, 1, 4, 2, {"Mirror Display", false, false, kWide, 160},
     {"Present Application", false, false, kWide, 160}, true, true, false, true},
    {"C1_presented", Mode::application, 1, 2, 0, {"Present Display", false, false, kWide, 160},
     {kStopApp, true, false, kNarrowActive, 118}, true, false, true, false},
    {"C2_mirrored", Mode::application, 1, 1, 1, {"Present Display", false, false, kWide, 160},
     {" Stop Mirroring ", true, false, kWideActive, 160}, true, true, true, false},
    {"C3_other", Mode::application, 1, 3, 2, {"Present Display", false, false, kWide, 160},
     {"Mirror Application", true, false, kWide, 160}, true, true, true, false},
    {"C3_crowded", Mode::application, 1, 4, 2, {"Present Display", false, false, kWide, 160},
     {"Mirror Application", false, false, kWide, 160}, true, true, true, false},
};

// Runs ControlsFollowTheSharingState once per entry of kCases, each run on a fresh fixture.
class ButtonRulesTest : public ConnectedTest, public ::testing::WithParamInterface<RuleCase> {};

// An ASSERT inside this void helper returns from the helper only, so the caller's later checks
// still run; `which` labels every failure.
void expectButton(const char* which, PanelButton* button, const Expect& e)
{
    ASSERT_TRUE(button) << which;
    EXPECT_EQ(button->text(), e.title) << which;
    EXPECT_EQ(button->isEnabled(), e.enabled) << which;
    EXPECT_EQ(button->isHidden(), e.hidden) << which;
    EXPECT_EQ(button->imageName(), e.image) << which;
    EXPECT_EQ(button->width(), e.width) << which;
}

TEST_P(ButtonRulesTest, ControlsFollowTheSharingState)
{
    const RuleCase c = GetParam();
    // Read by the fixture's attachedDisplays service, so this sets how many local screens the
    // rules see.
    localDisplays = c.localDisplays;
    configure(3);
    // The mask of the display under test; for example, index 2 gives 0b100.
    const qint64 bit = qint64(1) << c.index;
    // The own user sits on the display under test only when presenting and the index is 0. It then
    // counts toward usersOnDisplay, so B1_presented's 2 users are me plus u1.
    const bool ownOnDisplay = c.mode != Mode::idle && c.index == 0;
    ConnectedUserList users{user(QStringLiteral("me"), QStringLiteral("Me"), ownOnDisplay ? bit : 0)};
    // Other users fill the count. For B3_crowded the index is 2 and the own user is elsewhere, so
    // u0 to u3 make the four.
    for (int k = ownOnDisplay ? 1 : 0; k < c.usersOnDisplay; ++k) {
        users.append(user(QStringLiteral("u%1").arg(k), QStringLiteral("User %1").arg(k), bit));
    }
    if (c.mode != Mode::idle) {
        // Display 0 is the original, and the selection mask 0b011 covers displays 0 and 1,
        // matching the table's mirror on display 1.
        presenting(c.mode == Mode::application, 0, 0b011);
    }
    // The users event is what runs the rules, so every button is read after it.
    usersUpdate(users);

    const auto b = buttons();
    expectButton("share", share(c.index), c.share);
    expectButton("app", appButton(c.index), c.app);
    EXPECT_EQ(b->shareMoreButtons[c.index]->isHidden(), c.shareMoreHidden);
    EXPECT_EQ(b->takeOverButtons[c.index]->isHidden(), c.takeOverHidden);
    // The take-over menu item follows the button: it is visible exactly when the button is not
    // hidden.
    EXPECT_EQ(b->takeOverMenuButtons[c.index]->isVisible(), !c.takeOverHidden);
    EXPECT_EQ(!b->shareMenuButtons[c.index]->isVisible(), c.shareItemHidden);
    EXPECT_EQ(!b->presentAppMenuButtons[c.index]->isVisible(), c.appItemHidden);
    // The application chooser belongs to the presented application's display only.
    EXPECT_EQ(b->presentAppMoreButtons[c.index]->isHidden(), !(c.mode == Mode::application && c.index == 0));
    EXPECT_EQ(share(c.index)->titleColor(), QColor::fromRgbF(1, 1, 1, 1));
    // No case in the table revokes the presentation, so stopSharing must never be called.
    EXPECT_TRUE(calls.filter(QStringLiteral("stopSharing")).isEmpty());
    // The rules hold no state: a second run changes nothing.
    b->update();
    expectButton("share again", share(c.index), c.share);
}

// Each instance is named after its case, so case names must stay valid test names made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ButtonRulesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wide present button moved 5 px from the start of its row shrinks from 160 to 128 px once the
// rules run again.
TEST_F(ConnectedTest, WidePresentButtonIsNarrowerAwayFromTheRowStart)
{
    configure(1);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    share(0)->move(5, 0);
    buttons()->update();
    EXPECT_EQ(share(0)->width(), 128);
}

// One user on display 0 with an empty rights list while this client presents display 0. Hubs at
// major version 3 or later stop that presentation and hide the present controls on all three
// displays; on major version 2 nothing changes.
TEST_F(ConnectedTest, ARoleWithoutPresentHidesThePresentButtonsOnNewHubsOnly)
{
    for (const qint64 major : {2, 3}) {
        // The hub version is set before each configure, since hub() replaces the whole auth
        // response.
        hub(major, 1);
        configure(3);
        presenting(false, 0, 0b001);
        // Cleared after presenting so that only the calls caused by this users update are
        // compared.
        calls.clear();
        usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1, QString())});
        const bool revoked = major >= 3;
        // Revoked once, while display 0 was handled; the later displays follow the idle rules.
        EXPECT_EQ(calls.filter(QStringLiteral("stopSharing")),
                  revoked ? QStringList{QStringLiteral("stopSharing 0 1")} : QStringList{});
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(share(i)->isHidden(), revoked) << major << " " << i;
            EXPECT_EQ(appButton(i)->isHidden(), revoked) << major << " " << i;
            EXPECT_EQ(buttons()->shareMenuButtons[i]->isVisible(), !revoked) << major << " " << i;
        }
        if (revoked) {
            EXPECT_EQ(share(1)->text(), QStringLiteral("Present Display"));
        }
        // Clears the sharing flag that this pass set; the next pass sets it again through
        // presenting.
        const auto service = ScreenSharingService::getInstance();
        service->isActivelySharing = false;
    }
}

// An AV-capable setup with the ACE input reported muted. Presenting display 0 shows a checked mute
// button there, hides the mute button on display 1 and disables mirroring there. Turning
// advancedAudio on and rerunning the rules swaps the mute button for the advanced controls.
TEST_F(ConnectedTest, PresentingWithAdvancedAudioShowsTheModeControlsOrTheMuteButton)
{
    ClientDataStream::getInstance();
    platform::UserDefaults::standard().setValue(QStringLiteral("AVMode"), true);
    auto server = std::make_shared<ServerConfiguration>();
    server->audioVideoStreamingSupport = true;
    ClientDataStream::getInstance()->setServerConfig(server);
    hub(3, 1, 2);
    aceMute = true;
    configure(2);
    presenting(false, 0, 0b01);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1)});
    const auto b = buttons();
    EXPECT_FALSE(b->muteButtons[0]->isHidden());
    // Checked because the fixture's aceInputMute returns aceMute, which is true here.
    EXPECT_TRUE(b->muteButtons[0]->isChecked());
    EXPECT_TRUE(b->advancedAudioControls[0]->isHidden());
    EXPECT_TRUE(b->muteButtons[1]->isHidden());
    EXPECT_FALSE(share(1)->isEnabled());  // no mirroring over a media stream

    advancedAudio = true;
    b->update();
    EXPECT_TRUE(b->muteButtons[0]->isHidden());
    EXPECT_FALSE(b->advancedAudioControls[0]->isHidden());
}

// Each of the two displays' advanced controls holds a slider. Requested values of 0.0 and 1.0 must
// set every slider to 0 and 1, without sending anything to the recorded services.
TEST_F(ConnectedTest, AStoppedMediaPresentationSetsTheAudioSliders)
{
    advancedAudio = true;
    configure(2);
    SharingDesktop::install();
    QList<QSlider*> sliders;
    for (const auto& controls : buttons()->advancedAudioControls) {
        sliders << controls->findChild<QSlider*>(QStringLiteral("advancedAudioSlider"));
    }
    ASSERT_EQ(sliders.size(), 2);
    calls.clear();
    for (const double value : {0.0, 1.0}) {
        emit ScreenSharingService::getInstance()->notifier()->audioSliderValueRequested(value);
        for (QSlider* slider : sliders) {
            ASSERT_TRUE(slider);
            EXPECT_EQ(slider->value(), value < 0.5 ? 0 : 1);
        }
    }
    EXPECT_TRUE(calls.isEmpty()) << "showing the routing sends nothing";
}

TEST_F(ConnectedTest, TheAudioLayoutTestReadsTheFirstDisplayImage)
{
    // Panels laid out with room for the advanced audio controls put the first image at 166.
    for (const bool withRoom : {true, false}) {
        // The origin is read from the laid-out panels, so each pass configures again after
        // changing advancedAudio; room for the controls moves the origin from 126 to 166.
        advancedAudio = withRoom;
        configure(2);
        EXPECT_EQ(AudioManager::firstDisplayImageViewOrigin(), std::optional<double>(withRoom ? 166.0 : 126.0));
    }
}

TEST_F(ConnectedTest, AMuteChangeFromAnotherThreadReachesTheMuteButtons)
{
    configure(3);
    const auto b = buttons();
    // The mute change arrives from a thread other than the GUI thread. QTRY spins the event loop
    // for up to 2000 ms until the last of the three buttons is checked, and then all of them must
    // be checked.
    std::thread notifier([b] { b->systemMuteToggled(true); });
    notifier.join();
    QTRY_VERIFY_WITH_TIMEOUT(b->muteButtons[2]->isChecked(), 2000);
    for (const auto& mute : b->muteButtons) {
        EXPECT_TRUE(mute->isChecked());
    }
    // The way back is called on the main thread and is awaited the same way.
    b->systemMuteToggled(false);
    QTRY_VERIFY_WITH_TIMEOUT(!b->muteButtons[0]->isChecked(), 2000);
}

// Without configure no panels exist, so update leaves the button lists empty and calls nothing.
TEST_F(ConnectedTest, AnUpdateBeforeTheLayoutTouchesNothing)
{
    const auto b = buttons();
    b->update();
    EXPECT_TRUE(b->shareButtons.isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
