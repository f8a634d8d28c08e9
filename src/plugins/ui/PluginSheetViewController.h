#pragma once

#include "plugins/ui/PluginGroupView.h"
#include "ui/ScreenHost.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <memory>

class PluginElementButton;

// The plug-in sheet: a click on a group tile of the plug-in bar opens it over the main window
// with the group's name, its description and its elements in a four-column grid of cells; a
// button press goes to the plug-in on the hub. While it is open, the bar calls
// updateAndShowPluginSheet(currentlySelectedPluginButton) after each plug-in update, which
// rebuilds the grid in place and refreshes the badges of the plug-in's tiles.
//
// The bar's side: after each rebuild it puts every tile (the file-share entry included) into
// myPluginGroupViews and hands each group tile to connectTile. Main thread only.

class PluginSheetViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDocumentWidth = 332;
    static constexpr int kMinimumDocumentHeight = 443;
    // One group's grid takes at most this many elements.
    static constexpr int kMaxElements = 256;

    // The sheet's panel is made on `window` (the main window), which owns it.
    explicit PluginSheetViewController(QWidget* window, QObject* parent = nullptr);

    // A click on the tile's icon button fills and opens the sheet for it.
    void connectTile(PluginGroupView* tile);

    bool isSheetVisible() const;

    QPointer<ScreenHost> windowController;
    // Grid position while a grid is laid out.
    qreal myPluginLeft = 0;
    qreal myPluginTop = 0;
    qint64 myPluginCellCounter = 0;
    // The identity of the tile whose groups the sheet shows or last showed (kept beyond the tile,
    // which the bar replaces on every rebuild).
    const std::unique_ptr<PluginGroupButton> currentlySelectedPluginButton;
    QList<QPointer<PluginGroupView>> myPluginGroupViews;

    QPointer<QDialog> pluginSheet;
    QPointer<QLabel> pluginSheetTitle;
    QPointer<QLabel> pluginSheetSubtitle;
    QPointer<QScrollArea> pluginSheetScrollView;
    QPointer<QPushButton> pluginCloseButton;

public slots:
    void updateAndShowPluginSheet(const PluginGroupButton* button);
    void sendPluginButtonPress(const PluginElementButton* button);
    void pluginCloseButtonAction();

private:
    void addPluginElementToView(QWidget* documentView, const PluginGroupButton& button, qsizetype groupIndex,
                                qsizetype elementIndex, bool isInfoOnly, bool isBlankOnly);
    void layoutPanel();
};
