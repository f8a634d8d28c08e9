#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

// The common face of the reset and room-in-use sheets: a title, a description and the buttons
// Cancel and Reset, with object names "<prefix>Title", "<prefix>Description",
// "<prefix>CancelButton" and "<prefix>ResetButton".
struct SheetContent {
    QLabel* title = nullptr;
    QLabel* description = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* reset = nullptr;
};
SheetContent makeSheetContent(QDialog* sheet, const QString& prefix, const QString& title, const QString& description);
