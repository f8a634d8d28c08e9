#include "app/Application.h"

#include "logging/Message.h"
#include "platform/WorkingFolder.h"

#include <QApplication>
#include <QMainWindow>

int runClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvo"));
    QApplication::setApplicationName(QStringLiteral("Plexa"));

    Message::configureFromUserDefaults();
    Message::debug(1, QStringLiteral("AppDelegate"), QStringLiteral("Client started"));
    platform::WorkingFolder::create();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zorvo Plexa"));
    window.resize(800, 600);
    window.show();
    const int status = app.exec();
    platform::WorkingFolder::remove();
    return status;
}
