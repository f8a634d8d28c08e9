/*
 * Builds and runs the plug-in sheet on the main window. The constructor makes the panel's title,
 * subtitle, scroll area and close button, and layoutPanel gives them fixed geometry. connectTile
 * routes a tile's click to updateAndShowPluginSheet. That method copies the tile's identity into
 * currentlySelectedPluginButton, refreshes its groups from the plug-in manager, builds a grid
 * document per group through addPluginElementToView, updates matching badges and opens the sheet.
 * addPluginElementToView relies on the shared cursor myPluginLeft, myPluginTop and
 * myPluginCellCounter, which the caller must reset before each grid; element pictures arrive now
 * or later through showCellPicture.
 */
#include "plugins/ui/PluginSheetViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "plugins/PluginManager.h"
#include "plugins/ui/PluginElementViews.h"
#include "plugins/ui/PluginImage.h"
#include "ui/BottomLeftFrames.h"
#include "ui/Colors.h"
#include "ui/ShellColors.h"
#include "ui/Sheets.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QEvent>
#include <QStyle>

#include <functional>
#include <optional>
#include <utility>

namespace {

const QString kClass = QStringLiteral("PluginSheetViewController");
const QString kRegular = QStringLiteral("ZorvoClear-Regular");
const QString kBold = QStringLiteral("ZorvoClear-Bold");

// Panel layout (top-left coordinates).
constexpr int kMargin = 20;
constexpr int kTitleTop = 16;
constexpr int kSubtitleTop = 42;
constexpr int kScrollTop = 70;
constexpr int kCloseHeight = 32;

// Records the entry into `function` under this class's name in the message stack trace.
void trace(const char* function)
{
    Message::stackTrace(kClass, QString::fromLatin1(function));
}

// Compares identifiers and names exactly first, and only on a mismatch after NFC normalization, so
// composed and decomposed spellings of the same text still match.
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

void styleCaption(QLabel* label, const QString& text, const QColor& colour)
{
    label->setText(text);
    Stylizer::sharedStylizer().stylizeTextField(label, kRegular, 12, colour, Qt::AlignHCenter | Qt::AlignTop, 8, 14);
}

QColor uiDarkBlue()
{
    return uiDarkBlueColor();
}

// Runs `ask` once, the next time `cell` is shown.
class AskWhenShown : public QObject {
public:
    // Parented to the cell, so it is deleted with the cell if the cell never shows.
    AskWhenShown(QWidget* cell, std::function<void()> ask) : QObject(cell), m_ask(std::move(ask))
    {
        cell->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Removing the filter and clearing m_ask before the call keeps `ask` to a single run, even
        // if another Show arrives before deleteLater takes effect; returning false lets the Show
        // event go on.
        if (event->type() == QEvent::Show && m_ask) {
            watched->removeEventFilter(this);
            deleteLater();
            std::exchange(m_ask, {})();
        }
        return false;
    }

private:
    std::function<void()> m_ask;
};

// Shows an element's picture on its cell through `show(square, decoded)`: now when at hand,
// otherwise the plain square meanwhile (as a picture) and the picture from a worker, so a sheet
// of large pictures does not hold the main thread while it opens or refreshes. A request the
// decoder dropped is made again at once while the cell shows, else when it is shown. A refresh
// makes new cells: a late picture of the cells it replaced goes with them.
void showCellPicture(QWidget* cell, const QByteArray& base64, const QColor& ground,
                     const std::function<void(const QImage&, bool)>& show)
{
    // The decoder's `dropped` callback: a visible cell asks again at once by recursing, and a
    // hidden one waits for its next Show through AskWhenShown.
    const auto askAgain = [cell, base64, ground, show] {
        if (cell->isVisible()) {
            showCellPicture(cell, base64, ground, show);
        } else {
            new AskWhenShown(cell, [cell, base64, ground, show] { showCellPicture(cell, base64, ground, show); });
        }
    };
    bool decoded = false;
    // Side 64 matches the 64 x 64 icon size the button cells use.
    if (const std::optional<QImage> now =
            pluginSquareImageNowOrLater(base64, 64, ground, cell, show, askAgain, &decoded)) {
        show(*now, decoded);
        return;
    }
    // The placeholder is the plain square, passed with decoded set to true, so a button cell keeps
    // the picture layout (name below) until `show` is called again with the late square.
    show(pluginSquareImage(QByteArray(), 64, ground), true);
}

}  // namespace

PluginSheetViewController::PluginSheetViewController(QWidget* window, QObject* parent)
    : QObject(parent), currentlySelectedPluginButton(std::make_unique<PluginGroupButton>())
{
    setObjectName(QStringLiteral("pluginSheetViewController"));
    // Escape or any other cancel on the sheet goes through the same close path as the Close
    // button.
    Sheets::Sheet* sheet = Sheets::makeSheet(window, QStringLiteral("pluginSheet"));
    sheet->setCancelAction([this] { pluginCloseButtonAction(); });
    pluginSheet = sheet;
    pluginSheetTitle = new QLabel(pluginSheet);
    pluginSheetSubtitle = new QLabel(pluginSheet);
    pluginSheetScrollView = new QScrollArea(pluginSheet);
    pluginCloseButton = new QPushButton(pluginSheet);
    pluginSheetTitle->setObjectName(QStringLiteral("pluginSheetTitle"));
    pluginSheetSubtitle->setObjectName(QStringLiteral("pluginSheetSubtitle"));
    pluginSheetScrollView->setObjectName(QStringLiteral("pluginSheetScrollView"));
    pluginCloseButton->setObjectName(QStringLiteral("pluginCloseButton"));

    pluginSheetTitle->setTextFormat(Qt::PlainText);
    pluginSheetSubtitle->setTextFormat(Qt::PlainText);
    pluginSheetScrollView->setFrameShape(QFrame::NoFrame);
    // The scroll area keeps each grid document at the fixed size it is given instead of stretching
    // it.
    pluginSheetScrollView->setWidgetResizable(false);
    pluginSheetScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pluginCloseButton->setText(QCoreApplication::translate("Plugins", "Close"));
    // Keeps the button from becoming the dialog's default button when it takes focus.
    pluginCloseButton->setAutoDefault(false);
    connect(pluginCloseButton, &QPushButton::clicked, this, &PluginSheetViewController::pluginCloseButtonAction);
    layoutPanel();
}

void PluginSheetViewController::layoutPanel()
{
    // The scroll area is the document width plus the style's scroll-bar width, so a shown bar does
    // not cover the last column. With a 15-pixel bar: 347 wide, a panel of 387, the close button
    // at 525 and a panel 573 high.
    const int scrollWidth = kDocumentWidth + pluginSheetScrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                  pluginSheetScrollView);
    const int width = kMargin * 2 + scrollWidth;
    const int closeTop = kScrollTop + kMinimumDocumentHeight + 12;
    const int height = closeTop + kCloseHeight + 16;
    pluginSheetTitle->setGeometry(kMargin, kTitleTop, width - 2 * kMargin, 22);
    pluginSheetSubtitle->setGeometry(kMargin, kSubtitleTop, width - 2 * kMargin, 20);
    pluginSheetScrollView->setGeometry(kMargin, kScrollTop, scrollWidth, kMinimumDocumentHeight);
    pluginCloseButton->setGeometry(width - kMargin - 100, closeTop, 100, kCloseHeight);
    pluginSheet->setFixedSize(width, height);
}

void PluginSheetViewController::connectTile(PluginGroupView* tile)
{
    if (!tile) {
        return;
    }
    PluginGroupButton* button = tile->myPluginGroupButton;
    connect(button, &QAbstractButton::clicked, this, [this, button] { updateAndShowPluginSheet(button); });
}

bool PluginSheetViewController::isSheetVisible() const
{
    return pluginSheet && pluginSheet->isVisible();
}

void PluginSheetViewController::updateAndShowPluginSheet(const PluginGroupButton* button)
{
    trace("updateAndShowPluginSheet");
    if (!pluginSheet) {
        return;
    }
    PluginGroupButton& b = *currentlySelectedPluginButton;
    // The bar passes currentlySelectedPluginButton itself on a refresh; that check skips copying
    // the button onto itself.
    if (button && button != &b) {
        b.copyIdentityFrom(*button);
    }
    // The groups come from the last plug-in of the list with this identifier; without one the
    // tile's own groups stay.
    for (const auto& plugin : PluginManager::getInstance()->plugins()) {
        if (plugin && sameText(plugin->pluginInfo.pluginId, b.myPluginID)) {
            b.myPluginGroups = plugin->pluginGroups;
        }
    }

    QPalette palette = pluginSheet->palette();
    palette.setColor(QPalette::Window, uiLightGray());
    pluginSheet->setPalette(palette);
    pluginSheet->setAutoFillBackground(true);

    Stylizer& stylizer = Stylizer::sharedStylizer();
    pluginSheetTitle->setText(b.myPluginGroupName);
    stylizer.stylizeTextField(pluginSheetTitle, kBold, 14, calibratedBlack());
    pluginSheetSubtitle->setText(b.myPluginGroupDescription);
    stylizer.stylizeTextField(pluginSheetSubtitle, kRegular, 13, calibratedBlack());
    stylizer.stylizeTextButton(pluginCloseButton, kRegular, 14, calibratedWhite(), uiBlue(), calibratedWhite());

    qreal lastTop = 0;
    for (qsizetype g = 0; g < b.myPluginGroups.size(); ++g) {
        const QList<PluginUIElement>& elements = b.myPluginGroups.at(g).pluginUIElements;
        const qsizetype n = std::min<qsizetype>(elements.size(), kMaxElements);
        if (elements.size() > kMaxElements) {
            Message::debug(1, kClass,
                           QStringLiteral("Group \"%1\" has %2 elements; the sheet shows the first %3")
                               .arg(b.myPluginGroups.at(g).groupName)
                               .arg(elements.size())
                               .arg(kMaxElements));
        }
        // Rounds up to whole rows of four: 10 elements give 3 rows, 4 give 1 and 0 give none. The
        // height never falls below the minimum document height.
        const qsizetype rows = (n + 3) / 4;
        const qreal h = std::max<qreal>(rows * kPluginCellHeight, kMinimumDocumentHeight);
        // Cells are placed in bottom-left coordinates, so the first row starts one cell height
        // below the document's top edge.
        myPluginTop = h - kPluginCellHeight;
        lastTop = myPluginTop;
        myPluginLeft = 0;
        myPluginCellCounter = 0;
        auto* document = new QWidget();
        document->setObjectName(QStringLiteral("pluginSheetDocument"));
        document->setFixedSize(kDocumentWidth, static_cast<int>(h));
        for (qsizetype e = 0; e < n; ++e) {
            const PluginUIElement& element = elements.at(e);
            // Elements of any other type are skipped without taking a grid position.
            if (element.elementType == QLatin1String("Button")) {
                addPluginElementToView(document, b, g, e, false, false);
            } else if (element.elementType == QLatin1String("Information")) {
                // An information element with no name, text or picture still takes its grid slot,
                // as a blank cell.
                const bool blank =
                    element.name.isEmpty() && element.descriptionText.isEmpty() && element.imageData.isEmpty();
                addPluginElementToView(document, b, g, e, true, blank);
            }
        }
        // Replaces (and deletes) the previous grid.
        pluginSheetScrollView->setWidget(document);
        // Shows the vertical bar only when the grid is taller than the scroll area, and starts
        // each new grid at the top.
        const bool scrolls = pluginSheetScrollView->height() < document->height();
        pluginSheetScrollView->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        pluginSheetScrollView->verticalScrollBar()->setValue(0);
    }
    // Leaves the cursor at the start of the last grid's first row.
    myPluginLeft = 0;
    myPluginCellCounter = 0;
    myPluginTop = lastTop;

    // Badges of the tiles of this plug-in and group name take the count of the groups shown.
    if (!b.myPluginGroups.isEmpty()) {
        // The count comes from the last group in the list.
        const qint64 count = b.myPluginGroups.last().indicatorCount;
        for (const QPointer<PluginGroupView>& tile : std::as_const(myPluginGroupViews)) {
            // Both fields must match; on a group tile myPluginName holds the group's name, so only
            // tiles of that plug-in and group name change.
            if (tile && sameText(tile->myPluginGroupButton->myPluginID, b.myPluginID) &&
                sameText(tile->myPluginGroupButton->myPluginName, b.myPluginName)) {
                tile->applyIndicatorCount(count);
            }
        }
    }
    Sheets::beginSheet(pluginSheet);
}

void PluginSheetViewController::addPluginElementToView(QWidget* documentView, const PluginGroupButton& button,
                                                       qsizetype groupIndex, qsizetype elementIndex, bool isInfoOnly,
                                                       bool isBlankOnly)
{
    // groupIndex and elementIndex must be in range; the caller keeps elementIndex below the
    // group's capped count.
    const PluginUIElement& element = button.myPluginGroups.at(groupIndex).pluginUIElements.at(elementIndex);
    const QRectF frame(myPluginLeft, myPluginTop, kPluginCellWidth, kPluginCellHeight);
    const qreal h = documentView->height();
    QWidget* cell = nullptr;
    if (!isInfoOnly) {
        auto* view = new PluginElementButtonView(documentView);
        PluginElementButton* press = view->myPluginElementButton;
        press->myPluginElementID = element.elementId;
        press->myPluginID = button.myPluginID;
        press->setAccessibleName(element.name);
        // With a picture: the picture on the button, the name below; else the name on the button.
        showCellPicture(view, element.imageData, calibratedWhite(),
                        [view, press, name = element.name](const QImage& image, bool decoded) {
                            // A square with the decoded picture becomes the button's icon with the
                            // name as a caption below it. Without one, the name is drawn on the
                            // button, with '&' doubled so it is not read as a mnemonic.
                            if (decoded) {
                                press->setIcon(QIcon(QPixmap::fromImage(image)));
                                press->setIconSize(QSize(64, 64));
                                styleCaption(view->myPluginElementText, name, uiBlue());
                                return;
                            }
                            press->setIcon(QIcon());
                            view->myPluginElementText->clear();
                            press->setText(TextHelpers::doubleAmpersands(name));
                            Stylizer::sharedStylizer().stylizeButton(press, kRegular, 12, uiBlue(), uiDarkBlue());
                            // A button with neither picture nor name is drawn flat.
                            press->setFlat(name.isEmpty());
                        });
        connect(press, &QAbstractButton::clicked, this, [this, press] { sendPluginButtonPress(press); });
        cell = view;
    } else if (!isBlankOnly) {
        auto* view = new PluginElementInformationView(documentView);
        // Information cells show the square whether or not it holds the picture.
        showCellPicture(view, element.imageData, uiLightGray(), [view](const QImage& image, bool) {
            view->myPluginElementInformation->setPixmap(QPixmap::fromImage(image));
        });
        view->myPluginElementInformation->setAccessibleName(element.name);
        styleCaption(view->myPluginElementText, element.name, calibratedBlack());
        cell = view;
    } else {
        cell = new PluginElementBlankView(documentView);
    }
    // The frame is given in bottom-left coordinates and placed within the document's height.
    setFrameFromBottomLeft(cell, frame, h);
    cell->show();

    // Each fourth cell ends a row: cells 0 to 3 sit at left 0, 1, 2 and 3 cell widths, and cell 4
    // starts again at left 0 one row lower.
    if (++myPluginCellCounter == 4) {
        myPluginCellCounter = 0;
        myPluginLeft = 0;
        myPluginTop -= kPluginCellHeight;
    } else {
        myPluginLeft += kPluginCellWidth;
    }
}

void PluginSheetViewController::sendPluginButtonPress(const PluginElementButton* button)
{
    trace("sendPluginButtonPress");
    if (!button) {
        return;
    }
    // Without a current client data stream the press is not sent.
    if (const auto stream = ClientDataStream::currentInstance()) {
        stream->sendPluginButtonPress(button->myPluginID, button->myPluginElementID);
    }
}

void PluginSheetViewController::pluginCloseButtonAction()
{
    trace("pluginCloseButtonAction");
    Sheets::endSheet(pluginSheet);
}
