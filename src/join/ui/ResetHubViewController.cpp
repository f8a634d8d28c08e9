#include "join/ui/ResetHubViewController.h"

#include "ui/Sheets.h"

ResetHubViewController::ResetHubViewController(QWidget* window, QObject* parent) : QObject(parent)
{
    resetHubSheet = Sheets::makeSheet(window, QStringLiteral("resetHubSheet"));
    roomInUseSheet = Sheets::makeSheet(window, QStringLiteral("roomInUseSheet"));
}
