#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

// The e-mail field of the moderator-invite form: it keeps the form's request button enabled
// exactly while the field holds at least one character (a space counts). Only the user's edits
// apply the rule; text set from code leaves the button alone.
class EmailTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit EmailTextField(QWidget* parent = nullptr);

    QPointer<QAbstractButton> requestButton;

    void textDidChange();
};

// A view whose coordinates run from its top left corner down (Qt's own): the participant entries.
class FlippedPersonView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};

