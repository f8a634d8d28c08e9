#pragma once

#include "annotation/ui/FloatingAnnotationWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AnnotationColorButton;
class AnnotationMenuButton;
class AnnotationSettingsWindow;
class AnnotationToolsViewController;
class AnnotationWindow;
class ButtonCell;
class CellButton;
class QAbstractButton;

// The small floating tool window (64 x 192) in the top-right corner of the presented display while
// the user presents: the pen toggle (the overlay draws, or lets the mouse through to the
// applications below), the clear button and the settings toggle (opens the settings window).
// Its content is the AnnotationToolsViewController. Main thread only.
class AnnotationToolsWindow : public FloatingAnnotationWindow {
    Q_OBJECT
public:
    explicit AnnotationToolsWindow(QWidget* parent = nullptr);
    ~AnnotationToolsWindow() override;

    QPointer<AnnotationSettingsWindow> annotationSettingsWindow;
    QPointer<CellButton> AnnotationSettingsButton;
    QPointer<AnnotationMenuButton> AnnotationButton;
    QPointer<ButtonCell> AnnotationButtonCell;
    // The colour the pen's cell shows while the pen is off.
    QPointer<ButtonCell> AnnotationMenuButtonCell;

    AnnotationToolsViewController* viewController() const { return m_viewController; }

    // Top-right corner of the presented display, below its top panel strip.
    void moveWindow();

    // The pen toggle's action: on, the overlay takes the mouse and the canvas draws for the own
    // user in the current colour; off, the mouse passes through. Either way the settings window
    // closes and this window comes forward.
    void AnnotationButtonAction(AnnotationMenuButton* sender);
    // Opens (placing it again) or closes the settings window.
    void AnnotationSettingsButtonAction(QAbstractButton* sender);
    // Clears the presenter's canvas; nothing goes to the hub.
    void AnnotationClearButtonAction();

    // Turns the pen off as its toggle would, the overlay letting the mouse through (the own user
    // lost the right to annotate). The canvas goes on drawing the strokes viewers send: whether
    // they may is the settings window's allow or forbid, which the hub was told.
    void switchPenOff();
    // Turns the pen off without bringing this window forward: a presentation ended, and the next
    // one's overlay starts letting the mouse through.
    void putPenAway();

    // The settings toggle follows the settings window's showing and hiding, whatever shows or
    // hides it (the toggle, the pen, a presentation's end, a lost right to annotate, a teardown).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pen shown off, the overlay (if any) letting the mouse through.
    void showPenOff(AnnotationWindow* overlay);

    AnnotationToolsViewController* m_viewController;

protected:
    QString windowsMenuTitle() const override { return tr("Annotation Tools", "Annotation Tools Window Title Text"); }
};

// Holds the tool window and the settings window for the life of the process: one shared
// controller, made on first use, whose windows stay for the next presentation when closed.
// The presenting side calls presentingStarted() and presentingStopped(); the menu reaches the
// windows through the shared controller.
class AnnotationToolsWindowController : public QObject {
    Q_OBJECT
public:
    static AnnotationToolsWindowController& sharedAnnotationToolsWindowController();
    // The shared controller if it was made; never makes it.
    static AnnotationToolsWindowController* existing();
    // Deletes the shared controller and its windows (tests, and the end of the application).
    static void destroyShared();

    ~AnnotationToolsWindowController() override;

    QPointer<QWidget> annotationColorFrame;
    QPointer<AnnotationToolsWindow> annotationToolsWindow;
    QPointer<AnnotationSettingsWindow> annotationSettingsWindow;
    QList<QPointer<AnnotationColorButton>> colorButtons;

    AnnotationToolsWindow* getWindowInstance() const { return annotationToolsWindow; }
    // Closes the tool window.
    void close();

    // Presenting started (after the stop-presenting window came forward): the tool window comes
    // forward taking the mouse, is placed on the presented display, and the remembered colour,
    // marking and allow choices are replayed on the settings window.
    void presentingStarted();
    // Presenting stopped or the connection closed: the pen goes off and both windows close
    // (letting the mouse through).
    void presentingStopped();

private:
    AnnotationToolsWindowController();
};
