#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"
#include "plugins/PluginManager.h"
#include "session/DisplayList.h"
#include "ui/ElidingLabel.h"
#include "ui/ScreenHost.h"

#include <QAbstractAnimation>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class DisclosureButton;
class DualDisplayView;
class ProgressSpinner;
class QAbstractButton;
class AttachedDisplay;
class BannerEffect;
class EchoNetStatsService;
class PluginGroupView;
class PluginSheetViewController;
class PluginUI;

class QGraphicsOpacityEffect;
class QDialog;
class SingleDisplayView;
class ViewPresentationWindow;

// The connected screen: the main window's view while the client is in a meeting. A header with
// the hub's name, the network-quality icon and the banner; one panel per hub display (single, or
// paired) in a scroll area; the plug-in bar; Disconnect. It lays itself out on the room
// configuration, follows every users update (thumbnails, status texts, View buttons, button
// rules, plug-in bar), and is the target of every panel button.
//
// It hears the hub through the connection's event bridge. Main thread only.
class ConnectedViewController : public QWidget {
    Q_OBJECT
    // Top positions of the plug-in bar's pieces, measured from the bar's lower edge: -120 shows a
    // piece whole, 0 folds it just out of sight, 30 hides it; the disclosure button animates them.
    Q_PROPERTY(qreal pluginLeftScrollButtonTop READ pluginLeftScrollButtonTop WRITE setPluginLeftScrollButtonTop)
    Q_PROPERTY(qreal pluginScrollViewTop READ pluginScrollViewTop WRITE setPluginScrollViewTop)
    Q_PROPERTY(qreal pluginRightScrollButtonTop READ pluginRightScrollButtonTop WRITE setPluginRightScrollButtonTop)
public:
    static constexpr int kPanelWidth = 350;
    static constexpr int kMinimumListHeight = 328;
    static constexpr int kPluginBarHeight = 120;

    explicit ConnectedViewController(QWidget* parent = nullptr);
    ~ConnectedViewController() override;

    // Logs "loadView()" and keeps the main window controller as its back reference.
    void loadView(ScreenHost* controller);

    // ---- hub events ----
    // Lays out one panel per hub display and swaps the PIN screen for this screen.
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config);
    void streamUsersUpdatedEvent(const ConnectedUserList& users);

    // ---- per-display texts and the View rule ----
    void updateDisplayImage(SingleDisplayView* panel, int index);
    // A viewer's first picture: its View button comes back and its spinner stops.
    void viewerShowedPicture(qint64 display);
    void updateStatusText(QLabel* field, int index);
    // Which displays offer View (button and menu item). A display with nobody presenting, or with
    // only the own user, stops its spinner and drops a viewer still waiting for its first picture.
    void processDisplaySharingChange();

    // ---- session actions (sender: the pressed control, whose "tag" is its hub display) ----
    // Opens or raises the viewer of the display; does nothing (logged) where nobody presents.
    void viewScreen(QAbstractButton* sender);
    void shareScreen(QAbstractButton* sender);
    void takeOverScreen(QAbstractButton* sender);
    void presentApplication(QAbstractButton* sender);
    void updateAndShowSelectApplicationsSheet(QAbstractButton* sender);
    void updateMutedState(QAbstractButton* sender);
    void updateAndShowSelectDisplaySheet(QAbstractButton* sender);

    // ---- the plug-in bar ----
    static constexpr int kPluginStep = 84;
    static constexpr int kMinimumPluginDocumentWidth = 340;
    // A plug-in published or changed its interface: its tiles keep their place in the bar. The
    // updates of one turn of the event loop are laid out together once it has handled them all (a
    // hub may send hundreds at once), and the open plug-in sheet is refilled when its plug-in was
    // among them.
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui);
    // Lays the bar out again: the file-sharing entry (when the room and the role allow it), then
    // one tile per group of every plug-in; keeps the scroll position and the arrows. The tiles stay
    // across layouts: only those of plug-ins whose interfaces changed are filled again.
    void processPluginGroupChange();
    // Enables the tiles that show at least in part, disables the others.
    void updatePluginsEnabled();
    void disclosureButtonKeyboardAction();
    void pluginLeftScrollButtonAction();
    void pluginRightScrollButtonAction();
    // A live scroll (a slider drag, or wheel scrolling until a pause) starts, moves and ends;
    // a move that no start announced snaps on to the neighbouring tile boundary.
    void pluginScrollViewWillStartScrollingAction();
    void pluginScrollViewDidScrollingAction();
    void pluginScrollViewEndedScrollingAction();
    // The pause of wheel scrolling that ends a live scroll.
    void setWheelPauseInterval(int milliseconds);
    // The bar's visible origin (x of its document at the left edge).
    int pluginOrigin() const;

    // ---- banners and the lock status ----
    static constexpr int kBannerOneLineHeight = 48;
    static constexpr int kBannerTwoLineHeight = 54;
    // Announces the text and, unless a sheet or the participants panel is up, shows it as a
    // banner that fades in and out while the header blurs and sharpens again.
    void animateBanner(const QString& text);
    // The second half of the header's effect: the blur goes back to sharp.
    void blurAnimationComplete();
    // How long into a banner the header starts back to sharp (1.5 s).
    void setBlurReturnInterval(std::chrono::milliseconds interval) { m_blurReturn.setInterval(interval); }
    void streamLockStatusChangeEvent(bool locked);
    // The text as the banner shows it: one line, or broken at the first blank of its second half
    // when longer than 37 characters.
    static QString bannerLines(const QString& text);
    BannerEffect* headerEffect() const { return m_headerEffect; }
    QAbstractAnimation* bannerFade() const { return m_bannerFade; }

    // ---- the network-quality indicator ----
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The timer's tick: sends a measuring echo (one at a time; one unanswered past the echo
    // time-out counts as a sample of its age) and colours the icon by the mean round trip.
    void setNetworkStatusIndicator();
    // Tests: the clock the time-out is measured with (the echo service's clock must agree),
    // the time-out and the timer's interval. An empty clock restores the real one.
    void setNetStatsClock(Clock clock);
    void setEchoTimeout(std::chrono::milliseconds timeout) { m_echoTimeout = timeout; }
    static void setNetStatsInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds netStatsInterval();
    // The verdict's image name for a mean round trip while presenting or not.
    static QString netStatsImageName(double mean, bool presenting);

    // ---- moderator promotion on entering ----
    // The connected screen came into view: a stored moderator token is presented to a strictly
    // moderated hub of version 3.1 or later. The token is read asynchronously.
    void viewDidAppear();
    void streamModeratorPromotionSuccessful(bool success);

    // ---- the display chooser sheet ----
    static constexpr int kChooserWidth = 322;
    static constexpr int kChooserTileHeight = 166;
    static constexpr int kChooserTileStep = 176;
    static constexpr int kChooserIconSide = 136;
    // A tile press: the tile's local display becomes the chosen one.
    void selectDisplayAction(QAbstractButton* tile);
    // This computer's model name; empty when the system reports none.
    QString getMacMarketingName() const;
    // Tests: where the model name is read.
    static void setProductNamePath(const QString& path);
    // The picture of a tile: built-in panels show a computer, other displays a monitor.
    static QImage displayIcon(bool builtIn);

    // ---- leaving the session ----
    // The user's disconnect: everything of the session goes, the PIN screen comes back, no alert.
    void disconnectAction();
    // The hub ended the session, removed this participant, or the connection ended: the same
    // tear-down, then an alert saying why. The first way out of a session wins.
    void streamRequestDropMeetingEvent();
    void streamRequestDropUserEvent();
    void streamDidEnd(const QString& reason);

    // ---- the network-quality timer ----
    // Makes the repeating timer unless it runs.
    void applyTimerRule();

    // A presenter's name as the panels show it: at most 17 user-perceived characters, then "...".
    static QString shortenedName(const QString& name);

    // ---- fields ----
    qreal mySelectDisplayTop = 0;
    QList<QPointer<QAbstractButton>> myDisplayButtons;
    // Each tile's display name, whole where it fits.
    QList<QPointer<ElidingLabel>> myDisplayButtonLabels;
    QList<QPointer<QLabel>> myDisplayImageViews;
    QList<QPointer<QLabel>> myStatusTextFields;
    QList<QPointer<ProgressSpinner>> myViewPresentationProgressIndicators;
    QTimer* netStatsTimer = nullptr;
    bool pluginScrollViewWillStartLiveScrollingNotificationReceived = false;
    bool pluginScrollViewEndedScrollingActionAlreadyCreated = false;
    // What the plug-in bar was last built from: with the same inputs its tiles stay as they are.
    struct PluginBarInputs {
        QList<std::shared_ptr<const PluginUI>> plugins;  // held, so that no other takes an address
        bool roomSupports = false;
        bool entryAllowed = false;
        int height = 0;
        qreal ratio = 0;
        bool operator==(const PluginBarInputs&) const = default;
    };
    PluginBarInputs m_pluginBarInputs;
    QPointer<QWidget> m_pluginDocument;
    // The tiles of each plug-in and the interface they show.
    struct PluginTiles {
        std::shared_ptr<const PluginUI> ui;
        QList<QPointer<PluginGroupView>> tiles;
    };
    QHash<PluginKey, PluginTiles> m_pluginTiles;
    QPointer<PluginGroupView> m_fileShareTile;
    // Plug-in updates waiting for the layout at the end of the turn, by canonical identifier.
    QSet<QString> m_updatedPluginIds;
    bool m_pluginLayoutPosted = false;
    // Groups the bar left out at its last layout (said once while it stays the same).
    qsizetype m_pluginGroupsLeftOut = 0;
    QPointer<SingleDisplayView> mySingleDisplayView;
    QPointer<DualDisplayView> myDualDisplayView;
    bool tokenModerator = false;
    QPointer<ScreenHost> windowController;

    QPointer<QWidget> connectedView;
    QPointer<QLabel> connectedToLabelText;
    // The hub's name, whole where it fits.
    QPointer<ElidingLabel> connectedToDataText;
    QPointer<QPushButton> disconnectButton;
    QPointer<QDialog> connectedUsersSheet;
    QPointer<DisclosureButton> disclosureButton;
    QPointer<QScrollArea> pluginScrollView;
    QPointer<QAbstractButton> pluginLeftScrollButton;
    QPointer<QAbstractButton> pluginRightScrollButton;
    QPointer<QScrollArea> displayScrollView;
    QPointer<QLabel> netStatsImageView;
    QPointer<QWidget> headerView;
    QPointer<QWidget> bannerView;
    QPointer<QLabel> bannerText;
    // The display list of the last layout (the scroll area's document).
    QPointer<QWidget> displayList;
    // The strip that clips the plug-in bar's pieces while they fold away.
    QPointer<QWidget> pluginBarView;

    qreal pluginLeftScrollButtonTop() const { return m_leftArrowTop; }
    void setPluginLeftScrollButtonTop(qreal top);
    qreal pluginScrollViewTop() const { return m_pluginScrollTop; }
    void setPluginScrollViewTop(qreal top);
    qreal pluginRightScrollButtonTop() const { return m_rightArrowTop; }
    void setPluginRightScrollButtonTop(qreal top);

    // The number of hub displays of the last layout (clamped to 0-8).
    int displayCount() const { return m_displayCount; }

private:
    void buildView();
    void connectBridge();
    void wireDisplay(SingleDisplayView* panel, int index, bool dualHalf);
    void applyWideButtonRule(const QList<SingleDisplayView*>& halves, bool singlePanel, int localDisplays);
    void showPluginBarIfAny();
    void swapScreens();
    void tearDown();
    void endSession(const QString& title, const QString& message, bool logTitle);
    QWidget* mainWindow() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setArrow(QAbstractButton* arrow, bool left, bool active, bool focusToo);
    void setArrowsByPosition();
    void scrollPluginsTo(int x);
    void buildDisplayTile(const AttachedDisplay& display, int k, qreal height, QWidget* content);
    int pluginOverflow() const;
    bool fileEntryAllowed() const;
    // The plug-in updates of the turn: the bar laid out, the open sheet refilled if it shows one.
    void layOutUpdatedPlugins();
    // Makes, fills, moves and drops tiles so that the document shows every plug-in's groups in order
    // from x = left; returns the tiles left to right.
    QList<PluginGroupView*> placePluginTiles(const QList<std::shared_ptr<const PluginUI>>& plugins, QWidget* document,
                                             int left, PluginSheetViewController& sheet);

    // The spinner of the display stops, and its viewer that has not shown a picture yet closes.
    void withdrawPendingView(qsizetype display);

    int m_displayCount = 0;
    // Per hub display, the viewer a View press opened that waits for its first picture.
    std::array<QPointer<ViewPresentationWindow>, kMaxHubDisplays> m_pendingViews;
    qreal m_leftArrowTop = 30;
    qreal m_pluginScrollTop = 30;
    qreal m_rightArrowTop = 30;
    // Set while one way out of the session is handled, until the events queued behind it ran.
    bool m_sessionEnding = false;
    // Set while the bar scrolls by our own hand (not a live scroll).
    bool m_pluginScrollByCode = false;
    QTimer* m_wheelPause = nullptr;
    Clock m_clock;
    std::chrono::milliseconds m_echoTimeout{2000};
    bool m_echoOutstanding = false;
    std::weak_ptr<EchoNetStatsService> m_echoStats;
    std::size_t m_echoPointer = 0;
    QString m_echoGuidSource;  // the ID m_echoGuid was converted from
    QByteArray m_echoGuid;
    // What the indicator shows now, and on which label.
    struct NetStatsShown {
        QPointer<QLabel> view;
        QString image;
        QSize size;
        qreal ratio = 0;
    };
    NetStatsShown m_netStatsShown;
    void showNetStatsImage(const QString& image);
    // Counts sessions, so that a late keychain answer is dropped for a session that ended.
    quint64 m_session = 0;
    bool participantsPanelShowing() const;
    BannerEffect* m_headerEffect = nullptr;
    QGraphicsOpacityEffect* m_bannerOpacity = nullptr;
    QPointer<QAbstractAnimation> m_headerAnimation;
    QPointer<QAbstractAnimation> m_bannerFade;
    // The header's way back, 1.5 s into a banner: a new banner starts it again, and the way back
    // stops it, so that a banner's late timer never cuts short the next banner's blur.
    QTimer m_blurReturn;
};
