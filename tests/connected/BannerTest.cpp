// Banners, the header's effect behind them, and the session's lock status.

#include "ConnectedFixture.h"

#include "connected/ui/BannerEffect.h"
#include "files/ui/FileTransferViewController.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "support/TestEnvironment.h"
#include "ui/VoiceOver.h"

#include <QAbstractAnimation>
#include <QDialog>
#include <QLabel>

namespace {

class BannerTest : public ConnectedTest {
protected:
    // Shows the window so isVisible checks can pass, and routes announcements to it so every
    // spoken text lands in the live-region label that announced() reads; configure(1) gives the
    // screen a single display.
    void SetUp() override
    {
        ConnectedTest::SetUp();
        window().getWindowInstance()->show();
        VoiceOver::setAnnouncementWindow(window().getWindowInstance());
        configure(1);
    }

    void TearDown() override
    {
        // Unhooked before the shell tears down, so the announcer no longer points at the window
        // the shell destroys.
        VoiceOver::setAnnouncementWindow(nullptr);
        ConnectedTest::TearDown();
    }

    // The last spoken text, or an empty string while no live-region label exists.
    QString announced()
    {
        auto* label = window().getWindowInstance()->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"));
        return label ? label->text() : QString();
    }
    void clearAnnouncement()
    {
        if (auto* label = window().getWindowInstance()->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"))) {
            label->clear();
        }
    }
    // Hides and empties the banner and clears the spoken text, so each row or step starts with
    // nothing shown or said.
    void resetBanner()
    {
        cvc().bannerView->hide();
        cvc().bannerText->clear();
        clearAnnouncement();
    }
};

TEST_F(BannerTest, LongTextsBreakAtTheFirstBlankOfTheirSecondHalf)
{
    const QString thirtySeven = QStringLiteral("abcdefghij abcdefghij abcdefghij abcd");
    const QString thirtyEight = QStringLiteral("abcdefghijklmnopqrstuv wxyz abcdefghij");  // blank at 22
    const QString emoji = QString(19, QChar(u'x')) + QStringLiteral(" ") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(18);
    // The rows pin the rule: 37 characters stay on one line, 38 are broken. For thirtyEight the
    // half is 19; the first blank at or after index 19 is at 22 and becomes a newline. One line
    // gives a 48 px banner; two lines, or a text that already contains a newline, give 54.
    const struct {
        QString text;
        QString shown;
        int height;
    } rows[] = {
        {QStringLiteral("Your session is now locked"), QStringLiteral("Your session is now locked"), 48},
        {thirtySeven, thirtySeven, 48},
        {thirtyEight, QStringLiteral("abcdefghijklmnopqrstuv\nwxyz abcdefghij"), 54},
        // A blank only in the first half: one line however long.
        {QStringLiteral("ab cdefghijklmnopqrstuvwxyzabcdefghijklm"), QStringLiteral("ab cdefghijklmnopqrstuvwxyzabcdefghijklm"), 48},
        {QStringLiteral("Line one\nline two"), QStringLiteral("Line one\nline two"), 54},
        // Emoji take two code units each: the half and the index are counted in characters.
        {emoji, QString(19, QChar(u'x')) + QStringLiteral("\n") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(18), 54},
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(18) + QStringLiteral(" ") + QString(19, QChar(u'x')),
         QString::fromUtf8("\xF0\x9F\x98\x80").repeated(18) + QStringLiteral(" ") + QString(19, QChar(u'x')), 48},
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(19) + QStringLiteral(" ") + QString(19, QChar(u'x')),
         QString::fromUtf8("\xF0\x9F\x98\x80").repeated(19) + QStringLiteral("\n") + QString(19, QChar(u'x')), 54},
    };
    // Emoji rows: 19 emoji, a blank and 19 x make 39 characters, so the half is 19, the blank sits
    // at 19, and the text breaks. With 18 emoji the blank sits at 18, in the first half, so the
    // text stays whole. Counted in code units, the first emoji row would have 56 units and no
    // blank after unit 28, so it would not break.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        resetBanner();
        cvc().animateBanner(row.text);
        EXPECT_EQ(cvc().bannerText->text(), row.shown);
        EXPECT_EQ(cvc().bannerView->height(), row.height);
        // Plain text keeps the banner from reading any of these texts as rich text.
        EXPECT_EQ(cvc().bannerText->textFormat(), Qt::PlainText);
        // The original text is spoken, without the inserted line break.
        EXPECT_EQ(announced(), row.text);
        EXPECT_TRUE(cvc().bannerView->isVisible());
    }
}

TEST_F(BannerTest, HeaderSaturatesAndBlursThenReturns)
{
    // The banner's own timer starts the way back (sooner than its 1.5 s here).
    cvc().setBlurReturnInterval(std::chrono::milliseconds(50));
    cvc().animateBanner(QStringLiteral("Hello"));
    // animateBanner turns the header effect on at saturation 2.5 and starts a fade of 2500 ms in
    // total. The waits then require saturation back at 1, the effect disabled with zero blur, and
    // the banner hidden.
    BannerEffect* effect = cvc().headerEffect();
    EXPECT_TRUE(effect->isEnabled());
    EXPECT_EQ(effect->saturation(), 2.5);
    ASSERT_TRUE(cvc().bannerFade());
    EXPECT_EQ(cvc().bannerFade()->totalDuration(), 2500);
    EXPECT_TRUE(testsupport::waitUntil([&] { return effect->saturation() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !effect->isEnabled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(effect->blurRadius(), 0);
    // The banner hides once faded out.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !cvc().bannerView->isVisible(); }, std::chrono::seconds(20)));
}

// Each entry yields one sheet that covers the connected screen. While any of them is showing,
// animateBanner must still speak the text but leave the banner hidden and its text empty.
TEST_F(BannerTest, AnOpenSheetSuppressesTheBannerButNotTheAnnouncement)
{
    const std::function<QWidget*()> sheets[] = {
        [this] { return window().primaryViewController->connectedUsersSheet.data(); },
        [this] { return window().fileTransferViewController->fileTransferSheet(); },
        [this] { return window().attachedDisplaysViewController->selectDisplaySheet.data(); },
        [this] { return window().pluginSheetViewController->pluginSheet.data(); },
        [this] {
            // When the application sheet slot is empty, a plain dialog on the window is put there
            // so there is a widget to show.
            SelectApplicationsViewController* applications = window().selectApplicationViewController;
            if (!applications->selectApplicationSheet) {
                applications->selectApplicationSheet = new QDialog(window().getWindowInstance());
            }
            return static_cast<QWidget*>(applications->selectApplicationSheet.data());
        },
    };
    int i = 0;
    for (const auto& sheet : sheets) {
        // The trace gives the failing sheet's position in the list.
        SCOPED_TRACE(i++);
        resetBanner();
        QWidget* open = sheet();
        ASSERT_TRUE(open);
        open->show();
        cvc().animateBanner(QStringLiteral("An invite has been sent to your email"));
        EXPECT_EQ(announced(), QStringLiteral("An invite has been sent to your email"));
        EXPECT_FALSE(cvc().bannerView->isVisible());
        EXPECT_TRUE(cvc().bannerText->text().isEmpty());
        // Hidden again so that the next sheet is the only one open.
        open->hide();
    }
}

// Locking swaps the participants button image and both shows and speaks the locked banner;
// unlocking swaps the image back and shows its own text.
TEST_F(BannerTest, LockStatusSwitchesImagesAndShowsItsBanner)
{
    ImageButton* participants = window().primaryViewController->connectedUsersButton;
    cvc().streamLockStatusChangeEvent(true);
    EXPECT_EQ(participants->property("imageName").toString(), QStringLiteral("ConnectedUsersLocked"));
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now locked"));
    EXPECT_EQ(announced(), QStringLiteral("Your session is now locked"));
    cvc().streamLockStatusChangeEvent(false);
    EXPECT_EQ(participants->property("imageName").toString(), QStringLiteral("ConnectedUsers"));
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now unlocked"));

    // With the participants panel open: the images change, nothing is shown or said.
    resetBanner();
    // With the participants panel itself open, the lock change is neither shown nor spoken, unlike
    // the sheets above, which keep the announcement.
    window().primaryViewController->connectedUsersSheet->show();
    cvc().streamLockStatusChangeEvent(true);
    EXPECT_EQ(participants->property("imageName").toString(), QStringLiteral("ConnectedUsersLocked"));
    EXPECT_TRUE(announced().isEmpty());
    EXPECT_FALSE(cvc().bannerView->isVisible());
    window().primaryViewController->connectedUsersSheet->hide();
}

}  // namespace
