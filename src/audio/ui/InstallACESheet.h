#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

// The sheet that offers to install the audio components. The main view connects the buttons:
// Install runs its installACE action, Skip its dismissInstallACESheet action.
class InstallACESheet : public QDialog {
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
