#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>

class PrimaryWindowController;

// The PIN screen: the screen shown above the main window's footer at start and after every
// meeting. This class holds its outlets and the two layout operations the shell calls; the
// keypad's behaviour, the lookups and the connection belong to the joining screen's own code.
class PinViewController : public QWidget {
    Q_OBJECT
public:
    explicit PinViewController(QWidget* parent = nullptr);

    // Empties the eight cells; shows the keys A-F and a-f for stand-alone mode (an
    // eight-character hexadecimal PIN) and hides them for enterprise mode.
    void updatePINLayout(bool standAlone);
    // Busy: the keys, the preferences button and the notice button are disabled; else enabled.
    void updateInterface(bool busy);
    // Reads the cells and starts the lookup (the joining screen's work).
    virtual void connect();
    // Starts the connection with the shared hub record (the joining screen's work).
    virtual void proceedToConnection();

    QPointer<PrimaryWindowController> windowController;

    QPointer<QWidget> pinView;
    QPointer<QLabel> EnterPINText;
    QPointer<QLineEdit> lcd1, lcd2, lcd3, lcd4, lcd5, lcd6, lcd7, lcd8;
    QPointer<QPushButton> button0, button1, button2, button3, button4, button5, button6, button7, button8, button9;
    QPointer<QPushButton> buttonBack;
    QPointer<QPushButton> buttonClear;
    QPointer<QPushButton> buttonA, buttonB, buttonC, buttonD, buttonE, buttonF;
    QPointer<QPushButton> button_a, button_b, button_c, button_d, button_e, button_f;
    QPointer<QPushButton> preferencesButton;
    QPointer<QPushButton> noticeButton;
    QPointer<QFrame> correctPINBox;
    QPointer<QLabel> correctPINCheckmarkImage;
    QPointer<QFrame> incorrectPINBox;

    bool standAloneLayout() const { return m_standAlone; }

    // The outlets in order, for code that walks them.
    std::array<QLineEdit*, 8> lcds() const;
    std::array<QPushButton*, 10> digitKeys() const;  // button0 .. button9
    std::array<QPushButton*, 12> hexKeys() const;    // buttonA .. buttonF, button_a .. button_f

private:
    bool m_standAlone = false;
};
