#pragma once

#include "ui/Sheets.h"

#include <QPointer>

class QLabel;
class QPushButton;

// The sheet that offers to install the audio components. The main view connects the buttons:
// Install runs its installACE action, Skip (and Escape, and the window manager's close) its
// dismissInstallACESheet action.
class InstallACESheet : public Sheets::Sheet {
    Q_OBJECT
public:
    explicit InstallACESheet(QWidget* parent = nullptr);

    QPointer<QLabel> installACETitle;
    QPointer<QLabel> installACEDescription;
    QPointer<QPushButton> installACEButton;
    QPointer<QPushButton> skipButton;

    // Fonts and colours of the four outlets.
    void awakeFromNib();

protected:
    bool event(QEvent* event) override;
};
