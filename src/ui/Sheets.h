#pragma once

#include <QDialog>
#include <QString>

#include <functional>

// Sheets: window-modal dialogs begun on a window with open() (never exec(), so no nested event
// loop runs while a hub event is handled) and ended by hiding them. Ending a sheet that is not
// shown does nothing.
namespace Sheets {

// A sheet whose every way out is one of its own actions: Escape and the window manager's close
// (both reach reject()) run its cancel action, which does what its Cancel or Close button does and
// ends the sheet, so that nothing the sheet was waiting on is left behind. A cancel action that
// leaves the sheet shown keeps it open. Without a cancel action they end it as any dialog ends.
class Sheet : public QDialog {
    Q_OBJECT
public:
    explicit Sheet(QWidget* window, Qt::WindowFlags flags = Qt::Sheet);

    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }
    void reject() override;

private:
    std::function<void()> m_cancelAction;
    bool m_cancelling = false;
};

// The cancel action of a sheet (one made by makeSheet, or any Sheet); other dialogs are left as
// they are.
void setCancelAction(QDialog* sheet, std::function<void()> action);

// A sheet of the window, with its object name set; owned by the window.
Sheet* makeSheet(QWidget* window, const QString& objectName);
// Shows the sheet window-modally unless it is already shown.
void beginSheet(QDialog* sheet);
// Hides the sheet when shown.
void endSheet(QDialog* sheet);
// Makes the sheet open attached below its window's title and menu bar, centred across the window
// (makeSheet and beginSheet do this; sheets opened another way call it once).
void attach(QDialog* sheet);
// Where an attached sheet's top-left corner goes, in global coordinates (centred across its
// window, kept inside the screen), and moving it there.
QPoint placement(const QDialog* sheet);
void place(QDialog* sheet);

// Where a window with this frame (global coordinates) stands once moved as little as possible
// into the available area of its screen (the one at its middle, else the one `near` is on): its
// frame's top-left corner. Sheets and popovers go there; a frame larger than the area keeps to
// the area's left and top.
QPoint keptOnScreen(const QRect& frame, const QWidget* near);

}  // namespace Sheets
