// The display chooser sheet: one tile per local display, to pick the one to present.

#include "connected/ui/ConnectedViewController.h"

#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedServices.h"
#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "sharing/model/AttachedDisplay.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "ui/BackingScale.h"
#include "ui/BottomLeftFrames.h"
#include "ui/ElidingLabel.h"
#include "ui/ImageTool.h"
#include "ui/Stylizer.h"

#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");
// File the built-in display's model name is read from; setProductNamePath replaces it.
QString g_productNamePath = QStringLiteral("/sys/class/dmi/id/product_name");

// Fixed sRGB colours of the chooser: tile background, chosen tile, label text, chosen label text,
// the icon's backdrop, and the OK button's text while disabled.
QColor paleGray()
{
    return QColor::fromRgbF(0.936f, 0.946f, 0.956f, 1.0f);
}
QColor chosenBlue()
{
    return QColor::fromRgbF(0.71f, 0.888f, 0.98f, 1.0f);
}
QColor labelGray()
{
    return QColor::fromRgbF(0.36f, 0.36f, 0.36f, 1.0f);
}
QColor titleBlue()
{
    return QColor::fromRgbF(0.042f, 0.355f, 0.722f, 1.0f);
}
QColor darkBlue()
{
    return QColor::fromRgbF(0.014f, 0.172f, 0.367f, 1.0f);
}
QColor disabledOK()
{
    return QColor::fromRgbF(0.586f, 0.603f, 0.598f, 1.0f);
}

// Sets both the Window and Button roles, since tiles are tool buttons. It also records the colour
// in a "backgroundColor" property that other code can read back.
void setBackground(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
    widget->setProperty("backgroundColor", color);
}

// A connector name starting with eDP, LVDS or DSI counts as a built-in panel; any other name,
// including an empty one, counts as external.
bool isBuiltIn(const AttachedDisplay& display)
{
    const QString c = display.connectorName;
    return c.startsWith(QLatin1String("eDP")) || c.startsWith(QLatin1String("LVDS")) ||
           c.startsWith(QLatin1String("DSI"));
}

}  // namespace

void ConnectedViewController::setProductNamePath(const QString& path)
{
    g_productNamePath = path;
}

// Reads at most 256 bytes and trims surrounding whitespace such as the trailing newline. An
// unreadable file gives an empty string, and the caller then keeps the display's own name.
QString ConnectedViewController::getMacMarketingName() const
{
    // Read straight from the firmware's table; no helper program.
    QFile file(g_productNamePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = file.read(256);
    return QString::fromUtf8(bytes).trimmed();
}

QImage ConnectedViewController::displayIcon(bool builtIn)
{
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    // Icon side in device pixels: a side of 64 at a backing scale of 2 gives 128.
    const int s = static_cast<int>(std::lround(kChooserIconSide * ratio));
    // The picture by kind: the icon theme's when it has one, else the project's own.
    const QIcon themed = QIcon::fromTheme(builtIn ? QStringLiteral("computer-laptop") : QStringLiteral("video-display"),
                                          QIcon::fromTheme(QStringLiteral("computer")));
    QImage picture = themed.isNull() ? QImage() : themed.pixmap(QSize(s, s)).toImage();
    if (picture.isNull()) {
        picture = platform::NamedImages::image(QStringLiteral("GenericDisplay"), QSizeF(kChooserIconSide, kChooserIconSide),
                                               ratio);
    }
    // A missing or empty picture yields a null image, and the tile then shows no icon.
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        return QImage();
    }
    // Its pixels are composed into the square's pixels: drawn at its own pixel ratio, a picture of
    // twice as many pixels would fill only a quarter of the square.
    picture.setDevicePixelRatio(1.0);
    // Fitted into the square, touching the edges of its longer side, centred along the other.
    QImage square(s, s, QImage::Format_ARGB32_Premultiplied);
    // CompositionMode_Source copies the picture's pixels together with their alpha over the opaque
    // dark fill. Parts of the square outside the drawn rectangle keep the opaque fill.
    square.fill(darkBlue());
    {
        QPainter p(&square);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (picture.size() == QSize(s, s)) {
            p.drawImage(0, 0, picture);
        } else {
            const QSize fitted = picture.size().scaled(s, s, Qt::KeepAspectRatio);
            p.drawImage(QRect(QPoint((s - fitted.width()) / 2, (s - fitted.height()) / 2), fitted), picture);
        }
    }
    // Trimmed to the rows the picture covers in its middle column.
    int top = 0;
    int bottom = 0;
    const int column = s / 2;
    // Finds the first row from the top, and then from the bottom, whose middle-column pixel has
    // alpha above 2. When no row qualifies, both stay 0, and the band is row 0 alone.
    for (int y = 0; y < s; ++y) {
        if (qAlpha(square.pixel(column, y)) > 2) {
            top = y;
            break;
        }
    }
    for (int y = s - 1; y >= 0; --y) {
        if (qAlpha(square.pixel(column, y)) > 2) {
            bottom = y;
            break;
        }
    }
    QImage icon(s, s, QImage::Format_ARGB32_Premultiplied);
    icon.fill(paleGray());
    {
        QPainter p(&icon);
        // Only the rows from top to bottom of the square are drawn over the pale fill, at their
        // own height; the rows outside the band stay pale.
        if (bottom >= top) {
            const QRect band(0, top, s, bottom + 1 - top);
            p.drawImage(band.topLeft(), square, band);
        }
    }
    // The ratio makes the s-pixel image display at kChooserIconSide logical pixels.
    icon.setDevicePixelRatio(ratio);
    return icon;
}

// Adds tile k and its label to content. Positions are given from the bottom-left within the
// content's height: the tile's bottom sits at height - kChooserTileHeight - kChooserTileStep * k,
// so tile 0 sits highest. The label is 21 high and starts 10.5 above the tile's bottom.
void ConnectedViewController::buildDisplayTile(const AttachedDisplay& display, int k, qreal height, QWidget* content)
{
    const bool builtIn = isBuiltIn(display);
    auto* tile = new QToolButton(content);
    tile->setObjectName(QStringLiteral("displayTile%1").arg(k));
    tile->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tile->setAutoRaise(true);
    tile->setIcon(QIcon(QPixmap::fromImage(displayIcon(builtIn))));
    tile->setIconSize(QSize(kChooserIconSide, kChooserIconSide));
    // The display ID in "tag" is what selectDisplayAction and the sheet's opening use to match
    // tiles.
    tile->setProperty("tag", static_cast<qint64>(display.displayID));
    setBackground(tile, paleGray());
    setFrameFromBottomLeft(tile, {0, height - kChooserTileHeight - qreal(kChooserTileStep) * k, qreal(kChooserWidth),
                                  qreal(kChooserTileHeight)},
                           height);
    connect(tile, &QAbstractButton::clicked, this, [this, tile] { selectDisplayAction(tile); });
    // Tiles and labels are appended together, so the same index pairs a tile with its label in
    // selectDisplayAction.
    myDisplayButtons.append(tile);

    QString name = display.name;
    // Only a built-in panel takes the firmware's model name, and only when that name is non-empty.
    if (builtIn) {
        const QString model = getMacMarketingName();
        if (!model.isEmpty()) {
            name = model;
        }
    }
    auto* label = new ElidingLabel(content);
    label->setObjectName(QStringLiteral("displayTileLabel%1").arg(k));
    // Mouse events pass through the label, so clicks on the text reach the tile beneath it;
    // raise() keeps the label drawn above the tile.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setProperty("tag", static_cast<qint64>(display.displayID));
    Stylizer::sharedStylizer().stylizeTextField(label, QStringLiteral("ZorvoClear-Regular"), 14, labelGray());
    label->setAlignment(Qt::AlignCenter);
    setFrameFromBottomLeft(label, {0, height - kChooserTileHeight - qreal(kChooserTileStep) * k + 10.5,
                                   qreal(kChooserWidth), 21},
                           height);
    label->setFullText(name);
    label->raise();
    tile->setAccessibleName(name);
    myDisplayButtonLabels.append(label);
}

// Refused unless the role may present. The method records which share button opened the sheet,
// resets the buttons and the pre-selection, and rebuilds one tile per attached display in a new
// scroll content. While presenting, it marks the presented display before the sheet begins.
void ConnectedViewController::updateAndShowSelectDisplaySheet(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("updateAndShowSelectDisplaySheet()"));
    if (!ButtonManager::mayPresent()) {
        Message::debug(1, kClass, QStringLiteral("Present Display refused: the role does not allow it"));
        return;
    }
    AttachedDisplaysViewController* chooser =
        windowController ? windowController->attachedDisplaysViewController.data() : nullptr;
    if (!chooser || !chooser->selectDisplaySheet || !chooser->selectDisplaySheetScrollView) {
        return;
    }
    // The sender's tag names the display whose share button opened the sheet. Without a sender it
    // is -1; selectedShareButton ends up as the last share button with a matching tag.
    const int d = sender ? sender->property("tag").toInt() : -1;
    const auto buttons = ButtonManager::getInstance();
    for (const auto& share : buttons->shareButtons) {
        if (share && share->property("tag").toInt() == d) {
            chooser->selectedShareButton = share.data();
        }
    }
    const auto service = ScreenSharingService::getInstance();
    // originalDisplayNum is taken only when no sharing is running, so a reopening during a share
    // leaves the earlier value in place.
    if (!service->isActivelySharing) {
        buttons->originalDisplayNum = d;
    }

    setBackground(chooser->selectDisplaySheet, paleGray());
    if (chooser->selectDisplaySheetTitle) {
        Stylizer::sharedStylizer().stylizeTextField(chooser->selectDisplaySheetTitle, QStringLiteral("ZorvoClear-Bold"),
                                                    14, Qt::black);
    }
    if (chooser->selectDisplaySheetCancelButton) {
        Stylizer::sharedStylizer().stylizeButton(chooser->selectDisplaySheetCancelButton,
                                                 QStringLiteral("ZorvoClear-Regular"), 14, Qt::black);
    }
    // OK starts disabled and gray; the first tile choice restyles and enables it.
    if (QPushButton* ok = chooser->selectDisplaySheetOKButton) {
        Stylizer::sharedStylizer().stylizeButton(ok, QStringLiteral("ZorvoClear-Regular"), 14, disabledOK());
        ImageTool::setButtonImageNames(ok, QStringLiteral("ModalGrayButton"), QString());
        ok->setEnabled(false);
    }
    // Nothing is chosen until a tile is pressed (or the presented display's tile below).
    service->displayPreSelectedForSharing = -1;

    // A new opening starts from no tiles.
    qDeleteAll(myDisplayButtons);
    myDisplayButtons.clear();
    qDeleteAll(myDisplayButtonLabels);
    myDisplayButtonLabels.clear();

    const auto& services = ConnectedServices::current();
    // attachedDisplays is a callable that may be unset; then the list is empty and the sheet shows
    // no tiles.
    const QList<AttachedDisplay> displays = services.attachedDisplays ? services.attachedDisplays() : QList<AttachedDisplay>();
    const int n = static_cast<int>(displays.size());
    // With n tiles the content is n tile heights plus 10 between each pair, but never under 454.
    // With no displays, n - 1 is -1, and the 454 floor applies.
    const int height = std::max(454, kChooserTileHeight * n + 10 * (n - 1));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("selectDisplayContent"));
    content->setFixedSize(kChooserWidth, height);
    // After the loop, mySelectDisplayTop is height - kChooserTileHeight - n * kChooserTileStep,
    // the bottom coordinate of the slot after the last tile.
    mySelectDisplayTop = height - kChooserTileHeight;
    for (int k = 0; k < n; ++k) {
        buildDisplayTile(displays[k], k, height, content);
        mySelectDisplayTop -= kChooserTileStep;
    }
    QScrollArea* scroll = chooser->selectDisplaySheetScrollView;
    // A fixed-size content widget keeps the computed height; takeWidget detaches the previous
    // content so that delete removes it and any children left on it.
    scroll->setWidgetResizable(false);
    delete scroll->takeWidget();
    scroll->setWidget(content);
    // The vertical bar is forced on and reset to the top when the content is taller than the view,
    // and forced off otherwise.
    if (scroll->height() < height) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->verticalScrollBar()->setValue(0);
    } else {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    if (service->isActivelySharing) {
        const qint64 presented = service->displaySelectedForSharing;
        // Iterates a copy of the tile list. Any tile whose tag equals the presented display is
        // chosen, which also enables OK.
        for (const auto& tile : QList(myDisplayButtons)) {
            if (tile && tile->property("tag").toLongLong() == presented) {
                selectDisplayAction(tile);
            }
        }
    }
    chooser->beginSheet();
}

// Paints every tile pale and c blue, then restyles each label by its tile's index: blue text for
// tiles whose tag equals c's, gray for the rest. Each matching tile sets
// displayPreSelectedForSharing to that tag.
void ConnectedViewController::selectDisplayAction(QAbstractButton* c)
{
    Message::debug(0, kClass, QStringLiteral("selectDisplayAction()"));
    if (!c) {
        return;
    }
    for (const auto& tile : myDisplayButtons) {
        if (tile) {
            setBackground(tile, paleGray());
        }
    }
    setBackground(c, chosenBlue());
    const qint64 tag = c->property("tag").toLongLong();
    const auto service = ScreenSharingService::getInstance();
    for (qsizetype i = 0; i < myDisplayButtons.size(); ++i) {
        QLabel* label = i < myDisplayButtonLabels.size() ? myDisplayButtonLabels[i].data() : nullptr;
        const bool chosen = myDisplayButtons[i] && myDisplayButtons[i]->property("tag").toLongLong() == tag;
        if (label) {
            Stylizer::sharedStylizer().stylizeTextField(label, QStringLiteral("ZorvoClear-Regular"), 14,
                                                        chosen ? titleBlue() : labelGray());
            label->setAlignment(Qt::AlignCenter);
        }
        if (chosen) {
            service->displayPreSelectedForSharing = tag;
        }
    }
    AttachedDisplaysViewController* chooser =
        windowController ? windowController->attachedDisplaysViewController.data() : nullptr;
    QPushButton* ok = chooser ? chooser->selectDisplaySheetOKButton.data() : nullptr;
    // OK is restyled and enabled only on the first choice after the sheet opens; later choices
    // leave it as it is.
    if (ok && !ok->isEnabled()) {
        Stylizer::sharedStylizer().stylizeButton(ok, QStringLiteral("ZorvoClear-Regular"), 14, Qt::white);
        ImageTool::setButtonImageNames(ok, QStringLiteral("CloseButton"), QStringLiteral("CloseButtonDepressed"));
        ok->setEnabled(true);
    }
}
