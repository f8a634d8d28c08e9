#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>

class PrimaryWindowController;

// The scheduled-meeting lobby: shown above the footer while a meeting link waits for its
// meeting. This class holds the outlets the shell uses; the lobby's behaviour belongs to the
// joining screen's own code.
class MeetingLobbyViewController : public QWidget {
    Q_OBJECT
public:
    explicit MeetingLobbyViewController(QWidget* parent = nullptr);

    QPointer<PrimaryWindowController> windowController;
    QPointer<QDialog> meetingLobbyPINSheet;
    QPointer<QLineEdit> meetingLCD1, meetingLCD2, meetingLCD3, meetingLCD4, meetingLCD5, meetingLCD6;
    QPointer<QPushButton> meetingButton0, meetingButton1, meetingButton2, meetingButton3, meetingButton4,
        meetingButton5, meetingButton6, meetingButton7, meetingButton8, meetingButton9;
    QPointer<QPushButton> meetingButtonBack;
    QPointer<QPushButton> meetingButtonClear;

    std::array<QLineEdit*, 6> meetingLCDs() const;
    // meetingButton0 .. meetingButton9, meetingButtonBack, meetingButtonClear.
    std::array<QPushButton*, 12> meetingKeys() const;
};
