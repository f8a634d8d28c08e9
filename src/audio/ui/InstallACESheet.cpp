/*
 * Builds the sheet that offers the audio components: a title, a wrapped description, and a
 * right-aligned row with Skip and then Install, stacked top to bottom. The constructor creates the
 * widgets and then calls awakeFromNib to give them fonts and colours, so that method needs all
 * four pointers already set. The event override lets the base sheet handle each event first, then
 * moves keyboard focus to Skip whenever the sheet becomes the active window.
 */
#include "audio/ui/InstallACESheet.h"

#include "ui/Colors.h"
#include "ui/Stylizer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InstallACESheet::InstallACESheet(QWidget* parent) : Sheets::Sheet(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("InstallACESheet"));

    installACETitle = new QLabel(tr("Install Audio Components"), this);
    installACETitle->setObjectName(QStringLiteral("installACETitle"));
    installACEDescription = new QLabel(
        tr("A/V Mode sends your computer's sound to the meeting room together with your screen. "
           "It needs the enhanced audio components."),
        this);
    installACEDescription->setObjectName(QStringLiteral("installACEDescription"));
    installACEDescription->setWordWrap(true);
    installACEButton = new QPushButton(tr("Install"), this);
    installACEButton->setObjectName(QStringLiteral("installACEButton"));
    skipButton = new QPushButton(tr("Skip"), this);
    skipButton->setObjectName(QStringLiteral("skipButton"));

    auto* buttons = new QHBoxLayout;
    // The stretch before the buttons pushes both to the right edge of the row.
    buttons->addStretch();
    buttons->addWidget(skipButton);
    buttons->addWidget(installACEButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(installACETitle);
    layout->addWidget(installACEDescription);
    layout->addLayout(buttons);
    // awakeFromNib styles all four widgets, so it can only run after they have been created.
    awakeFromNib();
}

void InstallACESheet::awakeFromNib()
{
    Stylizer& stylizer = Stylizer::sharedStylizer();
    const QColor black = QColor::fromRgbF(0, 0, 0, 1);
    const QColor white = QColor::fromRgbF(1, 1, 1, 1);
    stylizer.stylizeTextField(installACETitle, QStringLiteral("ZorvoClear-Light"), 18, black);
    stylizer.stylizeTextField(installACEDescription, QStringLiteral("ZorvoClear-Light"), 14, black, Qt::AlignLeft, 16, 20);
    // White titles on the sheet's blue buttons.
    for (QPushButton* button : {installACEButton.data(), skipButton.data()}) {
        stylizer.stylizeTextButton(button, QStringLiteral("ZorvoClear-Regular"), 14, white, uiBlue(), white);
    }
}

bool InstallACESheet::event(QEvent* event)
{
    // The base sheet's result is returned unchanged; moving the focus only adds to its handling.
    const bool handled = Sheets::Sheet::event(event);
    // Once the sheet is the active window, Skip takes the keyboard focus.
    if (event->type() == QEvent::WindowActivate && skipButton) {
        skipButton->setFocus(Qt::ActiveWindowFocusReason);
    }
    return handled;
}
