#pragma once

// A launched shell whose teardown services only record their calls.
#include "ShellFixture.h"

class MainWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        launch();
        window().setTeardownServices(recorder());
    }

    PrimaryWindowController::TeardownServices recorder()
    {
        PrimaryWindowController::TeardownServices s;
        s.stopSharingAllDisplays = [this] { calls << QStringLiteral("stopSharing"); };
        s.destroyScreenSharing = [this] { calls << QStringLiteral("destroyScreenSharing"); };
        s.destroyFileService = [this] { calls << QStringLiteral("destroyFileService"); };
        s.sharingQueueBarrier = [this] { calls << QStringLiteral("barrier"); };
        s.disconnect = [this] {
            calls << QStringLiteral("disconnect");
            // A screen that hears the end of the stream asks for the teardown again.
            window().disconnectAndCloseWindows();
        };
        s.invalidateReconnect = [this] { calls << QStringLiteral("invalidateReconnect"); };
        return s;
    }

    QStringList calls;
};

