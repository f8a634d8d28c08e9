#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

class PrimaryWindowController;

// The plug-in sheet, begun on the main window. This class holds the outlets the shell uses; the
// sheet's content belongs to the plug-in interfaces' code.
class PluginSheetViewController : public QObject {
    Q_OBJECT
public:
    explicit PluginSheetViewController(QWidget* window, QObject* parent = nullptr);

    QPointer<PrimaryWindowController> windowController;
    QPointer<QDialog> pluginSheet;
};
