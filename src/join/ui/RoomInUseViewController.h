#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

// The content of the room-in-use sheet: its title, description and the two buttons, whose
// actions are the reset controller's.
class RoomInUseViewController : public QObject {
    Q_OBJECT
public:
    explicit RoomInUseViewController(QDialog* sheet, QObject* parent = nullptr);

    QPointer<QLabel> roomInUseTitle;
    QPointer<QLabel> roomInUseDescription;
    QPointer<QPushButton> roomInUseCancelButton;
    QPointer<QPushButton> roomInUseResetButton;

private:
    void viewDidLoad();
};
