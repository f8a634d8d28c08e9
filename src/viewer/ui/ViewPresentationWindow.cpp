/*
 * Runs a viewer window for one hub display. The constructor takes its controls from the content
 * controller and wires the zoom, avatar, annotation and arrow-key actions. requestViewImage asks
 * the hub for the selected presenter's picture, whole or as changes, and the refresh timer repeats
 * that while pictures keep arriving. Each piece from the event bridge is checked against the
 * viewed user and display and composed into the display's stored picture; a queued
 * flushPictureChanges then repaints, lays out the canvas and re-zooms once per pass of the event
 * loop. The first accepted piece places and shows the window, and every close path runs tearDown
 * once.
 */
#include "viewer/ui/ViewPresentationWindow.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/CellButton.h"
#include "annotation/ui/ColorButtons.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "logging/Message.h"
#include "session/ConnectedUser.h"
#include "session/Display.h"
#include "session/DisplayList.h"
#include "session/DisplayManager.h"
#include "session/UserManager.h"
#include "ui/Colors.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/PanningRules.h"
#include "viewer/model/ViewerPictureStore.h"
#include "viewer/model/ViewerRules.h"
#include "viewer/model/ZoomRules.h"
#include "viewer/ui/AvatarButton.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewPresentationViewController.h"
#include "viewer/ui/ViewPresentationWindowController.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ViewerServices.h"
#include "viewer/ui/ZoomButton.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

using ViewerRules::findUser;
using ViewerRules::listsDisplay;

namespace {

// The class name handed to the stack-trace detail calls in requestViewImage and
// streamNewImageEvent.
const QString kClass = QStringLiteral("ViewPresentationWindow");

// The user viewed before any presenter is chosen: "Anonymous" with an empty id and no avatar data,
// so selectedUser starts out non-null and the uniqueId() calls below need no null check.
std::shared_ptr<const ConnectedUser> placeholderUser()
{
    return std::make_shared<const ConnectedUser>(QString(), QString(), QStringLiteral("Anonymous"), QByteArray(),
                                                 false);
}

}  // namespace

ViewPresentationWindow::ViewPresentationWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), monitorMask(std::make_shared<DisplayList>()), selectedUser(placeholderUser())
{
    setObjectName(QStringLiteral("ViewPresentationWindow"));
    // tearDown calls deleteLater itself after QWidget::close and the closed signal, so Qt's close
    // must not delete the window on its own.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, uiLightGray());
    setPalette(ground);
    setAutoFillBackground(true);
    setMouseTracking(true);

    // The controls.
    contentViewController = new ViewPresentationViewController(this);
    // No margins, so the content controller fills the whole window below the optional menu bar.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentViewController);
    // The application's menus in the window's own bar, so that a person in the viewer reaches
    // them (Remote Annotation among them) and their shortcuts work here.
    if (const auto& makeBar = ViewerServices::shared().menuBar) {
        // The factory may return null; m_menuBar then stays null, and showFirstPicture places the
        // picture with no bar height.
        if ((m_menuBar = makeBar(this))) {
            layout->setMenuBar(m_menuBar);
        }
    }
    // The outlets are read once here, so the content controller must have built every control by
    // the time its constructor returns; annotationMoreButton and annotationButton are dereferenced
    // at once.
    ViewPresentationViewController* c = contentViewController;
    screenshotFullSizeScrollView = c->scrollView;
    screenshotFullSizeImageView = c->imageView;
    toolbarView = c->toolbarView;
    rootView = c->rootView;
    zoomButton = c->zoomButton;
    user1Button = c->avatarButtons[0];
    user2Button = c->avatarButtons[1];
    user3Button = c->avatarButtons[2];
    user4Button = c->avatarButtons[3];
    AnnotationCurrentColorCell = c->annotationSelectedColorButtonCell;
    AnnotationColorFrame = c->colorFrame;
    AnnotationSettingsButton = c->annotationMoreButton;
    AnnotationONOFFButton = c->annotationButton;
    AnnotationMenuButtonCell = c->annotationMoreButton->cell();
    AnnotationButtonCell = c->annotationButton->cell();
    annotationSettings = c->annotationSettings;
    noOneSharingText = c->noOneSharingText;
    yourePresentingText = c->yourePresentingText;
    annotationView = c->canvas;
    zoomIn = c->zoomIn;
    zoomFit = c->zoomFit;
    zoomOut = c->zoomOut;

    // A hidden image view that is in use until showFirstPicture switches to the full-size view, so
    // clearImage calls made before the first picture act on it.
    m_ownImageView = new ViewerImageView(this);
    m_ownImageView->hide();
    screenshotImageViewInUse = m_ownImageView;

    // A hidden colour button that starts out yellow.
    currentColor = new ColorButton(this);
    currentColor->hide();
    currentColor->setColor(QStringLiteral("yellow"));
    currentColor->setColorCode(0xFFFFFF00u);

    // The actions.
    connect(zoomIn, &QPushButton::clicked, this, &ViewPresentationWindow::zoomInClicked);
    connect(zoomOut, &QPushButton::clicked, this, &ViewPresentationWindow::zoomOutClicked);
    connect(zoomFit, &QPushButton::clicked, this, &ViewPresentationWindow::zoomFitClicked);
    connect(zoomButton, &QPushButton::clicked, this, &ViewPresentationWindow::zoomButtonAction);
    // Each avatar passes itself to changeUsers, which learns from it which presenter was picked.
    for (AvatarButton* avatar : {user1Button, user2Button, user3Button, user4Button}) {
        connect(avatar, &QPushButton::clicked, this, [this, avatar] { changeUsers(avatar); });
    }
    connect(AnnotationSettingsButton, &QPushButton::clicked, this, &ViewPresentationWindow::AnnotationSettingsButtonAction);
    // Any change of the pen or a swatch by the user (a click, the keyboard, a screen reader's Toggle) acts.
    connect(AnnotationONOFFButton, &QPushButton::toggled, this, &ViewPresentationWindow::AnnotationButtonAction);
    // Each lambda captures its own swatch, so AnnotationSelectColor learns which one changed;
    // toggled fires on both checking and unchecking.
    for (const MarkerColor color : swatchFieldOrder()) {
        AnnotationColorButton* button = swatch(color);
        connect(button, &QPushButton::toggled, this, [this, button] { AnnotationSelectColor(button); });
    }
    // While annotation is on a drag draws on the canvas instead of panning.
    screenshotFullSizeScrollView->setPanningAllowed([this] { return annotationView->isHidden(); });
    // The canvas follows the visible part of the picture.
    connect(screenshotFullSizeScrollView, &ViewPresentationScrollView::boundsChanged, this,
            &ViewPresentationWindow::resizeAnnotationBox);

    // The arrows pan from whichever control has the focus: the buttons would take them to move
    // the focus. A control that edits text keeps them (it takes the shortcut override).
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        // One window-wide shortcut per arrow key, so the pan works whichever child has the focus.
        auto* arrow = new QShortcut(QKeySequence(key), this);
        arrow->setContext(Qt::WindowShortcut);
        connect(arrow, &QShortcut::activated, this, [this, key] { panWithArrow(key); });
    }

    // The refresh only needs to be roughly periodic, so a coarse timer is enough.
    imageRefreshTimer.setTimerType(Qt::CoarseTimer);
    // Each tick sends one request. streamNewImageEvent starts the timer; it stops when nobody
    // presents, when the viewed user is oneself, and on teardown.
    connect(&imageRefreshTimer, &QTimer::timeout, this, &ViewPresentationWindow::requestViewImage);

    // tearDown disconnects every bridge signal aimed at this window, this one included.
    connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamNewImageEvent, this,
            &ViewPresentationWindow::streamNewImageEvent);
}

ViewPresentationWindow::~ViewPresentationWindow() = default;

AnnotationColorButton* ViewPresentationWindow::swatch(MarkerColor color) const
{
    return contentViewController->swatchButton(color);
}

// A linear search of the palette by exact outlet name; null when no entry matches.
AnnotationColorButton* ViewPresentationWindow::swatch(const QString& outletName) const
{
    for (const PaletteSwatch& entry : annotationPalette()) {
        if (entry.swatchOutlet == outletName) {
            return swatch(entry.marker);
        }
    }
    return nullptr;
}

// Keyed by monitorID; it may be null, and every caller checks.
std::shared_ptr<ImageResponse> ViewPresentationWindow::storedImageResponse() const
{
    return ViewerPictureStore::imageResponse(monitorID);
}

void ViewPresentationWindow::sendImageRequest(const QString& userID, bool full)
{
    // With no hook set in the services, no request is sent.
    if (const auto& send = ViewerServices::shared().sendImageRequest) {
        send(userID, full);
    }
}

// ---------------------------------------------------------------------------------------------
// Image requests

void ViewPresentationWindow::requestViewImageSoon()
{
    // The user list often changes several times in one pass (a take-over, a burst of updates):
    // one request per window and pass. It asks for the whole picture when any of them wanted it,
    // since fullImage stays set until a request is sent.
    if (m_requestPending || m_closed) {
        return;
    }
    // The flag is cleared inside the queued call before requesting, so a call made during
    // requestViewImage queues a fresh one instead of being lost.
    m_requestPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_requestPending = false;
            requestViewImage();
        },
        Qt::QueuedConnection);
}

void ViewPresentationWindow::requestViewImage()
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("requestViewImage"));
    if (m_closed) {
        return;
    }
    // The presenter count comes from the display manager, and the user lists decide who is viewed.
    const auto displays = DisplayManager::getInstance();
    const qint64 presenting = displays->usersOnDisplay(monitorID);
    // Nobody to show: reset the stored picture, ask for the whole picture next time, blank the
    // view, stop the ticks and disable the zoom buttons.
    const auto nobodyPresents = [this] {
        if (const auto record = storedImageResponse()) {
            ViewerPictureStore::resetImageResponse(*record);
        }
        fullImage = true;
        screenshotImageViewInUse->clearImage();
        imageRefreshTimer.stop();
        for (ZoomButton* button : {zoomFit, zoomIn, zoomOut}) {
            button->setEnabled(false);
            button->update();
        }
    };
    // A count of zero or below counts as nobody presenting.
    if (presenting <= 0) {
        nobodyPresents();
        return;
    }

    // The viewed user must still be connected and still list this display. fullImage is true only
    // for the first request after a reset; for example the first tick sends a full request and
    // later ticks send changes.
    const auto viewed = findUser(UserManager::getInstance()->connectedUsers(), selectedUser->uniqueId());
    if (viewed && listsDisplay(*viewed, monitorID)) {
        sendImageRequest(selectedUser->uniqueId(), fullImage);
        fullImage = false;
        Message::print(QStringLiteral("requesting ViewImage"));
        return;
    }

    // The viewed user left or stopped presenting here: view the display's first presenter.
    screenshotImageViewInUse->clearImage();
    const auto display = displays->displayAt(monitorID);
    // value(0) yields a null pointer on an empty list, which the check below catches.
    const auto first = display ? display->userList().value(0) : nullptr;
    if (!first) {
        // The counts and the lists disagree: as if nobody presented.
        nobodyPresents();
        return;
    }
    // A new presenter's picture has to arrive whole, so this request is forced full and later ones
    // are changes.
    fullImage = true;
    selectedUser = first;
    sendImageRequest(selectedUser->uniqueId(), true);
    fullImage = false;
}

// ---------------------------------------------------------------------------------------------
// Pictures

void ViewPresentationWindow::printOncePerAnswer(bool& printed, const QString& line)
{
    // The pieces of one answer arrive in one pass of the event loop; the flags clear after it.
    if (printed) {
        return;
    }
    // For example, ten mismatched tiles in one pass print one line; the reset below is queued only
    // once for both flags.
    printed = true;
    Message::print(line);
    if (!m_printResetPending) {
        m_printResetPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_printResetPending = false;
                m_mismatchPrinted = false;
                m_mirroringPrinted = false;
            },
            Qt::QueuedConnection);
    }
}

void ViewPresentationWindow::streamNewImageEvent(const std::shared_ptr<const ImageResponse>& response)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("streamNewImageEvent"));
    if (m_closed || !response) {
        return;
    }
    const ImageResponse& piece = *response;
    // Pieces for any user other than the viewed one are dropped.
    if (!AnnotationRules::sameUserID(piece.userID, selectedUser->uniqueId())) {
        printOncePerAnswer(m_mismatchPrinted, QStringLiteral("MISMATCH for ") + windowTitle());
        return;
    }
    const ConnectedUserList users = UserManager::getInstance()->connectedUsers();
    // A presenter still connected but no longer listing this display is dropped; a presenter
    // missing from the list passes this check.
    if (const auto presenter = findUser(users, piece.userID); presenter && !listsDisplay(*presenter, monitorID)) {
        printOncePerAnswer(m_mirroringPrinted, QStringLiteral("Must have been mirroring but is no longer"));
        return;
    }
    // The timer starts only if it is idle and the viewed user is not oneself, and it repeats at
    // the services' interval.
    if (!imageRefreshTimer.isActive() && !AnnotationRules::sameUserID(selectedUser->uniqueId(), AnnotationHub::ownUserID())) {
        imageRefreshTimer.setSingleShot(false);
        imageRefreshTimer.start(ViewerServices::shared().imageRefreshInterval);
    }

    // With no stored record the piece is ignored, though the timer may already have started.
    const auto record = storedImageResponse();
    if (!record) {
        return;
    }
    // The changed area is gathered into m_dirty even when the piece is not accepted, so a partly
    // composed picture is still repainted.
    const viewer::ComposeResult result = m_composer.compose(*record, piece);
    m_dirty |= result.dirty;
    if (!result.accepted()) {
        if (!result.dirty.isEmpty() && !m_flushPending) {
            m_flushPending = true;
            QMetaObject::invokeMethod(this, &ViewPresentationWindow::flushPictureChanges, Qt::QueuedConnection);
        }
        return;
    }
    // The first accepted piece shows and places the window before the flush is queued.
    if (!madeVisibleOnce) {
        showFirstPicture(piece);
    }
    // One flush per pass of the event loop, however many pieces arrive.
    if (!m_flushPending) {
        m_flushPending = true;
        QMetaObject::invokeMethod(this, &ViewPresentationWindow::flushPictureChanges, Qt::QueuedConnection);
    }
}

void ViewPresentationWindow::flushPictureChanges()
{
    m_flushPending = false;
    if (m_closed) {
        return;
    }
    // Another presenter's picture is shown; viewing oneself shows the notice instead.
    if (!AnnotationRules::sameUserID(selectedUser->uniqueId(), AnnotationHub::ownUserID())) {
        showStoredImage();
    } else {
        // Viewing oneself: no picture, the notice, and no more requests.
        screenshotImageViewInUse->clearImage();
        // The notice is set up once; the timer stops along with it.
        if (yourePresentingText->isHidden()) {
            yourePresentingText->setText(tr("You're Presenting"));
            yourePresentingText->show();
            annotationView->setYouArePresenting(true);
            yourePresentingText->raise();
            imageRefreshTimer.stop();
        }
    }
    // Cleared after the repaint, so the next pass gathers changes from empty; the canvas layout,
    // the annotation settings and the zoom then follow the new picture.
    m_dirty = QRect();
    resizeAnnotationBox();
    updateAnnotationConfiguration();
    rezoom();
}

// A new record is shown whole; the same record repaints only the gathered area.
void ViewPresentationWindow::showStoredImage()
{
    const auto record = storedImageResponse();
    if (screenshotImageViewInUse->record() != record) {
        screenshotImageViewInUse->showRecord(record);
    } else {
        screenshotImageViewInUse->repaintPicture(m_dirty);
    }
    if (!yourePresentingText->isHidden()) {
        yourePresentingText->hide();
        annotationView->setYouArePresenting(false);
    }
}

void ViewPresentationWindow::showFirstPicture(const ImageResponse& response)
{
    madeVisibleOnce = true;
    // From now on resize and activation events are handled.
    m_delegateActive = true;
    // UniqueConnection keeps a repeated call from connecting twice.
    connect(screenshotFullSizeScrollView, &ViewPresentationScrollView::liveMagnifyEnded, this,
            &ViewPresentationWindow::liveZoomDidEnd, Qt::UniqueConnection);
    screenshotImageViewInUse = screenshotFullSizeImageView;
    screenshotImageViewInUse->showRecord(storedImageResponse());
    screenshotFullSizeScrollView->show();

    const QScreen* screen = this->screen();
    // Without a screen a fixed rectangle stands in for both the available and the whole area.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QRect whole = screen ? screen->geometry() : available;
    // The picture at 1.0, in logical pixels.
    const QSize picture = (QSizeF(qreal(response.width), qreal(response.height)) *
                           ZoomRules::pictureUnit(devicePixelRatioF())).toSize();
    // The menu bar stands above the picture; a narrow window wraps its titles onto more rows.
    const auto place = [&](int menuBarHeight) {
        return PanningRules::placeFirstPicture(picture, toolbarView->width(), menuBarHeight, available, whole, size());
    };
    // The picture is first placed with a one-row bar; if the bar wraps at that frame width (say a
    // hint of 24 but 48 from heightForWidth), it is placed again with 48.
    auto placement = place(m_menuBar ? m_menuBar->sizeHint().height() : 0);
    if (m_menuBar) {
        const int wrapped = m_menuBar->heightForWidth(placement.frame.width());
        if (wrapped > m_menuBar->sizeHint().height()) {
            placement = place(wrapped);
        }
    }
    // A one-to-one fit opens at magnification 1.0 at the origin with fit off; otherwise the window
    // opens in fit mode.
    if (placement.oneToOne) {
        setGeometry(placement.frame);
        zoomLevel = 1.0;
        screenshotFullSizeScrollView->setMagnification(1.0, QPointF(0, 0));
        fitToWindow = false;
        setFitToggleUp(true);
    } else {
        setGeometry(placement.frame);
        fitToWindow = true;
        setFitToggleUp(false);
    }
    // Shown and activated before the avatars and the annotation controls are refreshed and the
    // signal is sent.
    show();
    raise();
    activateWindow();
    updateSharingAvatars();
    updateAnnotationConfiguration();
    emit firstPictureShown(monitorID);
}

// ---------------------------------------------------------------------------------------------
// Closing

void ViewPresentationWindow::closeWindow()
{
    // The user-initiated close: this window's controllers are also removed from the open viewers.
    tearDown(true);
}

void ViewPresentationWindow::closeWithoutController()
{
    // The controller is going away, so the pointer is cleared first and the list is left alone.
    m_controller = nullptr;
    tearDown(false);
}

void ViewPresentationWindow::tearDown(bool dropControllers)
{
    // m_closed makes the teardown run once; later calls, and requests or pictures still queued,
    // return early.
    if (m_closed) {
        return;
    }
    m_closed = true;
    Message::print(QStringLiteral("windowWillClose: ") + windowTitle());
    disconnect(ConnectionEventBridge::getInstance().get(), nullptr, this, nullptr);
    contentViewController->stopListening();
    imageRefreshTimer.stop();
    // The front-viewer registration is cleared only by a window that is active and past its first
    // picture.
    if (QWidget::isActiveWindow() && m_delegateActive) {
        if (const auto& front = ViewerServices::shared().registerFrontViewPresentationWindow) {
            front(nullptr);
        }
    }
    if (dropControllers) {
        ViewPresentationWindowController::removeControllersOf(this);
    }
    if (const auto record = storedImageResponse()) {
        ViewerPictureStore::resetImageResponse(*record);
    }
    // close() triggers closeEvent, which sees m_closed already set and queues nothing more.
    QWidget::close();
    emit closed();
    deleteLater();
}

void ViewPresentationWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A user or window-manager close queues closeWindow so it runs after this event returns;
    // tearDown's guard makes a second queued call harmless.
    if (!m_closed) {
        // Closed by the user or the window manager: the same steps.
        QMetaObject::invokeMethod(this, &ViewPresentationWindow::closeWindow, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------------------
// Window events

void ViewPresentationWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes before the first picture are ignored.
    if (m_delegateActive) {
        windowDidResize();
    }
}

void ViewPresentationWindow::windowDidResize()
{
    Message::print(QStringLiteral("windowDidResize: %1 x %2").arg(width()).arg(height()));
    if (fitToWindow) {
        // In fit mode the picture is refitted, and the zoom level is then read back from the
        // scroll view.
        screenshotFullSizeScrollView->magnifyToFitRect(screenshotFullSizeImageView->documentFrame());
    }
    zoomLevel = screenshotFullSizeScrollView->magnification();
    applyZoomButtonRule();
    resizeAnnotationBox();
}

void ViewPresentationWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only activation changes count, and only after the first picture and before closing.
    if (event->type() != QEvent::ActivationChange || !m_delegateActive || m_closed) {
        return;
    }
    // The viewer that was last the active window stays the front viewer when another window
    // becomes active: a click on a menu bar makes that bar's window active, and the Remote
    // Annotation menu acts on the viewer the person was in.
    if (!QWidget::isActiveWindow()) {
        return;
    }
    if (const auto& front = ViewerServices::shared().registerFrontViewPresentationWindow) {
        front(this);
    }
}

void ViewPresentationWindow::keyPressEvent(QKeyEvent* event)
{
    // The base class handles the key first; the event is accepted only when an arrow actually
    // panned.
    QWidget::keyPressEvent(event);
    if (panWithArrow(event->key())) {
        event->accept();
    }
}

bool ViewPresentationWindow::panWithArrow(int key)
{
    // No origin means the key is not an arrow. Without a document view there is nothing to pan, so
    // the key is left unhandled.
    const auto origin = PanningRules::arrowKeyOrigin(key, screenshotFullSizeScrollView->documentVisibleRect().topLeft());
    if (!origin || !screenshotFullSizeScrollView->documentView()) {
        return false;
    }
    screenshotFullSizeScrollView->scrollToPoint(*origin);
    return true;
}
