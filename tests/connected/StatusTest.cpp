// Status texts, thumbnails and the View rule of each display; rights enforced in the actions.

#include "ConnectedFixture.h"

namespace {

// Returns the text of status field i, or an empty string when the list has no field at i or that
// field is null, so a missing panel makes the comparison fail instead of crashing.
QString statusOf(ConnectedTest* , ConnectedViewController& cvc, int i)
{
    return cvc.myStatusTextFields.value(i) ? cvc.myStatusTextFields[i]->text() : QString();
}

TEST_F(ConnectedTest, IdleDisplaysSayWhetherTheUserMayPresent)
{
    configure(2);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0)});
    // With no presentation mask and the default rights, display 0 reads ready; the two leading
    // newlines are part of the expected text.
    EXPECT_EQ(statusOf(this, cvc(), 0), QStringLiteral("\n\nReady to Present"));
    // Giving the own user only the ReceiveFiles right takes away presenting, which display 1 then
    // reports.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("ReceiveFiles"))});
    EXPECT_EQ(statusOf(this, cvc(), 1), QStringLiteral("\n\nNot allowed to present"));
    // Old hubs grant every right; a missing own user is "Anonymous" with every right.
    hub(2, 0);
    // Against a 2.0 hub, an empty rights string still counts as every right.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QString())});
    EXPECT_EQ(statusOf(this, cvc(), 0), QStringLiteral("\n\nReady to Present"));
    hub(3, 1);
    // The list holds only another user, so the own user is missing and is treated as Anonymous
    // with every right, which also logs the warning checked below.
    usersUpdate({user(QStringLiteral("other"), QStringLiteral("Other"), 0, QString())});
    EXPECT_EQ(statusOf(this, cvc(), 0), QStringLiteral("\n\nReady to Present"));
    EXPECT_TRUE(lines->contains(QStringLiteral("[Warn] ButtonManager: Own user not in the user list")));
}

TEST_F(ConnectedTest, PresentersAreNamedOnePerLineCutAfterSeventeenCharacters)
{
    // Seventeen characters is exactly the limit and is shown uncut; adding "r" to make eighteen
    // cuts the name to seventeen plus "...".
    const QString seventeen = QStringLiteral("Abcdefghijklmnopq");
    // Each emoji is one character but two UTF-16 units, so eighteen of them cut to seventeen shows
    // that the count is in characters.
    const QString emoji = QString::fromUtf8("\U0001F600").repeated(18);
    const QString markup = QStringLiteral("<b>x</b><img src=a>");
    configure(3);
    // Display 0 (bit 0) carries a and b, display 1 (bit 1) carries b and c, and display 2 (bit 2)
    // carries only d.
    usersUpdate({user(QStringLiteral("a"), seventeen, 0b001), user(QStringLiteral("b"), seventeen + QStringLiteral("r"), 0b011),
                 user(QStringLiteral("c"), emoji, 0b010), user(QStringLiteral("d"), QStringLiteral("<b>x</b>"), 0b100)});
    EXPECT_EQ(statusOf(this, cvc(), 0), seventeen + u'\n' + seventeen + QStringLiteral("..."));
    EXPECT_EQ(statusOf(this, cvc(), 1),
              seventeen + QStringLiteral("...\n") + QString::fromUtf8("\U0001F600").repeated(17) + QStringLiteral("..."));
    EXPECT_EQ(statusOf(this, cvc(), 2), QStringLiteral("<b>x</b>"));
    // The field is plain text, so markup in a name is shown literally.
    EXPECT_EQ(cvc().myStatusTextFields[2]->textFormat(), Qt::PlainText);
    // "<b>x</b>" is 8 characters and "<img src=" is 9, so the cut falls after "src=".
    EXPECT_EQ(ConnectedViewController::shortenedName(markup), QStringLiteral("<b>x</b><img src=..."));
    // Combining sequences count as one character and are never split.
    const QString accented = QStringLiteral("e\u0301").repeated(18);
    EXPECT_EQ(ConnectedViewController::shortenedName(accented), QStringLiteral("e\u0301").repeated(17) + QStringLiteral("..."));
}

TEST_F(ConnectedTest, ThumbnailsShowWhetherAnyoneInTheFirstFourPresents)
{
    configure(2);
    // Other users present to display 0 (mask 1); the thumbnail is expected to show View for one
    // and four of them, and Ready for none and for five.
    for (const auto& [count, image] : {std::pair{0, "DisplayReady"}, std::pair{1, "DisplayView"},
                                       std::pair{4, "DisplayView"}, std::pair{5, "DisplayReady"}}) {
        ConnectedUserList users{user(QStringLiteral("me"), QStringLiteral("Me"), 0)};
        for (int k = 0; k < count; ++k) {
            users.append(user(QStringLiteral("u%1").arg(k), QStringLiteral("U"), 1));
        }
        usersUpdate(users);
        // The panel is the image view's parent widget, and qobject_cast yields null if it is not a
        // SingleDisplayView.
        auto* panel = qobject_cast<SingleDisplayView*>(cvc().myDisplayImageViews[0]->parentWidget());
        EXPECT_EQ(panel->displayImageName(), QLatin1String(image)) << count;
    }
}

TEST_F(ConnectedTest, ViewIsOfferedWhereSomeoneElsePresents)
{
    configure(3);
    auto* spinner = cvc().myViewPresentationProgressIndicators[2].data();
    spinner->startAnimation();
    // The own user presents to display 2 and X to display 0, so View is expected only on display
    // 0, and the running spinner on display 2 is stopped.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0b100), user(QStringLiteral("x"), QStringLiteral("X"), 0b001)});
    const auto b = buttons();
    EXPECT_FALSE(b->viewPresentationButtons[0]->isHidden());
    EXPECT_TRUE(b->viewPresentationButtons[0]->isEnabled());
    EXPECT_TRUE(app->d1View->isVisible());
    EXPECT_TRUE(b->viewPresentationButtons[1]->isHidden());
    EXPECT_TRUE(b->viewPresentationButtons[2]->isHidden());
    EXPECT_FALSE(app->d3View->isVisible());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(statusOf(this, cvc(), 2), QStringLiteral("Me"));
    EXPECT_TRUE(calls.contains(QStringLiteral("updateSharingAvatars")));
    // A second presenter on the own display brings View back there.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0b100), user(QStringLiteral("x"), QStringLiteral("X"), 0b101)});
    EXPECT_FALSE(b->viewPresentationButtons[2]->isHidden());
    // Both presenters of display 2 are listed one per line, in list order.
    EXPECT_EQ(statusOf(this, cvc(), 2), QStringLiteral("Me\nX"));
}

TEST_F(ConnectedTest, AnEmptyUsersUpdateOnlyRunsTheButtonRules)
{
    configure(1);
    usersUpdate({user(QStringLiteral("x"), QStringLiteral("X"), 1)});
    calls.clear();
    // An empty list leaves the status from the previous update ("X") and causes no avatar update.
    cvc().streamUsersUpdatedEvent({});
    EXPECT_EQ(statusOf(this, cvc(), 0), QStringLiteral("X"));
    EXPECT_FALSE(calls.contains(QStringLiteral("updateSharingAvatars")));
}

// Hidden buttons still fire through their menu items: the actions check the rights themselves.
TEST_F(ConnectedTest, MenuItemsOfHiddenButtonsDoNothingWithoutTheRight)
{
    configure(2);
    // The own user lacks the right to present, and X and Y both present to display 0, so display
    // 0's Present button is hidden.
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 0, QStringLiteral("ReceiveFiles")),
                 user(QStringLiteral("x"), QStringLiteral("X"), 1), user(QStringLiteral("y"), QStringLiteral("Y"), 1)});
    ASSERT_TRUE(share(0)->isHidden());
    app->presentDisplayClicked(app->d1PresentDisplay);
    app->presentApplicationClicked(app->d1PresentApp);
    // Gives the button the title it carries when that action is offered, so the handler is reached
    // in that state.
    buttons()->takeOverButtons[0]->setText(QStringLiteral("Take Over"));
    app->takeOverClicked(app->d1TakeOver);
    share(1)->setText(QStringLiteral("Mirror Display"));
    app->presentDisplayClicked(app->d2PresentDisplay);
    cvc().updateAndShowSelectDisplaySheet(buttons()->shareMoreButtons[0]);
    // None of the direct calls reaches shareScreen or takeover; the refusals show up only in the
    // log.
    EXPECT_TRUE(calls.filter(QStringLiteral("shareScreen")).isEmpty()) << calls.join(u',').toStdString();
    EXPECT_TRUE(calls.filter(QStringLiteral("takeover")).isEmpty());
    EXPECT_TRUE(lines->contains(QStringLiteral("refused")));
}

}  // namespace
