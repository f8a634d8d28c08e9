#pragma once

#include "join/ui/PinWidgets.h"
#include "ui/ScreenHost.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class GetProfileDelegate;
class HexPinConsumer;
class HexPinManager;
class HUBConnectionData;
class PinLookupConsumer;
class ServerConfiguration;

// The PIN screen: the screen shown above the main window's footer at start and after every
// meeting. The user types the PIN the room's display shows on an on-screen keypad (or the
// keyboard); a complete PIN is looked up (enterprise: the lookup server; stand-alone: the hub
// whose IPv4 address the PIN encodes) and handed to the hub connection. Every failure is shown on
// the screen and ends back on the keypad with the typed characters kept.
//
// Two forms: enterprise (six decimal cells) and stand-alone (eight cells, keys 0-9 and A-F). The
// form follows the application's mode only through updatePINLayout; the keypad reads the mode at
// every click.
//
// Positions are written as frames from the lower left corner of the screen's content box
// (pinView, kContentSize), y growing upward, and turned into Qt geometry by one function.
//
// Main thread only.
class PinViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{420, 584};
    // The bottom key row's origin in each form; the keypad moves by the difference.
    static constexpr int kBottomRowStandAlone = 54;
    static constexpr int kBottomRowEnterprise = 168;
    static constexpr int kStandAloneShift = kBottomRowEnterprise - kBottomRowStandAlone;

    explicit PinViewController(QWidget* parent = nullptr);
    ~PinViewController() override;

    void loadView(ScreenHost* controller);

    // Empties the cells and lays the screen out for the stand-alone (true) or enterprise form.
    void updatePINLayout(bool standAlone);
    // Busy (a lookup runs): the keys and both side buttons are disabled; else enabled.
    void updateInterface(bool busy);
    // Reads the cells and starts the lookup of the mode.
    virtual void connect();
    // Hands the shared hub record to the hub connection.
    virtual void proceedToConnection();
    // The key action: character, Back (empty title) or Clear (the localised "Clear").
    void processT9ButtonClick(QAbstractButton* sender);
    // A lower-case hot key clicks its upper-case key.
    void lowercaseHotkeyAction(QAbstractButton* sender);
    void zorvoPrivacyButtonAction();

    // Lookup answers.
    virtual void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData);
    void invalidPINEntered();
    void pinLookupFailed(const QString& message, const QString& debugMsg);
    void receivedStandAloneHubData(qint64 port, const QString& hash);
    void failedToReceiveHexPinData();
    void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration);
    void getProfileFailed(const QString& message, const QString& debugMsg);
    // Back to entry after a refused PIN: boxes gone, keypad enabled, connection dropped, digits kept.
    void returnToEnterPIN();
    // The same, with the stand-alone form laid out afresh (which empties the cells).
    void returnToEnterPinStandalone();

    // Puts a box over the screen: in the main view, at the footer's height.
    void placeBox(QWidget* box);
    // The PIN screen's consumer of lookups, for the lobby's and the links' requests that end here.
    std::shared_ptr<PinLookupConsumer> lookupConsumer() const;

    // The privacy notice the privacy button opens.
    static const QString kPrivacyNoticeURL;

    QPointer<ScreenHost> windowController;
    bool viewAlreadyLoadedOnce = false;
    bool performingPINValidation = false;

    // A key's top edge, measured down from the top of the content box: the keypad's layout rule.
    struct KeyTopConstraint {
        QPointer<QWidget> item;
        int constant = 0;
    };
    QList<KeyTopConstraint> constraints;
    bool buttonsMoved = false;
    std::shared_ptr<HexPinManager> hubLookup;
    // After a refused PIN the box stays this long (2.5 s); tests shorten it.
    QTimer invalidPINTimer;

    QPointer<QWidget> pinView;
    QPointer<QLabel> EnterPINText;
    QPointer<LcdBox> lcdBox;
    QPointer<PinTextField> lcd1, lcd2, lcd3, lcd4, lcd5, lcd6, lcd7, lcd8;
    QPointer<T9Button> button1, button2, button3, button4, button5, button6, button7, button8, button9;
    QPointer<T9Button> buttonBack;
    QPointer<T9Button> button0;
    QPointer<T9Button> buttonClear;
    QPointer<T9Button> buttonA, buttonB, buttonC, buttonD, buttonE, buttonF;
    QPointer<QPushButton> button_a, button_b, button_c, button_d, button_e, button_f;
    QPointer<QPushButton> zorvoPrivacyButton;
    QPointer<QPushButton> preferencesButton;
    QPointer<QFrame> correctPINBox;
    QPointer<QFrame> incorrectPINBox;
    QPointer<QLabel> correctPINCheckmarkImage;
    QPointer<QLabel> incorrectPIN;
    QPointer<QLabel> nowConnectingText;
    QPointer<QProgressBar> connectingSpinner;

    bool standAloneLayout() const { return buttonsMoved; }

    // The outlets in order, for code that walks them.
    std::array<QLineEdit*, 8> lcds() const;
    std::array<QPushButton*, 10> digitKeys() const;  // button0 .. button9
    std::array<QPushButton*, 12> hexKeys() const;    // buttonA .. buttonF, button_a .. button_f
    // The twelve keys of the 3 x 4 keypad in constraint order: 1 .. 9, 0, Back, Clear.
    std::array<QPushButton*, 12> keypadKeys() const;

protected:
    // Hands the record to the hub connection (tests record instead).
    virtual void openHubConnection(std::shared_ptr<const HUBConnectionData> hubData);
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Consumers;
    void viewDidLoad();
    void rejectPIN(bool invalid);
    void resetToEntry();
    void applyKeyConstraints();
    void setFrame(QWidget* item, const QRectF& frame);
    void setFrameOriginX(QWidget* item, int x);
    void setFrameOriginY(QWidget* item, int y);
    QString joinedCells(int count) const;

    std::shared_ptr<Consumers> m_consumers;
};
