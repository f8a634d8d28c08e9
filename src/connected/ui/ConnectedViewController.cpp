#include "connected/ui/ConnectedViewController.h"

#include "app/PrimaryWindowController.h"
#include "logging/Message.h"

ConnectedViewController::ConnectedViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedViewController"));
}

void ConnectedViewController::loadView(PrimaryWindowController* controller)
{
    Message::debug(0, QStringLiteral("ConnectedViewController"), QStringLiteral("loadView()"));
    windowController = controller;
}
