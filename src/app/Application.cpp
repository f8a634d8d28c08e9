#include "app/Application.h"

#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "logging/ui/DebugWindowController.h"
#include "logging/ui/OSXUIMessageHandler.h"
#include "platform/ApplicationIdentity.h"
#include "platform/UserDefaults.h"
#include "platform/WorkingFolder.h"

#include <QApplication>
#include <QMainWindow>

int runClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::ApplicationIdentity::configure();

    // Alerts first, so that anything later can reach the user; then the logger's switches.
    Message::setUiHandler(std::make_shared<OSXUIMessageHandler>());
    Message::configureFromUserDefaults();
    platform::WorkingFolder::create();
    DebugFileWriterService::setLogFilePath(DebugFileWriterService::logFilePathFromUserDefaults());
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("EnableDebugging"))) {
        DebugWindowController::getInstance()->showWindow();
        DebugFileWriterService::getInstance();
    }
    Message::debug(1, QStringLiteral("AppDelegate"), QStringLiteral("Client started"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zorvo Plexa"));
    window.resize(800, 600);
    window.show();
    const int status = app.exec();

    // A clean exit: the log file's first line turns from "false" to "true".
    if (auto writer = DebugFileWriterService::existingInstance()) {
        writer->writeCleanExitMarker();
    }
    DebugWindowController::destroy();
    platform::WorkingFolder::remove();
    return status;
}
