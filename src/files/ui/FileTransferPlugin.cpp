/*
 * Builds the plug-in bar's file-sharing tile: a PluginGroupView whose own button is filled in with
 * the share icon, the translated name, subtitle and notice, and pluginID() in place of a plug-in's
 * identifier. The tile's title and the button's accessible name use the same translated text, and
 * a click is wired to the target's openModal().
 */
#include "files/ui/FileTransferPlugin.h"

#include "files/ui/FileTransferViewController.h"
#include "platform/NamedImages.h"
#include "plugins/ui/PluginGroupView.h"
#include "ui/BackingScale.h"
#include "ui/RoundedView.h"

#include <QCoreApplication>

QString FileTransferPlugin::pluginID()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

PluginGroupView* FileTransferPlugin::makePluginGroupView(FileTransferViewController* target, QWidget* parent)
{
    auto* tile = new PluginGroupView(parent);
    tile->setObjectName(QStringLiteral("fileSharingGroupView"));
    tile->move(0, 0);
    PluginGroupButton* button = tile->myPluginGroupButton;
    // The icon is rendered square at the view's icon side, at the largest backing scale factor
    // BackingScale reports.
    button->setImage(platform::NamedImages::image(QStringLiteral("FileShareIcon"),
                                                  QSizeF(PluginGroupView::kIconSide, PluginGroupView::kIconSide),
                                                  BackingScale::maxBackingScaleFactor()));
    button->myPluginID = pluginID();
    const QString title = QCoreApplication::translate("FileTransfer", "Share Files", "Share Files plugin label");
    button->myPluginName = title;
    button->myPluginCompany = QCoreApplication::translate("FileTransfer", "Zorvo", "Share Files Company Subtitle");
    button->myPluginCopyright = QCoreApplication::translate(
        "FileTransfer", "Copyright \u00A9 Zorvo. All rights reserved.", "Share Files disclaimer");
    button->setAccessibleName(title);
    tile->setTitle(title);
    // The count of offered files shows on a yellow ground.
    RoundedView::placeUnder(tile->myPluginIndicatorCountBackground, tile);
    // With no target the tile is still made, but its click does nothing; with one, the connection
    // is tied to target and goes when target is destroyed.
    if (target) {
        QObject::connect(button, &QAbstractButton::clicked, target, [target] { target->openModal(); });
    }
    return tile;
}
