#pragma once

class FileTransferViewController;
class PluginGroupView;
class QString;
class QWidget;

// The file-sharing entry of the plug-in bar: a tile like a plug-in's, with the "FileShareIcon"
// picture and the title "Share Files", whose click opens the file-transfer sheet. The badge
// belongs to the file-transfer sheet, which shows its counts on the tile it is handed.
class FileTransferPlugin {
public:
    // The identifier the entry's button carries in place of a plug-in's.
    static QString pluginID();
    // A new entry inside `parent` at (0, 0); a click calls target->openModal().
    static PluginGroupView* makePluginGroupView(FileTransferViewController* target, QWidget* parent);
};
