// The connected screen's session actions against a TLS test hub on loopback: the panel buttons,
// titled by the button manager from the session's state, are pressed as a person presses them,
// and the test looks at what the hub receives. A display's picture is scripted (320 x 200), and
// so is the presented program's window (400 x 240).
#include "ConnectedFixture.h"

#include "platform/DispatchQueue.h"
#include "session/DisplayList.h"
#include "sharing/PresenterSession.h"
#include "sharing/PresentingWindows.h"
#include "sharing/apps/ScriptedWindows.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/ui/SelectApplicationsViewController.h"

#include <QDialog>
#include <QPushButton>

using namespace std::chrono_literals;
using namespace sharingtest;

namespace {

const QString kDisplaySize = QStringLiteral("<Width>320</Width><Height>200</Height>");
const QString kWindowSize = QStringLiteral("<Width>400</Width><Height>240</Height>");

enum class Control { Share, App, TakeOver };

struct ActionCase {
    const char* name;
    bool application;       // an application presentation (else a display)
    int from;               // the hub display the presentation starts from
    int mirrorTo;           // a display it is mirrored to first (-1: none)
    int otherUserOn;        // a display another participant presents to (-1: none)
    Control control;        // the pressed button
    int panel;              // of this panel
    const char* title;      // as the button manager titled it
    const char* viewerStart;  // the viewer start the hub receives (empty: none)
    bool viewerStop;        // the hub receives the viewer stop
    qint64 maskAfter;       // the displays presented to afterwards
};

void PrintTo(const ActionCase& c, std::ostream* out)
{
    *out << c.name;
}

const ActionCase kCases[] = {
    {"StopPresentingStopsEveryDisplay", false, 0, 1, -1, Control::Share, 0, "\nStop Presenting\n", "", true, 0},
    {"StopMirroringStopsItsOwnDisplay", false, 0, 1, -1, Control::Share, 1, "Stop Mirroring",
     "<MonitorBitmask>1</MonitorBitmask><Width>320</Width><Height>200</Height><ExclusiveMask>0</ExclusiveMask>", false, 1},
    {"MirrorDisplayAddsTheDisplay", false, 0, -1, -1, Control::Share, 2, "Mirror Display",
     "<MonitorBitmask>5</MonitorBitmask><Width>320</Width><Height>200</Height><ExclusiveMask>0</ExclusiveMask>", false, 5},
    {"TakeOverKeepsTheOriginalDisplay", false, 1, 0, 1, Control::TakeOver, 1, "Take Over",
     "<MonitorBitmask>3</MonitorBitmask><Width>320</Width><Height>200</Height><ExclusiveMask>2</ExclusiveMask>", false, 3},
    {"ApplicationStopPresentingStopsEveryDisplay", true, 0, 1, -1, Control::App, 0, " \nStop Presenting\n ", "", true, 0},
    {"ApplicationStopMirroringStopsItsOwnDisplay", true, 0, 1, -1, Control::App, 1, " Stop Mirroring ",
     "<MonitorBitmask>1</MonitorBitmask><Width>400</Width><Height>240</Height><ExclusiveMask>0</ExclusiveMask>", false, 1},
    {"MirrorApplicationSendsMaskFiveWithTheCaptureSize", true, 0, -1, -1, Control::App, 2, "Mirror Application",
     "<MonitorBitmask>5</MonitorBitmask><Width>400</Width><Height>240</Height><ExclusiveMask>0</ExclusiveMask>", false, 5},
    {"TakeOverOfAnApplicationKeepsTheOriginalDisplay", true, 1, 0, 1, Control::TakeOver, 1, "Take Over",
     "<MonitorBitmask>3</MonitorBitmask><Width>400</Width><Height>240</Height><ExclusiveMask>2</ExclusiveMask>", false, 3},
};

class SessionActionsHubTest : public ConnectedTest, public ::testing::WithParamInterface<ActionCase> {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        // The sharing actions go to the real service, which talks to the test hub.
        const ConnectedServices real = ConnectedServices::real();
        auto& s = ConnectedServices::current();
        s.stopSharing = real.stopSharing;
        s.takeover = real.takeover;
        s.shareScreenAfterDisplaySelection = real.shareScreenAfterDisplaySelection;
        s.sendViewerStart = real.sendViewerStart;
        session.open(0);
        ASSERT_FALSE(HasFatalFailure());
        AuthResponse auth = *session.cds->getAuthResponse();
        auth.hubVersionMajor = 3;
        auth.hubVersionMinor = 1;
        session.cds->setAuthResponse(auth);

        ScreenSharingService::setTimerIntervals(1h, 1h);
        ScreenSharingService::setCaptureProviderFactory([](qint64 displayID) {
            auto provider = std::make_shared<CaptureDisplay>([](qint64) {
                QImage picture(320, 200, QImage::Format_RGB32);
                picture.fill(Qt::darkCyan);
                return picture;
            });
            provider->ID = displayID;
            provider->setBackingScaleFactor(1.0);
            return provider;
        });
        ScreenSharingService::setApplicationCaptureFactory(capturesOf(editorWindow()));
        ScreenSharingService::setWindowActivator([](qint64) {});
        ScreenSharingService::destroy();
        // The hub's configuration (two displays) is handled before the test's own.
        ASSERT_TRUE(session.roundTrip());
        configure(3);
    }

    void TearDown() override
    {
        closePresentingWindows();
        if (const auto service = ScreenSharingService::currentInstance()) {
            service->invalidateTimers();
        }
        ScreenSharingService::serialQ()->sync([] {});
        ScreenSharingService::setCaptureProviderFactory({});
        ScreenSharingService::setApplicationCaptureFactory({});
        ScreenSharingService::setWindowActivator({});
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
        session.close();
        ConnectedTest::TearDown();
    }

    // The hub's list: the own user presenting to `mask`, another participant on `otherOn`.
    void users(qint64 mask, int otherOn)
    {
        ConnectedUserList list{user(kMe, QStringLiteral("Me"), mask)};
        if (otherOn >= 0) {
            list.append(user(QStringLiteral("other"), QStringLiteral("Other"), qint64(1) << otherOn));
        }
        usersUpdate(list);
    }

    QAbstractButton* control(Control which, int panel)
    {
        switch (which) {
        case Control::Share:
            return share(panel);
        case Control::App:
            return appButton(panel);
        case Control::TakeOver:
            return buttons()->takeOverButtons.value(panel);
        }
        return nullptr;
    }

    // Presses the button as a person does, once it carries `title`, and waits until what it
    // sent has reached the hub.
    void press(QAbstractButton* button, const QString& title)
    {
        ASSERT_TRUE(button);
        ASSERT_EQ(button->text(), title);
        ASSERT_TRUE(!button->isHidden() && button->isEnabled()) << title.toStdString();
        button->click();
        QCoreApplication::processEvents();
        ScreenSharingService::serialQ()->sync([] {});
        ASSERT_TRUE(session.flush());
    }

    // Present Application, the window marked in the chooser, OK.
    void presentApplication(int panel)
    {
        press(appButton(panel), QStringLiteral("Present Application"));
        SelectApplicationsViewController* chooser = window().selectApplicationViewController;
        ASSERT_TRUE(chooser && chooser->selectApplicationSheet && chooser->selectApplicationsSheetOKButton);
        chooser->myWindowIDsSelectedTemp = {2};
        chooser->selectApplicationsSheetOKButton->setEnabled(true);
        chooser->selectApplicationsSheetOKButton->click();
        QCoreApplication::processEvents();
        ScreenSharingService::serialQ()->sync([] {});
        ASSERT_TRUE(session.flush());
    }

    PresenterSession session;
};

TEST_P(SessionActionsHubTest, WhatTheHubReceives)
{
    const ActionCase c = GetParam();
    users(0, c.otherUserOn);
    if (c.application) {
        presentApplication(c.from);
    } else {
        press(share(c.from), QStringLiteral("Present Display"));
    }
    ASSERT_FALSE(HasFatalFailure());
    const auto service = ScreenSharingService::getInstance();
    ASSERT_TRUE(service->isActivelySharing) << lines->lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(service->isAppSharing, c.application);
    ASSERT_EQ(buttons()->originalDisplayNum, c.from);
    qint64 mask = qint64(1) << c.from;
    users(mask, c.otherUserOn);
    if (c.mirrorTo >= 0) {
        if (c.application) {
            press(appButton(c.mirrorTo), QStringLiteral("Mirror Application"));
        } else {
            press(share(c.mirrorTo), QStringLiteral("Mirror Display"));
        }
        ASSERT_FALSE(HasFatalFailure());
        mask |= qint64(1) << c.mirrorTo;
        ASSERT_EQ(service->displaysSelectedForSharing()->getMask(), mask);
        ASSERT_EQ(buttons()->originalDisplayNum, c.from) << "a mirror keeps the display the presentation started from";
        users(mask, c.otherUserOn);
    }

    session.hub.clearReceived();
    press(control(c.control, c.panel), QString::fromLatin1(c.title));
    ASSERT_FALSE(HasFatalFailure());
    const QList<HubFrame> starts = session.framesOf(kViewerStart);
    if (QString::fromLatin1(c.viewerStart).isEmpty()) {
        EXPECT_TRUE(starts.isEmpty());
    } else {
        ASSERT_EQ(starts.size(), 1);
        EXPECT_TRUE(QString::fromUtf8(starts[0].payload).contains(QString::fromLatin1(c.viewerStart)))
            << starts[0].payload.toStdString();
    }
    EXPECT_EQ(session.framesOf(kViewerStop).size(), c.viewerStop ? 1 : 0);
    EXPECT_EQ(service->isActivelySharing, !c.viewerStop);
    EXPECT_EQ(service->displaysSelectedForSharing()->getMask(), c.maskAfter);
    EXPECT_EQ(buttons()->originalDisplayNum, c.from);
}

INSTANTIATE_TEST_SUITE_P(Actions, SessionActionsHubTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
