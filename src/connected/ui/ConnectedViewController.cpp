/*
 * Drives the connected screen: fixed header, hidden banner, scrolling list of display panels,
 * foldable plug-in bar and Disconnect button, updated by hub events the ConnectionEventBridge
 * relays. Each room configuration rebuilds the panels, one or two displays each, with a fresh
 * ButtonManager and per-display lists indexed by hub display; every control carries that index in
 * its "tag" property for the action slots. Actions reach audio, sharing and viewers through
 * ConnectedServices. Leaving runs tearDown, which increments m_session and clears every list,
 * while m_sessionEnding keeps a drop plus the connection's end to one alert.
 */
#include "connected/ui/ConnectedViewController.h"

#include "audio/model/AudioManager.h"
#include "connected/ui/BannerEffect.h"
#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedServices.h"
#include "connected/ui/DisplayPanels.h"
#include "files/FileService.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/DispatchQueue.h"
#include "platform/Fonts.h"
#include "plugins/PluginManager.h"
#include "plugins/ui/DisclosureButton.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "ui/Colors.h"
#include "ui/ElidingLabel.h"
#include "ui/ImageTool.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"
#include "viewer/ui/ViewPresentationWindow.h"

#include <QGraphicsOpacityEffect>
#include <QScrollBar>

#include <cmath>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");
// Names longer than this many graphemes are cut: an 18-grapheme name shows its first 17 plus
// "...", a 17-grapheme name shows whole. Counting graphemes keeps accented letters and emoji from
// being split.
constexpr int kMaxNameGraphemes = 17;

// The hub display a control names: its "tag" property; -1 without one.
int tagOf(const QObject* control)
{
    // A null control, no "tag" property or a non-numeric one all leave ok false and give -1;
    // viewScreen's range check rejects that value.
    bool ok = false;
    const int tag = control ? control->property("tag").toInt(&ok) : -1;
    return ok ? tag : -1;
}

void setTag(QObject* control, int tag)
{
    if (control) {
        control->setProperty("tag", tag);
    }
}

template <typename T>
T* at(const QList<QPointer<T>>& list, qsizetype i)
{
    // Null for an index out of range and for a QPointer whose object has been deleted, so callers
    // test the result instead of the index; a -1 from tagOf also gives null.
    return i >= 0 && i < list.size() ? list[i].data() : nullptr;
}

QColor bodyGray()
{
    return QColor::fromRgbF(0.109f, 0.109f, 0.109f, 1.0f);
}

QColor paleGray()
{
    return QColor::fromRgbF(0.936f, 0.946f, 0.956f, 1.0f);
}

}  // namespace

ConnectedViewController::ConnectedViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedViewController"));
    // The advanced audio controls show only in panels laid out with room for them: the audio
    // manager reads where the first display image sits (from the bottom of its panel). Widgets
    // are read on the main thread only; elsewhere the layout counts as unknown.
    AudioManager::setFirstDisplayImageViewOriginProbe([self = QPointer(this)]() -> std::optional<double> {
        if (!self || !platform::MainQueue::isCurrent() || self->myDisplayImageViews.isEmpty()) {
            return std::nullopt;
        }
        const QLabel* view = self->myDisplayImageViews.first();
        const QWidget* panel = view ? view->parentWidget() : nullptr;
        if (!panel) {
            return std::nullopt;
        }
        // Rows between the image's lower edge and the panel's bottom: QRect::bottom() is the last
        // row inside the image, hence the -1. A panel 300 high with the image's bottom row at 199
        // gives 100.
        return double(panel->height() - view->geometry().bottom() - 1);
    });
    // Widgets first: connectBridge connects the Disconnect and scroll buttons, which must exist by
    // then, and the stylizing below needs the header labels and the button.
    buildView();
    connectBridge();
    // Loading the view.
    applyTimerRule();
    connectedView = this;
    Stylizer::sharedStylizer().stylizeTextField(connectedToLabelText, QStringLiteral("ZorvoClear-Light"), 12,
                                                calibratedBlack());
    Stylizer::sharedStylizer().stylizeTextField(connectedToDataText, QStringLiteral("ZorvoClear-Regular"), 14,
                                                calibratedBlack());
    Stylizer::sharedStylizer().stylizeTextButton(disconnectButton, QStringLiteral("ZorvoClear-Regular"), 14, uiBlue(),
                                                 paleGray(), uiDarkBlueColor());
}

ConnectedViewController::~ConnectedViewController()
{
    // Replaces the probe with an empty one so the audio manager stops asking this controller once
    // it is gone.
    AudioManager::setFirstDisplayImageViewOriginProbe({});
}

void ConnectedViewController::loadView(ScreenHost* controller)
{
    Message::debug(0, kClass, QStringLiteral("loadView()"));
    windowController = controller;
    // A host without a users sheet leaves any sheet already held in place.
    if (controller && controller->connectedUsersSheet()) {
        connectedUsersSheet = controller->connectedUsersSheet();
    }
}

void ConnectedViewController::buildView()
{
    // Creates the fixed parts of a 420-wide screen once; the display list inside the scroll area
    // arrives later with each room configuration.
    headerView = new QWidget(this);
    headerView->setObjectName(QStringLiteral("headerView"));
    headerView->setGeometry(0, 0, 420, 64);
    connectedToLabelText = new QLabel(tr("Connected to:", "Connected to label"), headerView);
    connectedToLabelText->setObjectName(QStringLiteral("connectedToLabelText"));
    connectedToLabelText->setTextFormat(Qt::PlainText);
    connectedToLabelText->setGeometry(35, 12, 300, 16);
    connectedToDataText = new ElidingLabel(headerView);
    connectedToDataText->setObjectName(QStringLiteral("connectedToDataText"));
    connectedToDataText->setGeometry(35, 30, 320, 22);
    netStatsImageView = new QLabel(headerView);
    netStatsImageView->setObjectName(QStringLiteral("netStatsImageView"));
    netStatsImageView->setGeometry(365, 22, 20, 20);

    bannerView = new QWidget(this);
    bannerView->setObjectName(QStringLiteral("bannerView"));
    bannerText = new QLabel(bannerView);
    bannerText->setObjectName(QStringLiteral("bannerText"));
    bannerText->setTextFormat(Qt::PlainText);
    bannerText->setAlignment(Qt::AlignCenter);
    bannerText->setGeometry(0, 0, 420, kBannerOneLineHeight);
    bannerView->setGeometry(0, 8, 420, kBannerOneLineHeight);
    bannerView->setAutoFillBackground(true);
    QPalette bannerPalette = bannerView->palette();
    bannerPalette.setColor(QPalette::Window, QColor::fromRgbF(0.014f, 0.172f, 0.367f));
    bannerView->setPalette(bannerPalette);
    m_bannerOpacity = new QGraphicsOpacityEffect(bannerView);
    // The banner starts fully transparent and hidden, and the header's effect starts off;
    // m_blurReturn, once started, calls blurAnimationComplete a single time 1500 ms later.
    m_bannerOpacity->setOpacity(0);
    bannerView->setGraphicsEffect(m_bannerOpacity);
    bannerView->hide();
    m_headerEffect = new BannerEffect(headerView);
    m_headerEffect->setEnabled(false);
    headerView->setGraphicsEffect(m_headerEffect);
    m_blurReturn.setSingleShot(true);
    m_blurReturn.setInterval(1500);
    connect(&m_blurReturn, &QTimer::timeout, this, &ConnectedViewController::blurAnimationComplete);

    displayScrollView = new QScrollArea(this);
    displayScrollView->setObjectName(QStringLiteral("displayScrollView"));
    displayScrollView->setFrameShape(QFrame::NoFrame);
    displayScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int scrollerWidth = displayScrollView->verticalScrollBar()->sizeHint().width();
    // Centred in the 420-wide screen: the scroll area is the panel width plus the vertical scroll
    // bar's width, and the leftover width is split evenly on both sides.
    displayScrollView->setGeometry((420 - kPanelWidth - scrollerWidth) / 2, 64, kPanelWidth + scrollerWidth,
                                   kMinimumListHeight);

    // The bar's pieces live in a strip that clips them: folding moves them below its lower edge.
    pluginBarView = new QWidget(this);
    pluginBarView->setObjectName(QStringLiteral("pluginBarView"));
    pluginBarView->setGeometry(0, 400, 420, kPluginBarHeight);
    pluginScrollView = new QScrollArea(pluginBarView);
    pluginScrollView->setObjectName(QStringLiteral("pluginScrollView"));
    pluginScrollView->setFrameShape(QFrame::NoFrame);
    pluginScrollView->resize(kPanelWidth, kPluginBarHeight);
    pluginScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pluginScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* left = new ImageButton(pluginBarView);
    pluginLeftScrollButton = left;
    left->setObjectName(QStringLiteral("pluginLeftScrollButton"));
    left->setAccessibleName(tr("Scroll plug-ins left", "Plug-in bar left arrow"));
    left->resize(24, 28);
    auto* right = new ImageButton(pluginBarView);
    pluginRightScrollButton = right;
    right->setObjectName(QStringLiteral("pluginRightScrollButton"));
    right->setAccessibleName(tr("Scroll plug-ins right", "Plug-in bar right arrow"));
    right->resize(24, 28);
    // Applies the stored offsets now that the three pieces exist.
    setPluginLeftScrollButtonTop(m_leftArrowTop);
    setPluginScrollViewTop(m_pluginScrollTop);
    setPluginRightScrollButtonTop(m_rightArrowTop);
    setArrow(left, true, false, true);
    setArrow(right, false, false, true);
    m_wheelPause = new QTimer(this);
    m_wheelPause->setObjectName(QStringLiteral("pluginWheelPause"));
    m_wheelPause->setSingleShot(true);
    // QTimer::start restarts a running single-shot timer, so a burst of starts closer than 150 ms
    // apart ends in one call to pluginScrollViewEndedScrollingAction.
    m_wheelPause->setInterval(150);
    connect(m_wheelPause, &QTimer::timeout, this, &ConnectedViewController::pluginScrollViewEndedScrollingAction);
    disclosureButton = new DisclosureButton(this);
    disclosureButton->setObjectName(QStringLiteral("disclosureButton"));
    disclosureButton->setGeometry(200, 394, 20, 10);
    disclosureButton->leftScrollButton = pluginLeftScrollButton.data();
    disclosureButton->pluginScrollView = pluginScrollView.data();
    disclosureButton->rightScrollButton = pluginRightScrollButton.data();
    // Each constraint is this controller plus a property name; the names match the three setters
    // below, which are what move the bar's pieces.
    disclosureButton->leftScrollButtonTopConstraint = {this, "pluginLeftScrollButtonTop"};
    disclosureButton->pluginScrollViewTopConstraint = {this, "pluginScrollViewTop"};
    disclosureButton->rightScrollButtonTopConstraint = {this, "pluginRightScrollButtonTop"};
    disclosureButton->raise();
    // The bar starts folded; showPluginBarIfAny unfolds it when a configuration brings plug-ins or
    // file transfer.
    disclosureButton->hidePlugins();

    disconnectButton = new QPushButton(tr("Disconnect", "Disconnect Button"), this);
    disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    disconnectButton->setGeometry(135, 540, 150, 32);
}

// Arrows sit centred on the bar's tiles, 46 below the bar's top.
void ConnectedViewController::setPluginLeftScrollButtonTop(qreal top)
{
    // Stored even while the widget is missing, so buildView can apply it once the button exists.
    m_leftArrowTop = top;
    if (pluginLeftScrollButton) {
        // The strip is kPluginBarHeight tall and clips its children, so top 0 places a piece at y
        // kPluginBarHeight, just below the visible area, and top -kPluginBarHeight places it at y
        // 0, fully shown.
        pluginLeftScrollButton->move(8, qRound(kPluginBarHeight + top) + 46);
    }
}

void ConnectedViewController::setPluginScrollViewTop(qreal top)
{
    m_pluginScrollTop = top;
    if (pluginScrollView) {
        pluginScrollView->move(35, qRound(kPluginBarHeight + top));
    }
}

void ConnectedViewController::setPluginRightScrollButtonTop(qreal top)
{
    m_rightArrowTop = top;
    if (pluginRightScrollButton) {
        pluginRightScrollButton->move(388, qRound(kPluginBarHeight + top) + 46);
    }
}

void ConnectedViewController::connectBridge()
{
    const auto bridge = ConnectionEventBridge::getInstance();
    connect(bridge.get(), &ConnectionEventBridge::streamNewConfigEvent, this,
            [this](const std::shared_ptr<const RoomConfiguration>& config) { streamNewConfigEvent(config); });
    connect(bridge.get(), &ConnectionEventBridge::streamUsersUpdatedEvent, this,
            [this](const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>&) {
                streamUsersUpdatedEvent(users);
            });
    connect(bridge.get(), &ConnectionEventBridge::streamRequestDropMeetingEvent, this,
            &ConnectedViewController::streamRequestDropMeetingEvent);
    connect(bridge.get(), &ConnectionEventBridge::streamRequestDropUserEvent, this,
            &ConnectedViewController::streamRequestDropUserEvent);
    connect(bridge.get(), &ConnectionEventBridge::streamDidEnd, this, &ConnectedViewController::streamDidEnd);
    connect(bridge.get(), &ConnectionEventBridge::streamModeratorPromotionSuccessful, this,
            &ConnectedViewController::streamModeratorPromotionSuccessful);
    connect(bridge.get(), &ConnectionEventBridge::streamLockStatusChangeEvent, this,
            &ConnectedViewController::streamLockStatusChangeEvent);
    connect(bridge.get(), &ConnectionEventBridge::streamPluginUIUpdatedEvent, this,
            &ConnectedViewController::streamPluginUIUpdatedEvent);
    connect(disconnectButton, &QAbstractButton::clicked, this, [this] { disconnectAction(); });
    connect(pluginLeftScrollButton, &QAbstractButton::clicked, this,
            &ConnectedViewController::pluginLeftScrollButtonAction);
    connect(pluginRightScrollButton, &QAbstractButton::clicked, this,
            &ConnectedViewController::pluginRightScrollButtonAction);
}

void ConnectedViewController::applyTimerRule()
{
    // Runs from the constructor and on every room configuration: a running timer is kept, while a
    // stopped one, as tearDown leaves it, is deleted and replaced so the next session ticks at the
    // interval netStatsInterval() gives now.
    if (netStatsTimer && netStatsTimer->isActive()) {
        return;
    }
    delete netStatsTimer;
    netStatsTimer = new QTimer(this);
    netStatsTimer->setObjectName(QStringLiteral("netStatsTimer"));
    netStatsTimer->setInterval(netStatsInterval());
    connect(netStatsTimer, &QTimer::timeout, this, &ConnectedViewController::setNetworkStatusIndicator);
    netStatsTimer->start();
}

QWidget* ConnectedViewController::mainWindow() const
{
    return windowController ? windowController->getWindowInstance() : nullptr;
}

QString ConnectedViewController::shortenedName(const QString& name)
{
    if (TextHelpers::graphemeCount(name) <= kMaxNameGraphemes) {
        return name;
    }
    return TextHelpers::cutToGraphemes(name, kMaxNameGraphemes) + QStringLiteral("...");
}

// ---------------------------------------------------------------------------------------------
// Layout

void ConnectedViewController::streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config)
{
    // Rebuilds the display list for this configuration, then refreshes the View rule, buttons,
    // plug-in bar and host name; a null configuration changes nothing.
    Message::debug(0, kClass, QStringLiteral("streamNewConfigEvent()"));
    if (!config) {
        return;
    }
    applyTimerRule();
    // A new configuration means a live session again, so the one-alert guard left by endSession or
    // disconnectAction is lifted at once.
    m_sessionEnding = false;
    m_echoOutstanding = false;
    auto& services = ConnectedServices::current();
    // Asked once, before the old panels go: every panel of this layout agrees with it.
    const bool advancedAudio = services.showAdvancedAudio && services.showAdvancedAudio();
    // Every panel of this layout is 300 tall with advanced audio and 273 without.
    const int h = advancedAudio ? 300 : 273;

    qint64 count = config->displayCount;
    // Out-of-range counts are clamped and logged: -2 shows 0 displays, and anything above
    // kMaxHubDisplays shows kMaxHubDisplays, the bound the per-display checks below also use.
    if (count < 0 || count > kMaxHubDisplays) {
        Message::debug(2, kClass, QStringLiteral("The hub reports %1 displays; showing %2")
                                      .arg(count)
                                      .arg(count < 0 ? 0 : kMaxHubDisplays));
        count = count < 0 ? 0 : kMaxHubDisplays;
    }
    const int n = static_cast<int>(count);
    m_displayCount = n;
    // One panel per two displays, rounded up: 5 displays give 3 panels, two dual and a last
    // single, and with h 273 the list is 819 tall unless kMinimumListHeight is larger.
    const int panels = (n + 1) / 2;
    const int listHeight = std::max(kMinimumListHeight, panels * h);

    // Created without a parent; the scroll area takes it over through setWidget below.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("displayList"));
    list->resize(kPanelWidth, listHeight);

    if (ScreenHost* host = ScreenHost::shared()) {
        host->enableDisplays(n);
        host->enableConnectedMenus(true);
    }
    ScreenSharingService::getInstance();

    // Emptied before wiring so that wireDisplay's appends put display i at position i in each
    // list.
    myDisplayImageViews.clear();
    myStatusTextFields.clear();
    myViewPresentationProgressIndicators.clear();
    // A new button manager takes the new panels; the old one leaves the connection's and the
    // audio manager's lists. A running presentation keeps its display.
    const auto old = ButtonManager::currentInstance();
    // The old manager's display is read before destroy(); only an ongoing presentation carries it
    // over, otherwise the new manager's own value stands.
    const int presentedDisplay = old ? old->originalDisplayNum : -1;
    ButtonManager::destroy();
    const auto buttons = ButtonManager::getInstance();
    if (ScreenSharingService::getInstance()->isActivelySharing) {
        buttons->originalDisplayNum = presentedDisplay;
    }

    // Counted once for all panels; exactly one local display switches on the wide Share rule.
    const int localDisplays = services.attachedDisplays ? static_cast<int>(services.attachedDisplays().size()) : 0;
    int y = listHeight;
    int i = 0;
    int remaining = n;
    while (remaining > 0) {
        // y counts down from the list's bottom. With listHeight 819 and h 273 the panels go to 0,
        // 273 and 546 from the top, so displays run top to bottom in index order; a taller
        // kMinimumListHeight leaves the spare space below the last panel.
        y -= h;
        QWidget* panel = nullptr;
        if (remaining >= 2) {
            auto* dual = new DualDisplayView(QSize(kPanelWidth, h), advancedAudio, list);
            // Only the last dual and the last single panel built stay referenced here.
            myDualDisplayView = dual;
            wireDisplay(dual->leftDisplayView, i, true);
            wireDisplay(dual->rightDisplayView, i + 1, true);
            applyWideButtonRule({dual->leftDisplayView, dual->rightDisplayView}, false, localDisplays);
            i += 2;
            remaining -= 2;
            panel = dual;
        } else {
            auto* single = new SingleDisplayView(QSize(kPanelWidth, h), advancedAudio, list);
            mySingleDisplayView = single;
            wireDisplay(single, i, false);
            applyWideButtonRule({single}, true, localDisplays);
            i += 1;
            remaining = 0;
            panel = single;
        }
        // Qt's origin is the upper left: the panel's lower edge lies at y from the list's bottom.
        panel->move(0, listHeight - y - h);
    }

    // Deletes the previous list along with its panels; the old ButtonManager was already destroyed
    // above.
    delete displayScrollView->takeWidget();
    displayScrollView->setWidget(list);
    displayList = list;
    // A list taller than the viewport gets a permanent scroll bar and starts scrolled to the top.
    if (displayScrollView->height() < listHeight) {
        displayScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        displayScrollView->verticalScrollBar()->setValue(0);
    } else {
        displayScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    // These read the new panels and the new manager, so they run only once the list is in place;
    // swapScreens may also bring the screen into view and start the promotion check.
    processDisplaySharingChange();
    buttons->update();
    showPluginBarIfAny();
    swapScreens();
    if (const auto hub = HUBConnectionData::sharedHUBConnectionData()) {
        connectedToDataText->setFullText(hub->serverClientHostName());
    }
    processPluginGroupChange();
}

void ConnectedViewController::wireDisplay(SingleDisplayView* p, int index, bool dualHalf)
{
    const auto buttons = ButtonManager::getInstance();
    for (QObject* control : {static_cast<QObject*>(p->myDisplayImageView), static_cast<QObject*>(p->myViewPresentationButton),
                             static_cast<QObject*>(p->myShareButton), static_cast<QObject*>(p->myShareMoreButton),
                             static_cast<QObject*>(p->myPresentAppButton), static_cast<QObject*>(p->myPresentAppMoreButton),
                             static_cast<QObject*>(p->myTakeOverButton), static_cast<QObject*>(p->myMuteButton)}) {
        // The tag carries the display index to every action slot, which reads it back with tagOf.
        setTag(control, index);
    }
    connect(p->myViewPresentationButton, &QAbstractButton::clicked, this,
            [this, b = p->myViewPresentationButton] { viewScreen(b); });
    connect(p->myShareButton, &QAbstractButton::clicked, this, [this, b = p->myShareButton] { shareScreen(b); });
    connect(p->myShareMoreButton, &QAbstractButton::clicked, this,
            [this, b = p->myShareMoreButton] { updateAndShowSelectDisplaySheet(b); });
    connect(p->myPresentAppButton, &QAbstractButton::clicked, this, [this, b = p->myPresentAppButton] { shareScreen(b); });
    connect(p->myPresentAppMoreButton, &QAbstractButton::clicked, this,
            [this, b = p->myPresentAppMoreButton] { presentApplication(b); });
    connect(p->myTakeOverButton, &QAbstractButton::clicked, this, [this, b = p->myTakeOverButton] { shareScreen(b); });
    // The user's changes only (the audio state's updates block the signal).
    connect(p->myMuteButton, &QAbstractButton::toggled, this, [this, b = p->myMuteButton] { updateMutedState(b); });

    updateDisplayImage(p, index);
    updateStatusText(p->myStatusText, index);
    Stylizer::sharedStylizer().stylizeTextField(p->myStatusText, QStringLiteral("ZorvoClear-Regular"), 12, bodyGray(),
                                                Qt::AlignCenter, dualHalf ? 14 : 12, dualHalf ? 16 : 15);
    // Dual halves leave their View button unstyled here; only single panels style it.
    if (!dualHalf) {
        Stylizer::sharedStylizer().stylizeTextButton(p->myViewPresentationButton, QStringLiteral("ZorvoClear-Regular"),
                                                     14, uiBlue(), uiWhite(), uiDarkBlueColor());
    }

    // Appends rather than inserting at index: the lists stay indexed by display only because
    // streamNewConfigEvent wires displays in ascending order after clearing them.
    myDisplayImageViews.append(p->myDisplayImageView);
    myStatusTextFields.append(p->myStatusText);
    buttons->viewPresentationButtons.append(p->myViewPresentationButton);
    myViewPresentationProgressIndicators.append(p->myViewPresentationProgressIndicator);
    buttons->shareButtons.append(p->myShareButton);
    buttons->shareMoreButtons.append(p->myShareMoreButton);
    buttons->presentAppButtons.append(p->myPresentAppButton);
    buttons->presentAppMoreButtons.append(p->myPresentAppMoreButton);
    buttons->takeOverButtons.append(p->myTakeOverButton);
    buttons->muteButtons.append(p->myMuteButton);
    buttons->advancedAudioControls.append(p->myAdvancedAudioControls);
}

void ConnectedViewController::applyWideButtonRule(const QList<SingleDisplayView*>& halves, bool singlePanel,
                                                  int localDisplays)
{
    // With exactly one local display there is nothing to choose between: the "more" button hides
    // and Share takes its wider images, and only a single panel also widens Share to 160.
    if (localDisplays != 1) {
        return;
    }
    for (SingleDisplayView* p : halves) {
        p->myShareMoreButton->hide();
        p->myShareButton->setImageNames(QStringLiteral("ShareExtraWidthButton"),
                                        QStringLiteral("ShareExtraWidthButtonDepressed"));
        if (singlePanel) {
            p->myShareButton->resize(160, p->myShareButton->height());
        }
    }
}

void ConnectedViewController::showPluginBarIfAny()
{
    if (!disclosureButton) {
        return;
    }
    const auto connection = ClientDataStream::currentInstance();
    const auto server = connection ? connection->getServerConfig() : nullptr;
    const auto room = connection ? connection->getRoomConfig() : nullptr;
    // Shown when any plug-in is loaded or either the server or the room offers file transfer;
    // without a connection only plug-ins count.
    const bool any = !PluginManager::getInstance()->plugins().isEmpty() || (server && server->allowFileTransfer) ||
                     (room && room->supportsFileTransfer);
    if (any) {
        disclosureButton->showPlugins();
    } else {
        disclosureButton->hidePlugins();
    }
}

void ConnectedViewController::swapScreens()
{
    if (!windowController) {
        return;
    }
    if (windowController->pinViewController && windowController->pinViewController->preferencesButton) {
        windowController->pinViewController->preferencesButton->setEnabled(true);
    }
    // One promotion request each time the screen comes into view.
    const bool appearing = isHidden();
    windowController->placeAboveFooter(this);
    if (PinViewController* pin = windowController->pinViewController) {
        if (pin->correctPINBox) {
            pin->correctPINBox->hide();
        }
        pin->hide();
    }
    if (windowController->meetingLobbyViewController) {
        windowController->meetingLobbyViewController->hide();
    }
    // True only when this widget was hidden before placeAboveFooter and shown after it; a further
    // configuration while the screen stays up calls nothing.
    if (appearing && !isHidden()) {
        viewDidAppear();
    }
}

// ---------------------------------------------------------------------------------------------
// Users update

void ConnectedViewController::streamUsersUpdatedEvent(const ConnectedUserList& users)
{
    Message::debug(0, kClass, QStringLiteral("streamUsersUpdatedEvent()"));
    auto& services = ConnectedServices::current();
    // An empty user list skips the panel refresh but still updates the buttons and the plug-in
    // group.
    if (!users.isEmpty()) {
        for (qsizetype m = 0; m < myDisplayImageViews.size(); ++m) {
            // The panel is the image view's parent; a deleted view or a parent of another type
            // gives no panel, and that display is skipped.
            if (auto* panel = qobject_cast<SingleDisplayView*>(myDisplayImageViews[m] ? myDisplayImageViews[m]->parentWidget()
                                                                                      : nullptr)) {
                updateDisplayImage(panel, static_cast<int>(m));
            }
        }
        Message::debug(0, kClass, QStringLiteral("Status text count: %1").arg(myStatusTextFields.size()));
        // Position m in these lists is hub display m, as wired by streamNewConfigEvent.
        for (qsizetype m = 0; m < myStatusTextFields.size(); ++m) {
            updateStatusText(myStatusTextFields[m], static_cast<int>(m));
        }
        // The participants count and list follow the same event in the main view.
        processDisplaySharingChange();
        if (services.updateSharingAvatarsOfOpenViewers) {
            services.updateSharingAvatarsOfOpenViewers();
        }
    }
    ButtonManager::getInstance()->update();
    processPluginGroupChange();
}

// ---------------------------------------------------------------------------------------------
// Status texts, images and the View rule

void ConnectedViewController::updateDisplayImage(SingleDisplayView* panel, int index)
{
    if (!panel || index < 0 || index >= kMaxHubDisplays) {
        return;
    }
    const qint64 n = DisplayManager::getInstance()->usersOnDisplay(index);
    // One to four users show DisplayView; zero, or five and more, show DisplayReady: 2 users give
    // DisplayView, 0 and 5 give DisplayReady.
    panel->setDisplayImage(n >= 1 && n <= 4 ? QStringLiteral("DisplayView") : QStringLiteral("DisplayReady"));
}

void ConnectedViewController::updateStatusText(QLabel* field, int index)
{
    if (!field || index < 0 || index >= kMaxHubDisplays) {
        return;
    }
    const auto display = DisplayManager::getInstance();
    const qint64 n = display->usersOnDisplay(index);
    // With presenters, the field lists every user whose monitor mask holds this display, one
    // shortened name per line; an empty user list or no match leaves the old text and skips the
    // restyling.
    if (n > 0) {
        const ConnectedUserList users = UserManager::getInstance()->connectedUsers();
        if (users.isEmpty()) {
            return;
        }
        const auto which = displayWithNumber(index);
        QStringList names;
        for (const auto& user : users) {
            const auto mask = user ? user->monitorMask() : nullptr;
            if (mask && which && mask->contains(*which)) {
                names.append(shortenedName(user->username()));
            }
        }
        if (names.isEmpty()) {
            return;
        }
        field->setText(names.join(QLatin1Char('\n')));
    } else {
        // With nobody presenting, two leading line breaks push the message lower in the centred
        // field and the View button hides; the wording follows whether this user may present.
        const bool allowed = ButtonManager::mayPresent();
        field->setText(QStringLiteral("\n\n") + (allowed ? tr("Ready to Present", "Ready to Present display status")
                                                         : tr("Not allowed to present", "Not allowed to present display status")));
        if (QAbstractButton* view = at(ButtonManager::getInstance()->viewPresentationButtons, index)) {
            view->hide();
        }
    }
    Stylizer::sharedStylizer().stylizeTextField(field, QStringLiteral("ZorvoClear-Regular"), 12, calibratedBlack(),
                                                Qt::AlignCenter, 12, 15);
}

void ConnectedViewController::processDisplaySharingChange()
{
    Message::stackTrace(kClass, QStringLiteral("processDisplaySharingChange"));
    const auto buttons = ButtonManager::getInstance();
    const qsizetype c = buttons->viewPresentationButtons.size();
    Message::debug(0, kClass, QStringLiteral("View presentation button count: %1").arg(c));
    if (c == 0) {
        return;
    }
    // One snapshot for all displays, so each is judged from the same state.
    const auto snapshot = DisplayManager::getInstance()->snapshot();
    const auto connection = ClientDataStream::currentInstance();
    const QString ownID = connection ? connection->getAuthResponse()->uniqueID : QString();
    // Bounded by the buttons wired, the displays in the snapshot and the array size: 4 buttons
    // with a 6-display snapshot check displays 0 to 3.
    const qsizetype count = std::min<qsizetype>({c, snapshot.displayCount, kMaxHubDisplays});
    for (qsizetype k = 0; k < count; ++k) {
        const qint64 u = snapshot.usersPerDisplay[static_cast<std::size_t>(k)];
        QAbstractButton* view = at(buttons->viewPresentationButtons, k);
        QAction* item = at(buttons->viewPresentationMenuButtons, k);
        if (u <= 0) {
            // Nothing to view: the menu stops offering it (the status text hides the button), and
            // a View still waiting for its first picture is given up.
            if (item) {
                item->setVisible(false);
            }
            withdrawPendingView(k);
            continue;
        }
        Message::debug(0, QStringLiteral("CVC"), QStringLiteral("There is a user on display %1").arg(k));
        const auto& presenters = snapshot.userLists[static_cast<std::size_t>(k)];
        // A display whose only presenter is this client offers nothing to view, so button and menu
        // item hide and any pending View is given up.
        if (u == 1 && !presenters.isEmpty() && presenters.first() && presenters.first()->uniqueId() == ownID) {
            if (view) {
                view->hide();
            }
            if (item) {
                item->setVisible(false);
            }
            withdrawPendingView(k);
            continue;
        }
        // Anyone else presenting shows View again and re-enables it, since viewScreen disables it
        // while waiting.
        if (view) {
            view->show();
            view->setEnabled(true);
        }
        if (item) {
            item->setVisible(true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Session actions

void ConnectedViewController::viewScreen(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("viewScreen()"));
    const int d = tagOf(sender);
    const auto buttons = ButtonManager::getInstance();
    // Untagged senders (-1) and tags beyond this layout's displays are ignored.
    if (d < 0 || d >= m_displayCount) {
        return;
    }
    // The menu item fires even while hidden: with nobody presenting there is no picture to wait for.
    if (DisplayManager::getInstance()->usersOnDisplay(d) <= 0) {
        Message::debug(1, kClass, QStringLiteral("View refused: nobody presents to display %1").arg(d));
        return;
    }
    QAbstractButton* view = at(buttons->viewPresentationButtons, d);
    ProgressSpinner* spinner = at(myViewPresentationProgressIndicators, d);
    if (view) {
        // View stays disabled and the spinner runs until viewerShowedPicture or
        // withdrawPendingView ends the wait.
        view->setEnabled(false);
    }
    if (spinner) {
        spinner->startAnimation();
    }
    const auto& services = ConnectedServices::current();
    ViewPresentationWindow* window = services.openViewer ? services.openViewer(d, this) : nullptr;
    if (!window) {
        return;
    }
    // UniqueConnection keeps repeated Views of the same window from stacking connections.
    connect(window, &ViewPresentationWindow::firstPictureShown, this, &ConnectedViewController::viewerShowedPicture,
            Qt::UniqueConnection);
    // A window that has already shown a picture ends the wait at once; otherwise it is remembered
    // per display so withdrawPendingView can close it if the presenter leaves first.
    if (window->madeVisibleOnce) {
        viewerShowedPicture(d);
    } else {
        m_pendingViews[static_cast<std::size_t>(d)] = window;
    }
}

void ConnectedViewController::withdrawPendingView(qsizetype display)
{
    // The spinner stops even for an index outside the array, where at() simply yields null; only
    // the array access below needs the range check.
    if (ProgressSpinner* spinner = at(myViewPresentationProgressIndicators, display)) {
        spinner->stopAnimation();
    }
    if (display < 0 || display >= kMaxHubDisplays) {
        return;
    }
    QPointer<ViewPresentationWindow>& pending = m_pendingViews[static_cast<std::size_t>(display)];
    // Only a window still waiting for its first picture and not yet closed is closed; either way
    // the slot is cleared.
    if (pending && !pending->madeVisibleOnce && !pending->isClosed()) {
        Message::debug(1, kClass,
                       QStringLiteral("View of display %1 given up: its presenter went before the first picture").arg(display));
        pending->closeWindow();
    }
    pending = nullptr;
}

void ConnectedViewController::viewerShowedPicture(qint64 display)
{
    // Ends the wait for this display: the pending window is forgotten, View is enabled again and
    // the spinner stops.
    if (display >= 0 && display < kMaxHubDisplays) {
        m_pendingViews[static_cast<std::size_t>(display)] = nullptr;
    }
    const auto buttons = ButtonManager::getInstance();
    if (QAbstractButton* view = at(buttons->viewPresentationButtons, display)) {
        view->setEnabled(true);
    }
    if (ProgressSpinner* spinner = at(myViewPresentationProgressIndicators, display)) {
        spinner->stopAnimation();
    }
}

void ConnectedViewController::shareScreen(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("shareScreen()"));
    if (!sender) {
        return;
    }
    const int d = tagOf(sender);
    // The branch follows the sender's current title, compared against ButtonManager's titles, so
    // one slot serves the Share, Present Application and Take Over buttons and their menu items.
    const QString t = sender->text();
    const auto service = ScreenSharingService::getInstance();
    const auto buttons = ButtonManager::getInstance();
    const auto originalBefore = buttons->originalDisplayNum;
    // The pressed display becomes the presentation's only while nothing is shared; during a
    // presentation the first display stays, so presenting from display 1, a Take Over pressed on
    // display 2 still passes 1 to takeover.
    if (!service->isActivelySharing) {
        buttons->originalDisplayNum = d;
    }
    auto& services = ConnectedServices::current();
    AttachedDisplaysViewController* chooser =
        windowController ? windowController->attachedDisplaysViewController.data() : nullptr;
    const qint64 u = DisplayManager::getInstance()->usersOnDisplay(d);
    // Rights hold here too: a hidden button still fires through its menu item.
    const auto refuse = [&](const QString& what) {
        // A refusal changes nothing.
        buttons->originalDisplayNum = originalBefore;
        Message::debug(1, kClass, QStringLiteral("%1 refused: the role does not allow it").arg(what));
    };

    // Each refusal returns before any service is called.
    if (t == tr("Take Over", "Take Over Button")) {
        if (!ButtonManager::mayTakeOver(u)) {
            return refuse(QStringLiteral("Take Over"));
        }
        if (services.takeover) {
            services.takeover(buttons->originalDisplayNum);
        }
    } else if (t == ButtonManager::presentDisplayTitle()) {
        if (!ButtonManager::mayPresent()) {
            return refuse(QStringLiteral("Present Display"));
        }
        // Present Display presets the main display as the one to share, then runs the chooser's
        // start sequence for this button.
        if (services.mainDisplayID) {
            service->displaySelectedForSharing = services.mainDisplayID();
        }
        if (chooser) {
            chooser->selectedShareButton = sender;
        }
        if (services.shareScreenAfterDisplaySelection) {
            services.shareScreenAfterDisplaySelection(sender);
        }
    } else if (t == ButtonManager::stopPresentingDisplayTitle() || t == ButtonManager::stopMirroringDisplayTitle() ||
               t == ButtonManager::stopPresentingApplicationTitle() ||
               t == ButtonManager::stopMirroringApplicationTitle()) {
        // Every stop title, for displays or applications, presenting or mirroring, goes to the
        // host with the pressed button.
        if (windowController) {
            windowController->stopSharing(sender);
        }
    } else if (t == ButtonManager::mirrorDisplayTitle()) {
        if (!ButtonManager::mayPresent()) {
            return refuse(QStringLiteral("Mirror Display"));
        }
        if (chooser) {
            chooser->selectedShareButton = sender;
        }
        if (services.shareScreenAfterDisplaySelection) {
            services.shareScreenAfterDisplaySelection(sender);
        }
    } else if (t == ButtonManager::presentApplicationTitle()) {
        if (!ButtonManager::mayPresent()) {
            return refuse(QStringLiteral("Present Application"));
        }
        if (chooser) {
            chooser->selectedShareButton = sender;
        }
        updateAndShowSelectApplicationsSheet(sender);
    } else if (t == ButtonManager::mirrorApplicationTitle()) {
        if (!ButtonManager::mayPresent()) {
            return refuse(QStringLiteral("Mirror Application"));
        }
        const auto which = displayWithNumber(d);
        // Mirroring needs a running presentation and a known display: the display joins the shared
        // set, and the hub is sent that set with the capture's size, or a default CaptureSize when
        // no capture exists.
        if (!which || !service->isActivelySharing) {
            return;
        }
        const auto displays = service->displaysSelectedForSharing();
        displays->addDisplay(*which);
        const auto capture = service->captureInstance();
        const CaptureSize size = capture ? capture->sharingSize() : CaptureSize{};
        if (services.sendViewerStart) {
            services.sendViewerStart(displays, size.width, size.height, service->displaysSelectedForExclusive());
        }
    }
}

void ConnectedViewController::takeOverScreen(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("takeOverScreen()"));
    const int d = tagOf(sender);
    // Same rights check as shareScreen's Take Over branch, but originalDisplayNum is passed as it
    // stands, never set to the pressed display.
    if (!ButtonManager::mayTakeOver(DisplayManager::getInstance()->usersOnDisplay(d))) {
        Message::debug(1, kClass, QStringLiteral("Take Over refused: the role does not allow it"));
        return;
    }
    const auto& services = ConnectedServices::current();
    if (services.takeover) {
        services.takeover(ButtonManager::getInstance()->originalDisplayNum);
    }
}

void ConnectedViewController::presentApplication(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("presentApplication()"));
    // The chooser remembers the button before the sheet opens; the rights check happens inside
    // updateAndShowSelectApplicationsSheet.
    if (windowController && windowController->attachedDisplaysViewController) {
        windowController->attachedDisplaysViewController->selectedShareButton = sender;
    }
    updateAndShowSelectApplicationsSheet(sender);
}

void ConnectedViewController::updateAndShowSelectApplicationsSheet(QAbstractButton* sender)
{
    Message::debug(0, kClass, QStringLiteral("updateAndShowSelectApplicationsSheet()"));
    // Checked here too because presentApplication reaches this without shareScreen's check.
    if (!ButtonManager::mayPresent()) {
        Message::debug(1, kClass, QStringLiteral("Present Application refused: the role does not allow it"));
        return;
    }
    if (windowController && windowController->selectApplicationViewController) {
        windowController->selectApplicationViewController->updateAndShowSheet(sender);
    }
}

void ConnectedViewController::updateMutedState(QAbstractButton*)
{
    // Toggles rather than reading the button's state, so it depends on toggled firing once per
    // user change.
    Message::debug(0, kClass, QStringLiteral("updateMutedState()"));
    const auto& services = ConnectedServices::current();
    if (services.toggleACEMute) {
        services.toggleACEMute();
    }
}

// ---------------------------------------------------------------------------------------------
// Leaving

void ConnectedViewController::tearDown()
{
    // Invalidates any keychain read begun in viewDidAppear: its callback compares against this
    // number and stops.
    ++m_session;
    if (netStatsTimer) {
        // Only stopped; applyTimerRule replaces a stopped timer at the next configuration.
        netStatsTimer->stop();
    }
    const auto& services = ConnectedServices::current();
    if (services.stopSharing) {
        // Stops sharing on all displays at once.
        services.stopSharing(0, true);
    }
    if (windowController) {
        windowController->disconnectAndCloseWindows();
    }
    FileService::destroy();
    mySelectDisplayTop = 0;
    // These buttons and labels are deleted here and their lists emptied, so the next session
    // starts with none.
    qDeleteAll(myDisplayButtons);
    myDisplayButtons.clear();
    qDeleteAll(myDisplayButtonLabels);
    myDisplayButtonLabels.clear();
    myDisplayImageViews.clear();
    myStatusTextFields.clear();
    myViewPresentationProgressIndicators.clear();
    // Deletes the display list and its panels; m_displayCount 0 makes viewScreen refuse every tag
    // until a new configuration arrives.
    delete displayScrollView->takeWidget();
    m_displayCount = 0;
    ButtonManager::destroy();
    if (services.resetAudioState) {
        services.resetAudioState();
    }
}

void ConnectedViewController::disconnectAction()
{
    Message::debug(0, kClass, QStringLiteral("disconnectAction()"));
    // Set before tearDown so an end of session reported during or right after disconnecting raises
    // no alert; the zero-delay timer lifts it on a later turn of the event loop.
    m_sessionEnding = true;
    tearDown();
    QTimer::singleShot(0, this, [this] { m_sessionEnding = false; });
}

void ConnectedViewController::endSession(const QString& title, const QString& message, bool logTitle)
{
    // A drop is followed at once by the end of the connection: one alert for the session.
    if (m_sessionEnding) {
        return;
    }
    m_sessionEnding = true;
    // The session is torn down before the alert is raised.
    tearDown();
    // Drops log their title; the plain end of the connection only alerts.
    if (logTitle) {
        Message::log(title);
    }
    Message::showUIAlert(title, message);
    // Events already queued behind this one belong to the session that just ended.
    QTimer::singleShot(0, this, [this] { m_sessionEnding = false; });
}

void ConnectedViewController::streamRequestDropMeetingEvent()
{
    Message::debug(1, kClass, QStringLiteral("streamRequestDropMeetingEvent()"));
    endSession(tr("The Session Has Ended", "Alert for another session participant ending the session for all"),
               tr("The session was terminated by another user. All other participants have been disconnected.",
                  "Alert description for another session participant ending the session for all"),
               true);
}

void ConnectedViewController::streamRequestDropUserEvent()
{
    Message::debug(1, kClass, QStringLiteral("streamRequestDropUserEvent()"));
    endSession(tr("You've Been Removed From The Session.",
                  "Alert for another session participant dropping you from the session"),
               tr("You were disconnected by another user.",
                  "Alert description for another session participant dropping you from the session"),
               true);
}

void ConnectedViewController::streamDidEnd(const QString&)
{
    Message::stackTrace(kClass, QStringLiteral("streamDidEnd"));
    endSession(tr("Connection Ended.", "Alert for connection completing"),
               tr("Network connection ended.", "Alert description for connection completing"), false);
}
