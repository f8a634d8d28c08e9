#include "app/Application.h"

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/LaunchArguments.h"
#include "app/PreferencesWindowController.h"
#include "app/PrimaryWindowController.h"
#include "logging/Message.h"
#include "logging/ui/DebugWindowController.h"
#include "platform/ApplicationIdentity.h"
#include "platform/DispatchQueue.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int runClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::ApplicationIdentity::configure();
    QApplication::setDesktopFileName(QStringLiteral("zorvoplexa"));

    const QStringList arguments = QApplication::arguments();
    const LaunchArguments parsed = LaunchArguments::parse(arguments);

    // The election comes before any default is written or any file made. An installation run
    // takes no part: it opens no window and ends by itself.
    std::unique_ptr<platform::SingleInstance> single;
    if (!parsed.installAudioDriver) {
        single = std::make_unique<platform::SingleInstance>();
        switch (single->claim()) {
        case platform::SingleInstance::Role::Secondary:
            // A client runs already: it gets the links (or comes forward), and this start ends.
            if (single->sendToPrimary(parsed.links)) {
                // What was left out is named (in the system log too), and the start fails.
                for (const QString& why : single->dropped()) {
                    std::fprintf(stderr, "Zorvo Plexa did not hand over %s\n", qPrintable(why));
                }
                return single->dropped().isEmpty() ? 0 : 2;
            }
            std::fprintf(stderr, "Zorvo Plexa is running but does not answer: %s\n",
                         qPrintable(single->error()));
            return 1;
        case platform::SingleInstance::Role::Failed:
            std::fprintf(stderr, "Zorvo Plexa runs without its single-instance socket: %s\n",
                         qPrintable(single->error()));
            single.reset();
            break;
        case platform::SingleInstance::Role::Primary:
            break;
        }
    }

    auto delegate = std::make_unique<AppDelegate>(
        AppDelegate::LaunchEnvironment{arguments, QCoreApplication::applicationFilePath(), {}});
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    for (const QString& argument : parsed.ignored) {
        Message::debug(1, QStringLiteral("AppDelegate"), QStringLiteral("Ignoring argument: ") + argument);
    }

    int status = 0;
    if (delegate->exitStatus()) {
        status = *delegate->exitStatus();
    } else {
        if (single) {
            QObject::connect(single.get(), &platform::SingleInstance::linkReceived, delegate.get(),
                             [d = delegate.get()](const QString& link) { d->handleURLEvent(link); });
            QObject::connect(single.get(), &platform::SingleInstance::linksHeldBack, delegate.get(), [](int count) {
                const QString details = QStringLiteral("%1 more links from one start were not opened; only the first %2 are.")
                                            .arg(count)
                                            .arg(platform::SingleInstance::kLinksOpenedPerStart);
                Message::log(QStringLiteral("Links not opened: ") + details);
                Message::showUIAlert(QStringLiteral("Zorvo Plexa Links Not Opened"), details);
            });
            QObject::connect(single.get(), &platform::SingleInstance::raiseRequested, delegate.get(), [] {
                if (QWidget* window = PrimaryWindowController::sharedPrimaryWindowController()->getWindowInstance()) {
                    window->show();
                    window->raise();
                    window->activateWindow();
                }
            });
        }
        // A stop asked from outside (the session ending, a service manager, Ctrl+C) ends the run
        // as closing the main window does: the meeting is left first, then the run quits.
        const platform::TerminationSignals stopRequests;
        QObject::connect(&stopRequests, &platform::TerminationSignals::received, delegate.get(), [](int signal) {
            Message::debug(1, QStringLiteral("AppDelegate"), QStringLiteral("Signal %1 received: quitting").arg(signal));
            if (PrimaryWindowController* controller = PrimaryWindowController::existingInstance()) {
                controller->windowWillClose();
            }
            QCoreApplication::quit();
        });
        for (const QString& link : parsed.links) {
            delegate->handleURLEvent(link);
        }
        status = QApplication::exec();
    }

    // The main window has closed (and with it the meeting): mark the log, remove the working
    // folder, release the locks, then close the windows and the single-instance socket, and end
    // the queues' threads.
    delegate->applicationWillTerminate();
    PrimaryWindowController::destroy();
    PreferencesWindowController::destroy();
    AboutWindowController::destroy();
    DebugWindowController::destroy();
    delegate.reset();
    single.reset();
    // Last, the named queues end, each after the work given to it: a large hub payload still being
    // read, the strokes and frames in hand, whatever the teardown above gave them. That work posts
    // to the main queue and uses what goes after this (the application object here, the command a
    // read is for as the process exits): it finishes first, and nothing runs on a queue afterwards.
    platform::SerialQueue::endNamed();
    return status;
}
