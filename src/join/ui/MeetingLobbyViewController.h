#pragma once

#include "join/ui/PinWidgets.h"
#include "ui/ScreenHost.h"
#include "ui/Sheets.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class HUBConnectionData;
class PinLookupConsumer;
class ServerConfiguration;
class standAloneUDPSocket;

// The hub-PIN sheet of the lobby: keys reach the lobby; Escape and the window manager's close are
// its Cancel.
class LobbyPINSheet : public Sheets::Sheet {
    Q_OBJECT
public:
    explicit LobbyPINSheet(QWidget* parent);
    std::function<bool(QKeyEvent*)> keyHandler;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The scheduled-meeting lobby: shown instead of the PIN screen while a meeting link waits for its
// meeting (the application delegate polls the lookup server meanwhile). Its second way in: the
// user adds a room's hub by typing, on the hub-PIN sheet, the six-digit PIN the room's display
// shows. The lobby looks the PIN up (enterprise) or broadcasts it (stand-alone), ends the poll and
// hands the connection to the PIN screen's connection step as a meeting-and-PIN join.
//
// Main thread only.
class MeetingLobbyViewController : public QWidget {
    Q_OBJECT
public:
    explicit MeetingLobbyViewController(QWidget* parent = nullptr);
    ~MeetingLobbyViewController() override;

    void loadView(ScreenHost* controller) { windowController = controller; }

    // Opens the hub-PIN sheet with empty cells and an enabled keypad.
    void processAddHubToMeeting();
    // Digit, Back (empty title) or Clear; the sixth digit starts connect.
    void processMeetingT9ButtonClick(QAbstractButton* sender);
    // Disables (true) or enables the keypad while the sheet is visible.
    void updateInterfaceWithDisable(bool disable);
    void connect();
    // Leaves the lobby and returns the main window to the PIN screen.
    void closeMeetingLobby();
    void closeMeetingPINSheet();

    // Lookup answers.
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData);
    void invalidPINEntered();
    void pinLookupFailed(const QString& message, const QString& debugMsg);
    void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration);
    void getProfileFailed(const QString& message, const QString& debugMsg);
    void returnToEnterPIN();
    // The stand-alone request's answer time is over, or no longer matters.
    void stopNoAnswerTimer();

    std::array<QLineEdit*, 6> meetingLCDs() const;
    // meetingButton0 .. meetingButton9, meetingButtonBack, meetingButtonClear.
    std::array<QPushButton*, 12> meetingKeys() const;

    QPointer<ScreenHost> windowController;
    bool performingPINValidation = false;
    // One stand-alone no-answer timer (5.0 s) and one invalid-PIN timer (2.5 s); tests shorten them.
    QTimer lobbyNoAnswerTimer;
    QTimer invalidPINTimer;
    // The stand-alone discovery socket, made by the first stand-alone connect and kept.
    QPointer<standAloneUDPSocket> lobbyDiscoverySocket;

    QPointer<QWidget> meetingLobbyView;
    QPointer<LobbyPINSheet> meetingLobbyPINSheet;
    QPointer<PinTextField> meetingLCD1, meetingLCD2, meetingLCD3, meetingLCD4, meetingLCD5, meetingLCD6;
    QPointer<T9Button> meetingButton0, meetingButton1, meetingButton2, meetingButton3, meetingButton4,
        meetingButton5, meetingButton6, meetingButton7, meetingButton8, meetingButton9;
    QPointer<T9Button> meetingButtonBack;
    QPointer<T9Button> meetingButtonClear;
    QPointer<QLabel> meetingTitleText;
    QPointer<QLabel> meetingDescriptionText;
    QPointer<QPushButton> meetingLobbyPINCancelButton;
    QPointer<QLabel> meetingLobbyWelcomeTitle;
    QPointer<QLabel> meetingLobbyWaitText;
    QPointer<QLabel> meetingLobbyORTitle;
    QPointer<QLabel> meetingLobbyConnectText;
    QPointer<QPushButton> meetingLobbyCloseButton;
    QPointer<QPushButton> meetingLobbyAddHubButton;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class Consumers;
    void viewDidLoad();
    bool sheetKeyPress(QKeyEvent* event);
    void resetSteps();
    // The PIN lookup under way is no longer wanted: its answers are dropped.
    void dropLookupUnderWay();
    std::shared_ptr<Consumers> m_consumers;
    std::shared_ptr<bool> m_lookupWanted;  // of the PIN lookup under way
};
