#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <memory>

class DisclosureButton;
class DualDisplayView;
class PrimaryWindowController;
class ProgressSpinner;
class QAbstractButton;
class QDialog;
class SingleDisplayView;

// The connected screen: the main window's view while the client is in a meeting. A header with
// the hub's name, the network-quality icon and the banner; one panel per hub display (single, or
// paired) in a scroll area; the plug-in bar; Disconnect. It lays itself out on the room
// configuration, follows every users update (thumbnails, status texts, View buttons, button
// rules, plug-in bar), and is the target of every panel button.
//
// It hears the hub through the connection's event bridge. Main thread only.
class ConnectedViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 350;
    static constexpr int kMinimumListHeight = 328;

    explicit ConnectedViewController(QWidget* parent = nullptr);
    ~ConnectedViewController() override;

    // Logs "loadView()" and keeps the main window controller as its back reference.
    void loadView(PrimaryWindowController* controller);

    // ---- hub events ----
    // Lays out one panel per hub display and swaps the PIN screen for this screen.
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config);
    void streamUsersUpdatedEvent(const ConnectedUserList& users);

    // ---- per-display texts and the View rule ----
    void updateDisplayImage(SingleDisplayView* panel, int index);
    // A viewer's first picture: its View button comes back and its spinner stops.
    void viewerShowedPicture(qint64 display);
    void updateStatusText(QLabel* field, int index);
    void processDisplaySharingChange();

    // ---- session actions (sender: the pressed control, whose "tag" is its hub display) ----
    void viewScreen(QAbstractButton* sender);
    void shareScreen(QAbstractButton* sender);
    void takeOverScreen(QAbstractButton* sender);
    void presentApplication(QAbstractButton* sender);
    void updateAndShowSelectApplicationsSheet(QAbstractButton* sender);
    void updateMutedState(QAbstractButton* sender);
    void updateAndShowSelectDisplaySheet(QAbstractButton* sender);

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

    // A name from the hub as shown: at most 17 user-perceived characters, then "...".
    static QString shortenedName(const QString& name);

    // ---- fields ----
    qreal mySelectDisplayTop = 0;
    QList<QPointer<QAbstractButton>> myDisplayButtons;
    QList<QPointer<QLabel>> myDisplayButtonLabels;
    QList<QPointer<QLabel>> myDisplayImageViews;
    QList<QPointer<QLabel>> myStatusTextFields;
    QList<QPointer<ProgressSpinner>> myViewPresentationProgressIndicators;
    QTimer* netStatsTimer = nullptr;
    bool pluginScrollViewWillStartLiveScrollingNotificationReceived = false;
    bool pluginScrollViewEndedScrollingActionAlreadyCreated = false;
    QPointer<SingleDisplayView> mySingleDisplayView;
    QPointer<DualDisplayView> myDualDisplayView;
    bool tokenModerator = false;
    QPointer<PrimaryWindowController> windowController;

    QPointer<QWidget> connectedView;
    QPointer<QLabel> connectedToLabelText;
    QPointer<QLabel> connectedToDataText;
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

    int m_displayCount = 0;
    // Set while one way out of the session is handled, until the events queued behind it ran.
    bool m_sessionEnding = false;
};
