#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;

// The display chooser: the controller of the sheet in which the presenter picks one of this
// computer's displays (the connected screen fills and opens it), and the start-presenting
// sequence that every way of starting to present ends in. Lives as long as the main window.
//
// A present button names its hub display (0-7) in its integer property "tag".
class AttachedDisplaysViewController : public QWidget {
    Q_OBJECT
public:
    explicit AttachedDisplaysViewController(QWidget* parent = nullptr);
    ~AttachedDisplaysViewController() override;

    // The main window; the sheet belongs to it.
    QPointer<QWidget> windowController;
    // The control whose tag names the hub display to present to; a plain button (tag 0) until the
    // connected screen stores one of its present buttons.
    QPointer<QAbstractButton> selectedShareButton;
    QPointer<QDialog> selectDisplaySheet;
    QPointer<QLabel> selectDisplaySheetTitle;
    QPointer<QScrollArea> selectDisplaySheetScrollView;
    QPointer<QPushButton> selectDisplaySheetCancelButton;
    QPointer<QPushButton> selectDisplaySheetOKButton;

    void loadView(QWidget* primaryWindow) { setWindowController(primaryWindow); }
    void setWindowController(QWidget* primaryWindow);

    // Opens the sheet on the main window, window-modal, unless it is open.
    void beginSheet();
    // Ends the sheet (when there is a main window).
    void selectDisplayCancelButtonAction();
    // Starts presenting the picked display, then ends the sheet.
    void selectDisplayContinueAction();
    // The start-presenting sequence for the control that started it.
    void shareScreenAfterDisplaySelection(QAbstractButton* sender);

    // The hub display a control names: its "tag" property; -1 without one.
    static int tagOf(const QAbstractButton* button);

signals:
    void sheetEnded(int result);

private:
    void endSheet(int result);
    // Takes the main window set through the field: the sheet's parent and the stop window's screen.
    void adoptWindowController();
};
