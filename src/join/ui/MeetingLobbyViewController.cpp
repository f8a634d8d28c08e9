#include "join/ui/MeetingLobbyViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

MeetingLobbyViewController::MeetingLobbyViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("meetingLobbyViewController"));
    // The lobby's hub-PIN sheet holds the digit cells and keys.
    meetingLobbyPINSheet = new QDialog(this);
    meetingLobbyPINSheet->setObjectName(QStringLiteral("meetingLobbyPINSheet"));
    auto* layout = new QVBoxLayout(meetingLobbyPINSheet);
    auto* cells = new QHBoxLayout;
    QPointer<QLineEdit>* cellOutlets[] = {&meetingLCD1, &meetingLCD2, &meetingLCD3,
                                          &meetingLCD4, &meetingLCD5, &meetingLCD6};
    for (int i = 0; i < 6; ++i) {
        auto* cell = new QLineEdit(meetingLobbyPINSheet);
        cell->setObjectName(QStringLiteral("meetingLCD%1").arg(i + 1));
        cell->setReadOnly(true);
        cell->setAccessibleName(QStringLiteral("PIN digit %1").arg(i + 1));
        cells->addWidget(cell);
        *cellOutlets[i] = cell;
    }
    layout->addLayout(cells);
    auto* grid = new QGridLayout;
    QPointer<QPushButton>* keyOutlets[] = {&meetingButton0, &meetingButton1, &meetingButton2, &meetingButton3,
                                           &meetingButton4, &meetingButton5, &meetingButton6, &meetingButton7,
                                           &meetingButton8, &meetingButton9};
    for (int d = 0; d < 10; ++d) {
        auto* key = new QPushButton(QString::number(d), meetingLobbyPINSheet);
        key->setObjectName(QStringLiteral("meetingButton%1").arg(d));
        *keyOutlets[d] = key;
        grid->addWidget(key, d == 0 ? 3 : (d - 1) / 3, d == 0 ? 1 : (d - 1) % 3);
    }
    meetingButtonBack = new QPushButton(QStringLiteral("\u232B"), meetingLobbyPINSheet);
    meetingButtonBack->setObjectName(QStringLiteral("meetingButtonBack"));
    meetingButtonBack->setAccessibleName(QStringLiteral("Delete digit"));
    meetingButtonClear = new QPushButton(QStringLiteral("Clear"), meetingLobbyPINSheet);
    meetingButtonClear->setObjectName(QStringLiteral("meetingButtonClear"));
    grid->addWidget(meetingButtonBack, 3, 0);
    grid->addWidget(meetingButtonClear, 3, 2);
    layout->addLayout(grid);
}

std::array<QLineEdit*, 6> MeetingLobbyViewController::meetingLCDs() const
{
    return {meetingLCD1, meetingLCD2, meetingLCD3, meetingLCD4, meetingLCD5, meetingLCD6};
}

std::array<QPushButton*, 12> MeetingLobbyViewController::meetingKeys() const
{
    return {meetingButton0, meetingButton1, meetingButton2, meetingButton3, meetingButton4, meetingButton5,
            meetingButton6, meetingButton7, meetingButton8, meetingButton9, meetingButtonBack, meetingButtonClear};
}
