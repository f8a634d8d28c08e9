// The viewer window's zoom, avatar and annotation operations.
#include "viewer/ui/ViewPresentationWindow.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/CellButton.h"
#include "annotation/ui/ColorButtons.h"
#include "logging/Message.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "session/DisplayManager.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "ui/AvatarMaker.h"
#include "ui/BackingScale.h"
#include "ui/ImageDecoder.h"
#include "ui/TextHelpers.h"
#include "viewer/model/AvatarSlots.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/ViewerPictureStore.h"
#include "viewer/model/ViewerRules.h"
#include "viewer/model/ZoomRules.h"
#include "viewer/ui/AvatarButton.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ViewerServices.h"
#include "viewer/ui/ZoomButton.h"

#include <QSignalBlocker>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>

using ViewerRules::findUser;
using ViewerRules::listsDisplay;

namespace {

// The zoom toggles keep their state in which of these two image names they show.
const QString kClass = QStringLiteral("ViewPresentationWindow");
const QString kZoomScale = QStringLiteral("ZoomScale");
const QString kZoomScaleDepressed = QStringLiteral("ZoomScaleDepressed");

// Copies a button's state into a plain slot, so AvatarSlots::run can work on values rather than
// widgets.
AvatarSlots::Slot slotOf(const AvatarButton& button)
{
    AvatarSlots::Slot slot;
    slot.UUID = button.UUID();
    slot.avatar = button.avatar();
    slot.toolTip = button.accessibleName();
    slot.shown = !button.isHidden();
    slot.isSelected = button.isSelected();
    slot.isMe = button.isMe();
    slot.found = button.found();
    return slot;
}

// Writes a slot back onto a button. The bordered picture is drawn only for shown slots, and
// visibility is set last.
void showSlot(AvatarButton& button, const AvatarSlots::Slot& slot)
{
    button.setUUID(slot.UUID);
    button.setAvatar(slot.avatar);
    button.setIsSelected(slot.isSelected);
    button.setIsMe(slot.isMe);
    button.setFound(slot.found);
    button.setToolTip(TextHelpers::plainToolTip(slot.toolTip));
    button.setAccessibleName(slot.toolTip);
    if (slot.shown) {
        button.setImage(AvatarButton::drawAvatarBorder(slot.avatar, slot.isSelected));
    }
    button.setHidden(!slot.shown);
}

// The avatar picture of a user: the picture the hub holds for it, else the initials picture.
QImage avatarPicture(const QString& username, const QByteArray& avatarData)
{
    // Empty data, or data that decodes to a null or zero-height picture, falls back to the
    // username's initial.
    if (!avatarData.isEmpty()) {
        const QImage picture = ImageDecoder::avatar(avatarData, AvatarButton::kSide, BackingScale::maxBackingScaleFactor());
        if (!picture.isNull() && picture.height() > 0) {
            return picture;
        }
    }
    return AvatarMaker::createAvatar(AvatarButton::initialOf(username));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zoom

double ViewPresentationWindow::getMagnificationForWindowSize() const
{
    // With no stored picture there is nothing to fit, so the magnification stays at 1.
    const auto record = storedImageResponse();
    if (!record) {
        return 1.0;
    }
    return ZoomRules::magnificationForWindowSize(record->width, record->height,
                                                 QSizeF(screenshotFullSizeScrollView->size()));
}

void ViewPresentationWindow::applyZoomButtonRule()
{
    zoomIn->setEnabled(ZoomRules::zoomInEnabled(zoomLevel));
    zoomOut->setEnabled(ZoomRules::zoomOutEnabled(zoomLevel));
}

void ViewPresentationWindow::setFitToggleUp(bool up)
{
    // Up shows kZoomScale, which zoomFitClicked reads as "not fitting"; down shows
    // kZoomScaleDepressed.
    zoomFit->setImageNames(up ? kZoomScale : kZoomScaleDepressed, up ? kZoomScaleDepressed : kZoomScale);
}

// In fit mode the picture is refitted first. The magnification is then read back, so zoomLevel and
// the buttons follow the scroll view.
void ViewPresentationWindow::rezoom()
{
    if (fitToWindow) {
        screenshotFullSizeScrollView->magnifyToFitRect(screenshotFullSizeImageView->documentFrame());
    }
    zoomLevel = screenshotFullSizeScrollView->magnification();
    applyZoomButtonRule();
    resizeAnnotationBox();
}

void ViewPresentationWindow::zoomInClicked()
{
    zoomStep(ZoomRules::zoomInLevel(zoomLevel), &ZoomRules::zoomInLine);
}

void ViewPresentationWindow::zoomOutClicked()
{
    zoomStep(ZoomRules::zoomOutLevel(zoomLevel), &ZoomRules::zoomOutLine);
}

// An empty level means ZoomRules gives no further step. The magnification then stays, but fit mode
// still ends and the line is printed with the unchanged level. Steps are anchored at the document
// frame's bottom-left corner.
void ViewPresentationWindow::zoomStep(std::optional<double> level, QString (*line)(double))
{
    setFitToggleUp(true);
    if (level) {
        screenshotFullSizeScrollView->setMagnification(*level, screenshotFullSizeImageView->documentFrame().bottomLeft());
        zoomLevel = *level;
    }
    applyZoomButtonRule();
    fitToWindow = false;
    Message::print(line(zoomLevel));
    resizeAnnotationBox();
}

void ViewPresentationWindow::zoomFitClicked()
{
    // Both branches refit the picture once. Only fitToWindow decides whether later rezoom calls
    // keep refitting, so pressing the toggle off leaves the fitted size until the next zoom.
    if (zoomFit->imageName() == kZoomScale) {
        setFitToggleUp(false);
        fitToWindow = true;
    } else if (zoomFit->imageName() == kZoomScaleDepressed) {
        setFitToggleUp(true);
        fitToWindow = false;
    }
    screenshotFullSizeScrollView->magnifyToFitRect(screenshotFullSizeImageView->documentFrame());
    zoomLevel = screenshotFullSizeScrollView->magnification();
    applyZoomButtonRule();
    Message::print(ZoomRules::zoomFitLine(zoomLevel));
    resizeAnnotationBox();
}

void ViewPresentationWindow::zoomButtonAction()
{
    // Each call swaps the two image names, so the button alternates between up and down.
    if (zoomButton->imageName() == kZoomScale) {
        zoomButton->setImageNames(kZoomScaleDepressed, kZoomScale);
    } else if (zoomButton->imageName() == kZoomScaleDepressed) {
        zoomButton->setImageNames(kZoomScale, kZoomScaleDepressed);
    }
    fullImage = true;
    resizeAnnotationBox();
}

// After a live zoom the scroll view's magnification is the truth. Fit mode ends and its toggle
// goes up.
void ViewPresentationWindow::liveZoomDidEnd()
{
    resizeAnnotationBox();
    zoomLevel = screenshotFullSizeScrollView->magnification();
    applyZoomButtonRule();
    fitToWindow = false;
    setFitToggleUp(true);
}

// ---------------------------------------------------------------------------------------------
// Avatars

QImage ViewPresentationWindow::drawAvatarBorder(const QImage& image, bool isDepressed)
{
    return AvatarButton::drawAvatarBorder(image, isDepressed);
}

QString ViewPresentationWindow::getSelectedUUID() const
{
    // Returns the UUID of the first selected button among the four, or an empty string if none is
    // selected.
    for (const AvatarButton* button : {user1Button, user2Button, user3Button, user4Button}) {
        if (button->isSelected()) {
            return button->UUID();
        }
    }
    return QString();
}

void ViewPresentationWindow::addButtonAttributesWithButton(AvatarButton* button, const QString& username,
                                                           const QString& uniqueID, const QByteArray& avatarData)
{
    AvatarSlots::Slot slot;
    // The user is passed with its last field true, the same field the sharer list fills from
    // presentsTo.
    AvatarSlots::fill(slot, {uniqueID, username, avatarData, true}, avatarPicture(username, avatarData));
    showSlot(*button, slot);
}

void ViewPresentationWindow::updateSharingAvatars()
{
    Message::stackTrace(kClass, QStringLiteral("updateSharingAvatars"));
    if (m_closed) {
        return;
    }
    const ConnectedUserList users = UserManager::getInstance()->connectedUsers();
    // With no users the avatars are left as they are; only the picture request is scheduled.
    if (users.isEmpty()) {
        requestViewImageSoon();
        return;
    }
    // Built once. updateAnnotationConfiguration returns early while this list is empty, so it does
    // nothing until a call here has seen users.
    if (userButtons.size() != AvatarSlots::kSlotCount) {
        userButtons = {user1Button, user2Button, user3Button, user4Button};
    }

    // The four slots are read from the buttons, rearranged by AvatarSlots::run, then written back
    // in the loop below.
    AvatarSlots::Slots avatars;
    for (int j = 0; j < AvatarSlots::kSlotCount; ++j) {
        avatars[j] = slotOf(*userButtons[j]);
    }
    QList<AvatarSlots::User> sharers;
    for (const auto& user : users) {
        const auto mask = user->monitorMask();
        // A user without a monitor mask counts as not presenting to this window.
        sharers.append({user->uniqueId(), user->username(), user->avatarData(),
                        mask && ViewerRules::presentsTo(*mask, *monitorMask)});
    }
    // The callback supplies the picture for a user the run places in a slot.
    const auto result = AvatarSlots::run(avatars, sharers, AnnotationHub::ownUserID(), [](const AvatarSlots::User& user) {
        return avatarPicture(user.username, user.avatarData);
    });

    // The nobody-presents state is entered before the slots are redrawn, so its cleared picture
    // and texts are in place first.
    if (result.enteredNobodyPresents) {
        enterNobodyPresents();
    }
    for (int j = 0; j < AvatarSlots::kSlotCount; ++j) {
        showSlot(*userButtons[j], avatars[j]);
    }
    if (result.chosenUUID) {
        const auto chosen = findUser(users, *result.chosenUUID);
        // Nothing changes when the chosen presenter is already the viewed user, or has left the
        // list.
        if (chosen && !AnnotationRules::sameUserID(chosen->uniqueId(), selectedUser->uniqueId())) {
            // Another presenter (a take-over): the picture shown is not theirs.
            selectedUser = chosen;
            fullImage = true;
            screenshotImageViewInUse->clearImage();
        }
    }
    // Only hides the text, when at least one user shares. Showing it again is left to
    // enterNobodyPresents.
    if (result.sharerCount > 0 && !noOneSharingText->isHidden()) {
        noOneSharingText->hide();
        annotationView->setNoOneSharing(false);
    }
    requestViewImageSoon();
}

// Clears the picture, swaps the presenting text for the no-one-sharing text, and tells the canvas
// so.
void ViewPresentationWindow::enterNobodyPresents()
{
    screenshotImageViewInUse->clearImage();
    yourePresentingText->hide();
    noOneSharingText->show();
    noOneSharingText->raise();
    annotationView->setYouArePresenting(false);
    annotationView->setNoOneSharing(true);
    fullImage = true;
}

void ViewPresentationWindow::changeUsers(AvatarButton* sender)
{
    if (!sender || m_closed) {
        return;
    }
    // The click is checked against the current list, because the button may show a user who has
    // left.
    const ConnectedUserList users = UserManager::getInstance()->connectedUsers();
    const auto clicked = findUser(users, sender->UUID());
    if (!clicked) {
        // The user left before the click: the avatars catch up with the list.
        updateSharingAvatars();
        updateAnnotationConfiguration();
        return;
    }
    // The refresh timer is stopped while the selection changes, and restarted at the end.
    imageRefreshTimer.stop();
    // True when the click is on the avatar already selected. The picture, the stored response and
    // the text are then kept.
    bool sameAvatar = false;
    // Only the first selected button is cleared; the loop breaks there.
    for (AvatarButton* button : {user1Button, user2Button, user3Button, user4Button}) {
        if (button->isSelected()) {
            sameAvatar = AnnotationRules::sameUserID(button->UUID(), sender->UUID());
            button->setImage(drawAvatarBorder(button->avatar(), false));
            button->setIsSelected(false);
            break;
        }
    }
    annotationView->setUUID(sender->UUID());
    sender->setImage(drawAvatarBorder(sender->avatar(), true));
    sender->setIsSelected(true);
    selectedUser = clicked;
    fullImage = true;
    if (!sameAvatar) {
        screenshotImageViewInUse->clearImage();
        // The stored response is reset, so the previous presenter's picture is not drawn again for
        // the new one.
        if (const auto record = storedImageResponse()) {
            ViewerPictureStore::resetImageResponse(*record);
        }
        if (yourePresentingText->isHidden()) {
            yourePresentingText->show();
            yourePresentingText->raise();
        }
        // Clicking your own avatar shows "You're Presenting"; anyone else shows "Now loading:"
        // with their username.
        if (AnnotationRules::sameUserID(sender->UUID(), AnnotationHub::ownUserID())) {
            yourePresentingText->setText(tr("You're Presenting"));
            annotationView->setYouArePresenting(true);
        } else {
            yourePresentingText->setText(tr("Now loading:") + QLatin1Char(' ') + selectedUser->username());
        }
    }
    updateAnnotationConfiguration();
    // Single-shot, with the interval taken from ViewerServices.
    imageRefreshTimer.setSingleShot(true);
    imageRefreshTimer.start(ViewerServices::shared().imageRefreshInterval);
}

// ---------------------------------------------------------------------------------------------
// Annotation

void ViewPresentationWindow::updateAnnotationConfiguration()
{
    // Runs only after updateSharingAvatars has filled userButtons, and never for a closed window.
    if (userButtons.isEmpty() || m_closed) {
        return;
    }
    const ConnectedUserList users = UserManager::getInstance()->connectedUsers();
    bool aimed = false;
    for (const auto& user : users) {
        // The break leaves only the button loop; the user loop goes on, so if several users
        // matched, the last one's settings would stand.
        for (const AvatarButton* button : userButtons) {
            if (button->isSelected() && AnnotationRules::sameUserID(button->UUID(), user->uniqueId())) {
                annotationView->setUUID(button->UUID());
                annotationView->setAllowAnnotation(user->allowAnnotations());
                aimed = true;
                break;
            }
        }
    }
    // If a button is selected but its user is no longer listed, aimed stays false and the selected
    // UUID is not empty. The canvas then keeps its previous UUID and permission.
    if (!aimed && getSelectedUUID().isEmpty()) {
        // No avatar selected: the strokes go to the viewed user.
        const auto viewed = findUser(users, selectedUser->uniqueId());
        annotationView->setUUID(selectedUser->uniqueId());
        annotationView->setAllowAnnotation(viewed && viewed->allowAnnotations());
    }

    const QString ownID = AnnotationHub::ownUserID();
    const auto own = findUser(users, ownID);
    // The rights come from the canvas state, the hub version and the own user's listing and role.
    // ViewerRules alone decides whether the controls show.
    ViewerRules::AnnotationRights rights;
    rights.allow = annotationView->AllowAnnotation();
    rights.presenting = annotationView->YouArePresenting();
    rights.sharing = annotationView->NoOneSharing();
    rights.hubVersionMajor = AnnotationHub::hubVersionMajor();
    rights.ownUserListed = own != nullptr;
    rights.ownRoleAnnotatesRemotely = own && own->role() && own->role()->isGranted(SessionPermissions::CAN_REMOTELY_ANNOTATE);
    if (ViewerRules::annotationControlsShown(rights)) {
        AnnotationSettingsButton->show();
        AnnotationONOFFButton->show();
    } else {
        annotationView->cleanUp();
        AnnotationSettingsButton->hide();
        AnnotationONOFFButton->hide();
        annotationSettings->hide();
        // Without the controls nothing may be drawn for the hub.
        switchPenOff();
    }

    // Queued, so zoom fit is enabled and the zoom buttons re-evaluated after the current event is
    // handled. This happens only when at least one user is on this window's display.
    if (DisplayManager::getInstance()->usersOnDisplay(monitorID) >= 1) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                zoomFit->setEnabled(true);
                applyZoomButtonRule();
            },
            Qt::QueuedConnection);
    }
}

void ViewPresentationWindow::switchPenOff()
{
    // Already off when the toggle is unchecked and the canvas hidden: nothing to do.
    if (!AnnotationONOFFButton->isChecked() && annotationView->isHidden()) {
        return;
    }
    {
        // Blocks every signal of the toggle while it is unchecked here, so the uncheck triggers
        // nothing connected to it.
        const QSignalBlocker quiet(AnnotationONOFFButton);
        AnnotationONOFFButton->setChecked(false);
    }
    AnnotationButtonCell->setBackgroundColor(AnnotationMenuButtonCell->backgroundColor());
    annotationView->hide();
    annotationView->cleanUp();
}

// The canvas goes back to the origin even when there is no picture to lay it over.
void ViewPresentationWindow::resizeAnnotationBox()
{
    annotationView->move(0, 0);
    if (!screenshotImageViewInUse->hasImage()) {
        return;
    }
    annotationView->setViewScale(annotationScale);
    // The canvas lies over the part of the picture that shows, and maps its points into that part.
    const QSizeF picture(screenshotImageViewInUse->imageSize());
    const QRectF visible = screenshotFullSizeScrollView->documentVisibleRect();
    const QRectF shown = visible & QRectF(QPointF(0, 0), picture);
    const double m = screenshotFullSizeScrollView->scale();
    // The offset is scaled by m only, and the size by m and annotationScale. For example, a
    // visible rect (100,50,400,300) over a 450×320 picture gives shown (100,50,350,270); at m 2
    // and annotationScale 1 the canvas is 700×540 at (0,0).
    const QRectF onScreen((shown.x() - visible.x()) * m, (shown.y() - visible.y()) * m, shown.width() * m * annotationScale,
                          shown.height() * m * annotationScale);
    annotationView->setGeometry(onScreen.toRect());
    annotationView->setVisFrame(shown);
    annotationView->setImageSize(picture);
}

void ViewPresentationWindow::AnnotationSaveButtons()
{
    // Each swatch is added once, so repeated calls leave no duplicates.
    for (const MarkerColor color : swatchFieldOrder()) {
        AnnotationColorButton* button = swatch(color);
        if (!colorButtons.contains(button)) {
            colorButtons.append(button);
        }
    }
}

void ViewPresentationWindow::AnnotationSettingsButtonAction()
{
    if (annotationSettings->isHidden()) {
        annotationSettings->show();
        annotationSettings->raise();
        // The frame is placed only once: on the first opening, after a layout pass, at the button
        // matching the canvas color, offset by 4 pixels. If no button matches, placement is tried
        // again on the next opening.
        if (!m_colorFramePlaced) {
            if (annotationSettings->layout()) {
                annotationSettings->layout()->activate();
            }
            for (const PaletteSwatch& entry : annotationPalette()) {
                AnnotationColorButton* button = swatch(entry.marker);
                if (button && button->Color() == annotationView->Color()) {
                    AnnotationColorFrame->move(button->mapTo(annotationSettings, QPoint(-4, -4)));
                    m_colorFramePlaced = true;
                    break;
                }
            }
        }
        activateWindow();
    } else {
        annotationSettings->hide();
    }
}

void ViewPresentationWindow::AnnotationButtonAction()
{
    // The pen can never be turned on while the controls are hidden.
    if (AnnotationONOFFButton->isHidden()) {
        // The controls are off: the pen stays off, whoever pressed it.
        const QSignalBlocker quiet(AnnotationONOFFButton);
        AnnotationONOFFButton->setChecked(false);
        return;
    }
    // Turning on colors the cell with the pen color and brings the canvas up. Turning off restores
    // the menu cell color and clears the strokes through cleanUp.
    if (AnnotationONOFFButton->isChecked()) {
        AnnotationButtonCell->setBackgroundColor(annotationView->Color());
        annotationView->show();
        annotationView->raise();
        activateWindow();
    } else {
        AnnotationButtonCell->setBackgroundColor(AnnotationMenuButtonCell->backgroundColor());
        annotationView->hide();
        annotationView->cleanUp();
    }
    // The settings panel closes in both cases.
    annotationSettings->hide();
}

void ViewPresentationWindow::AnnotationSelectColor(AnnotationColorButton* sender)
{
    if (!sender) {
        return;
    }
    // The button list is filled lazily on the first color pick.
    if (colorButtons.isEmpty()) {
        AnnotationSaveButtons();
    }
    // The states set here must not run this again.
    {
        const QSignalBlocker quiet(sender);
        sender->setChecked(true);
    }
    for (AnnotationColorButton* button : colorButtons) {
        // Buttons are compared by color, so any other button with the sender's color keeps its
        // state.
        if (button->Color() != sender->Color()) {
            const QSignalBlocker quiet(button);
            button->setChecked(false);
        }
    }
    if (annotationSettings->layout()) {
        annotationSettings->layout()->activate();
    }
    // Marked placed, so opening the settings later does not move the frame back to its first spot.
    m_colorFramePlaced = true;
    const QPoint swatchOrigin = sender->mapTo(AnnotationColorFrame->parentWidget(), QPoint(0, 0));
    // Uses the same 4-pixel offset as the first placement.
    animateColorFrame(swatchOrigin - QPoint(4, 4));
    AnnotationCurrentColorCell->setBackgroundColor(sender->Color());
    annotationView->setColor(sender->Color());
    // The pen cell and toggle show the new color only while the pen is on.
    if (AnnotationONOFFButton->isChecked()) {
        AnnotationButtonCell->setBackgroundColor(annotationView->Color());
        AnnotationONOFFButton->setCurrentColor(annotationView->Color());
    }
}

void ViewPresentationWindow::animateColorFrame(const QPoint& to)
{
    // Made once, parented to the window, and reused. Each call stops a running move before
    // starting the next.
    if (!m_colorFrameAnimation) {
        m_colorFrameAnimation = new QPropertyAnimation(AnnotationColorFrame, "pos", this);
        m_colorFrameAnimation->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_colorFrameAnimation->stop();
    const auto duration = ViewerServices::shared().colorFrameAnimation;
    // A zero or negative duration moves the frame at once, without animating.
    if (duration.count() <= 0) {
        AnnotationColorFrame->move(to);
        return;
    }
    m_colorFrameAnimation->setDuration(int(duration.count()));
    m_colorFrameAnimation->setStartValue(AnnotationColorFrame->pos());
    m_colorFrameAnimation->setEndValue(to);
    m_colorFrameAnimation->start();
}
