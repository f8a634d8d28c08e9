#include "plugins/ui/PluginSheetViewController.h"

#include "ui/Sheets.h"

PluginSheetViewController::PluginSheetViewController(QWidget* window, QObject* parent) : QObject(parent)
{
    pluginSheet = Sheets::makeSheet(window, QStringLiteral("pluginSheet"));
}
