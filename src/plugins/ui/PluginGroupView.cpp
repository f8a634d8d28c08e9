/*
 * Builds and fills the plug-in bar's tiles, one per group of each plug-in. makePluginGroupViews
 * places the tiles side by side from a left offset and has each one copy its plug-in's identity
 * into its button, then show the group's icon, title and badge. An icon may arrive later from a
 * worker, so the callbacks first check that the tile still holds the same data. A retry requested
 * while the tile is hidden waits for showEvent. The badge's two views are parented to the tile
 * only while the count is positive, which is why the destructor deletes them when they are
 * detached.
 */
#include "plugins/ui/PluginGroupView.h"

#include "logging/Message.h"
#include "platform/Fonts.h"
#include "platform/NamedImages.h"
#include "plugins/PluginUI.h"
#include "plugins/ui/PluginImage.h"
#include "ui/BackingScale.h"
#include "ui/BottomLeftFrames.h"
#include "ui/Colors.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"

#include <QCoreApplication>

#include <optional>

namespace {

const QString kClass = QStringLiteral("PluginGroupView");

QString indicatorName()
{
    return QCoreApplication::translate("Plugins", "Plugin Indicator Count");
}

void styleBadgeViews(QLabel* background, PluginIndicatorCountText* number)
{
    background->setAlignment(Qt::AlignCenter);
    background->setPixmap(platform::NamedImages::pixmap(QStringLiteral("PluginIndicator"), QSizeF(30, 30),
                                                        BackingScale::maxBackingScaleFactor()));
    // The badge is decoration over the icon: a click anywhere on it reaches the button.
    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    number->setAlignment(Qt::AlignCenter);
    // The accessible name is fixed; the count itself goes into the accessible description in
    // applyIndicatorCount.
    number->setAccessibleName(indicatorName());
}

}  // namespace

PluginGroupButton::PluginGroupButton(QWidget* parent) : ImageButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

// Copies only the identity texts and the group list; the image, the accessible name and the focus
// stay with this button.
void PluginGroupButton::copyIdentityFrom(const PluginGroupButton& other)
{
    myPluginID = other.myPluginID;
    myPluginName = other.myPluginName;
    myPluginDescription = other.myPluginDescription;
    myPluginCompany = other.myPluginCompany;
    myPluginCopyright = other.myPluginCopyright;
    myPluginGroupName = other.myPluginGroupName;
    myPluginGroupDescription = other.myPluginGroupDescription;
    myPluginGroups = other.myPluginGroups;
}

PluginIndicatorCountText::PluginIndicatorCountText(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Transparent to the mouse like the badge background, so a click on the number reaches the
    // group button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

// Both badge views are owned through unique_ptr, have no parent, and start with an empty frame at
// the origin.
PluginIndicator::PluginIndicator()
    : myPluginIndicatorCountBackground(std::make_unique<QLabel>()),
      myPluginIndicatorCountText(std::make_unique<PluginIndicatorCountText>())
{
    myPluginIndicatorCountBackground->setGeometry(0, 0, 0, 0);
    myPluginIndicatorCountText->setGeometry(0, 0, 0, 0);
}

PluginIndicator::~PluginIndicator() = default;

// The badge views are created without a parent; they join the tile only when applyIndicatorCount
// has a count to show.
PluginGroupView::PluginGroupView(QWidget* parent)
    : QWidget(parent), myPluginGroupButton(new PluginGroupButton(this)), myPluginGroupText(new QLabel(this)),
      myPluginIndicatorCountBackground(new QLabel()), myPluginIndicatorCountText(new PluginIndicatorCountText())
{
    resize(kWidth, kHeight);
    // Frames are measured from the tile's bottom-left. The icon at y 56 sits above the title's
    // band from 16 to 46, and the badge number's frame sits 2 below its background.
    setFrameFromBottomLeft(myPluginGroupButton, {23.5, 56, kIconSide, kIconSide}, kHeight);
    setFrameFromBottomLeft(myPluginGroupText, {8, 16, 80, 30}, kHeight);
    setFrameFromBottomLeft(myPluginIndicatorCountBackground, {50, 82, 30, 30}, kHeight);
    setFrameFromBottomLeft(myPluginIndicatorCountText, {50, 80, 30, 30}, kHeight);

    myPluginGroupText->setTextFormat(Qt::PlainText);
    // Auto-fill with the light gray palette gives the title an opaque background.
    myPluginGroupText->setAutoFillBackground(true);
    QPalette palette = myPluginGroupText->palette();
    palette.setColor(QPalette::Window, uiLightGray());
    myPluginGroupText->setPalette(palette);

    styleBadgeViews(myPluginIndicatorCountBackground, myPluginIndicatorCountText);
}

// A badge view parented to the tile is deleted with it by Qt, so only a detached one is deleted
// here; deleting both would delete one twice.
PluginGroupView::~PluginGroupView()
{
    // The badge's views belong to the tile also while they are not shown in it.
    if (myPluginIndicatorCountText->parent() != this) {
        delete myPluginIndicatorCountText;
    }
    if (myPluginIndicatorCountBackground->parent() != this) {
        delete myPluginIndicatorCountBackground;
    }
}

void PluginGroupView::setTitle(const QString& title)
{
    myPluginGroupText->setText(title);
    Stylizer::sharedStylizer().stylizeTextField(myPluginGroupText, QStringLiteral("ZorvoClear-Regular"), 12, uiBlue(),
                                                Qt::AlignHCenter | Qt::AlignTop, 8, 14);
}

void PluginGroupView::fillWithPluginGroup(const PluginUI& plugin, qsizetype groupIndex)
{
    // An out-of-range index leaves the tile unchanged; for example, a plug-in with 2 groups
    // accepts only indexes 0 and 1.
    if (groupIndex < 0 || groupIndex >= plugin.pluginGroups.size()) {
        return;
    }
    const PluginUIElementGroup& group = plugin.pluginGroups.at(groupIndex);
    PluginGroupButton* button = myPluginGroupButton;
    button->myPluginID = plugin.pluginInfo.pluginId;
    button->myPluginDescription = plugin.pluginInfo.pluginDescription;
    button->myPluginCompany = plugin.pluginInfo.pluginCompany;
    button->myPluginCopyright = plugin.pluginInfo.pluginCopyright;
    // Both name fields take the group's name, so the title shows the group rather than the
    // plug-in's own name.
    button->myPluginName = group.groupName;
    button->myPluginGroupName = group.groupName;
    button->myPluginGroupDescription = group.descriptionText;
    // Every tile keeps the plug-in's whole group list, not only its own group.
    button->myPluginGroups = plugin.pluginGroups;
    showIcon(group.groupImageData);
    button->setAccessibleName(group.groupName);
    setTitle(button->myPluginName);
    applyIndicatorCount(group.indicatorCount);
}

void PluginGroupView::showIcon(const QByteArray& base64)
{
    // Each call replaces the remembered data and clears any pending retry, so callbacks from an
    // earlier icon lose to the newest one.
    m_iconData = base64;
    m_askAgain = false;
    // Compares the buffer pointers first as a cheap check, then the bytes. base64 is captured by
    // value, so its buffer outlives the call.
    const auto stillShown = [this, base64] { return m_iconData.constData() == base64.constData() || m_iconData == base64; };
    // A picture that takes long to decode comes from a worker; the white square stands in.
    const std::optional<QImage> icon = pluginSquareImageNowOrLater(
        base64, kIconSide, calibratedWhite(), this,
        [this, stillShown](const QImage& image, bool) {
            // Delivers the decoded picture; the bool argument is not used here.
            if (stillShown()) {
                myPluginGroupButton->setImage(image);
            }
        },
        [this, stillShown] {
            if (!stillShown()) {
                return;
            }
            // A hidden tile defers the retry to showEvent instead of decoding a picture that is
            // not on screen.
            if (isVisible()) {
                showIcon(m_iconData);
            } else {
                m_askAgain = true;
            }
        });
    // When nothing is ready yet, the square built from empty data is shown until the callback sets
    // the decoded picture.
    myPluginGroupButton->setImage(icon ? *icon : pluginSquareImage(QByteArray(), kIconSide, calibratedWhite()));
}

void PluginGroupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs the retry that the callback deferred while the tile was hidden.
    if (m_askAgain) {
        showIcon(m_iconData);
    }
}

void PluginGroupView::applyIndicatorCount(qint64 count)
{
    // Any count below 1, including 0 and negative values, takes the path below and removes the
    // badge.
    if (count >= 1) {
        const QString digits = QString::number(count);
        myPluginIndicatorCountText->setText(digits);
        myPluginIndicatorCountText->setAccessibleDescription(digits);
        Stylizer::sharedStylizer().stylizeTextField(myPluginIndicatorCountText, QStringLiteral("ZorvoClear-Bold"), 14,
                                                    calibratedWhite());
        // Background first, then the number above it.
        for (QWidget* view : {static_cast<QWidget*>(myPluginIndicatorCountBackground),
                              static_cast<QWidget*>(myPluginIndicatorCountText)}) {
            if (view->parent() != this) {
                // Reparents only when needed, because the views may already belong to the tile
                // from an earlier count.
                view->setParent(this);
            }
            // Raising in loop order puts the number above the background, and both above the group
            // button.
            view->raise();
            view->show();
        }
        return;
    }
    // The views are detached rather than hidden; the destructor then deletes them, since the tile
    // no longer owns them.
    myPluginIndicatorCountBackground->setParent(nullptr);
    myPluginIndicatorCountText->setText(QString());
    myPluginIndicatorCountText->setAccessibleDescription(QString());
    myPluginIndicatorCountText->setParent(nullptr);
}

QList<PluginGroupView*> PluginGroupView::makePluginGroupViews(const QList<std::shared_ptr<const PluginUI>>& plugins,
                                                              QWidget* parent, int left)
{
    QList<PluginGroupView*> tiles;
    qsizetype leftOut = 0;
    for (const auto& plugin : plugins) {
        if (!plugin) {
            continue;
        }
        for (qsizetype g = 0; g < plugin->pluginGroups.size(); ++g) {
            // Groups beyond kMaxTiles are counted but not created. Counting continues so that the
            // message reports the full number left out.
            if (tiles.size() >= kMaxTiles) {
                ++leftOut;
                continue;
            }
            auto* tile = new PluginGroupView(parent);
            // Tiles are placed by index along one row at y 0; the third tile's x, for example, is
            // left + 2 * kWidth.
            tile->move(left + kWidth * static_cast<int>(tiles.size()), 0);
            tile->fillWithPluginGroup(*plugin, g);
            tile->show();
            tiles.append(tile);
        }
    }
    // One message per call, whatever the number of groups left out.
    if (leftOut > 0) {
        Message::debug(1, kClass,
                       QStringLiteral("The plug-in bar shows %1 groups; %2 more are left out").arg(kMaxTiles).arg(leftOut));
    }
    return tiles;
}
