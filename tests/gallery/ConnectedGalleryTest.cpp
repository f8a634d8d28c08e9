// The gallery's connected screens: 1, 2, 3 and 8 displays, presenting, viewing, the lock banner.
#include "connected/ConnectedFixture.h"
#include "gallery/Legibility.h"

#include "join/ui/PinViewController.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QSequentialAnimationGroup>

namespace {

void expectLegible(const QString& screen, QWidget* window)
{
    for (const gallery::Problem& problem : gallery::shoot(screen, window)) {
        ADD_FAILURE() << problem.describe().toStdString();
    }
}

class ConnectedGallery : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        mainWindow()->show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return mainWindow()->isVisible(); }));
    }
    QWidget* mainWindow() { return window().getWindowInstance(); }
    void showConnected(qint64 displays)
    {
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

TEST_F(ConnectedGallery, PresentingAndLocked)
{
    showConnected(2);
    presenting(false, 0, 1);
    usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1)});
    expectLegible(QStringLiteral("connected-presenting"), mainWindow());

    cvc().streamLockStatusChangeEvent(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cvc().bannerView->isVisible(); }));
    // The banner's fade is taken to its held middle.
    for (auto* fade : cvc().findChildren<QSequentialAnimationGroup*>()) {
        fade->pause();
        fade->setCurrentTime(1200);
    }
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now locked"));
    expectLegible(QStringLiteral("connected-locked-banner"), mainWindow());
}

}  // namespace
