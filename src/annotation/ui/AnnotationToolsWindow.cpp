/*
 * Builds the floating tool window with its pen, clear and settings buttons, and the shared
 * controller that owns it and the settings window for the life of the process. The pen's toggled
 * signal drives AnnotationButtonAction, which hands the mouse to the presenter overlay's canvas or
 * gives it back; switchPenOff and putPenAway reach the off state without a click. The settings
 * toggle follows the settings window through an event filter, and each programmatic change of a
 * toggle is made under a QSignalBlocker so its action does not run again. The controller wires the
 * two windows together once and relays the start and end of presenting.
 */
#include "annotation/ui/AnnotationToolsWindow.h"

#include "annotation/model/AnnotationPlacement.h"
#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationMenuItems.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsViewController.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "platform/NamedImages.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr QSize kToolSize(AnnotationPlacement::kToolWindowWidth, AnnotationPlacement::kToolWindowHeight);

// Each tool is a square as wide as the window, its cell named after the button with "Cell"
// appended, and its accessible name doubles as its tooltip.
void setUpToolButton(CellButton* button, const QString& name, const QString& image, const QString& accessibleName)
{
    button->setObjectName(name);
    button->cell()->setObjectName(name + QStringLiteral("Cell"));
    button->setIcon(platform::NamedImages::icon(image));
    button->setIconSize(QSize(32, 32));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFixedSize(AnnotationPlacement::kToolWindowWidth, AnnotationPlacement::kToolWindowWidth);
}

}  // namespace

AnnotationToolsWindow::AnnotationToolsWindow(QWidget* parent)
    : FloatingAnnotationWindow(AnnotationDesktop::hasCompositingManager(), parent),
      m_viewController(new AnnotationToolsViewController(this))
{
    setWindowTitle(tr("Annotation Tools"));
    setAccessibleName(tr("Annotation Tools"));
    setFixedSize(kToolSize);

    auto* pen = new AnnotationMenuButton(m_viewController);
    setUpToolButton(pen, QStringLiteral("AnnotationButton"), QStringLiteral("AnnotationToolPen"), tr("Pen"));
    auto* clear = new CellButton(m_viewController);
    setUpToolButton(clear, QStringLiteral("annotationClearButton"), QStringLiteral("AnnotationToolClear"),
                    tr("Clear Annotations"));
    auto* settings = new CellButton(m_viewController);
    settings->setCheckable(true);
    setUpToolButton(settings, QStringLiteral("AnnotationSettingsButton"), QStringLiteral("AnnotationToolSettings"),
                    tr("Annotation Settings"));

    // The three squares stack inside the view controller with no margins or spacing, and the
    // controller fills the window.
    auto* layout = new QVBoxLayout(m_viewController);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pen);
    layout->addWidget(clear);
    layout->addWidget(settings);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_viewController);

    AnnotationButton = pen;
    AnnotationButtonCell = pen->cell();
    AnnotationSettingsButton = settings;
    m_viewController->annotationClearButton = clear;
    // This cell sits in no layout; it only holds the pen-off colour, transparent, which showPenOff
    // copies back into the pen's cell.
    auto* menuCell = new ButtonCell(this);
    menuCell->setObjectName(QStringLiteral("AnnotationMenuButtonCell"));
    menuCell->setBackgroundColor(Qt::transparent);
    AnnotationMenuButtonCell = menuCell;
    AnnotationButtonCell->setBackgroundColor(menuCell->backgroundColor());

    // The toggles act on every change of state (a click, the keyboard or a screen reader's Toggle).
    connect(pen, &QAbstractButton::toggled, this, [this, pen] { AnnotationButtonAction(pen); });
    connect(settings, &QAbstractButton::toggled, this, [this, settings] { AnnotationSettingsButtonAction(settings); });
    // Clear is not made checkable, so it acts on clicked rather than toggled.
    connect(clear, &QAbstractButton::clicked, this, &AnnotationToolsWindow::AnnotationClearButtonAction);

    setIgnoresMouseEvents(true);  // hidden until presenting starts
    moveWindow();
}

AnnotationToolsWindow::~AnnotationToolsWindow() = default;

void AnnotationToolsWindow::moveWindow()
{
    const QRect frame = AnnotationPlacement::toolWindowFrame(AnnotationDesktop::targetScreen());
    // An invalid frame leaves the window where it was.
    if (frame.isValid()) {
        setGeometry(frame);
    }
    update();
}

void AnnotationToolsWindow::AnnotationButtonAction(AnnotationMenuButton* sender)
{
    if (!sender) {
        return;
    }
    // The tools stand only while the own user may annotate; the Annotate menu item presses this
    // button even when they are closed, and then the pen stays off.
    if (sender->isChecked() && !isVisible()) {
        // The blocker stops the toggled signal, so unchecking here does not call this action
        // again.
        const QSignalBlocker quiet(sender);
        sender->setChecked(false);
        AnnotationMenuItems::setAnnotateMenuItem(false);
        return;
    }
    // Either may be null; each step below that needs one is skipped without it.
    AnnotationWindow* overlay = AnnotationWindow::presenterOverlay();
    AnnotationView* canvas = overlay ? overlay->annotationView() : nullptr;
    if (sender->isChecked()) {
        if (overlay) {
            overlay->makeKeyAndOrderFront();
        }
        // A canvas's colour takes precedence, so the pen shows the colour that will be drawn.
        const QColor color = canvas ? canvas->Color() : AnnotationButton->currentColor();
        sender->setCurrentColor(color);
        if (canvas) {
            canvas->setUUID(AnnotationHub::ownUserID());
            canvas->setAllowAnnotation(true);
            canvas->setIsFullScreen(true);
        }
        if (overlay) {
            overlay->setIgnoresMouseEvents(false);
        }
        AnnotationButtonCell->setBackgroundColor(color);
        AnnotationMenuItems::setAnnotateMenuItem(true);
    } else {
        showPenOff(overlay);
    }
    if (annotationSettingsWindow) {
        annotationSettingsWindow->close();
    }
    {
        // Blocked so AnnotationSettingsButtonAction does not run for this change and close the
        // window a second time.
        const QSignalBlocker quiet(AnnotationSettingsButton);
        AnnotationSettingsButton->setChecked(false);
    }
    makeKeyAndOrderFront();
}

void AnnotationToolsWindow::AnnotationSettingsButtonAction(QAbstractButton* sender)
{
    if (!sender || !annotationSettingsWindow) {
        return;
    }
    AnnotationSettingsWindow* settings = annotationSettingsWindow;
    if (sender->isChecked()) {
        // Placed again from its own current geometry each time it opens, before it comes forward
        // and takes the mouse.
        settings->moveWindow(settings->geometry());
        settings->makeKeyAndOrderFront();
        settings->setIgnoresMouseEvents(false);
    } else {
        settings->close();
    }
}

bool AnnotationToolsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The constructor of the controller installs this filter on the settings window. Show checks
    // and Hide unchecks the toggle under a blocker, so the toggle's action does not reposition or
    // close the window again; the event always continues to the base filter.
    if (watched == annotationSettingsWindow && AnnotationSettingsButton &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const QSignalBlocker quiet(AnnotationSettingsButton);
        AnnotationSettingsButton->setChecked(event->type() == QEvent::Show);
    }
    return FloatingAnnotationWindow::eventFilter(watched, event);
}

void AnnotationToolsWindow::AnnotationClearButtonAction()
{
    if (AnnotationWindow* overlay = AnnotationWindow::presenterOverlay()) {
        // Only the presenter overlay's canvas is cleared; without an overlay nothing happens.
        overlay->annotationView()->cleanUp();
    }
}

void AnnotationToolsWindow::showPenOff(AnnotationWindow* overlay)
{
    if (overlay) {
        overlay->setIgnoresMouseEvents(true);
        overlay->annotationView()->setIsFullScreen(false);
    }
    // A transparent current colour and the menu cell's colour mark the pen as off.
    AnnotationButton->setCurrentColor(Qt::transparent);
    AnnotationButtonCell->setBackgroundColor(AnnotationMenuButtonCell->backgroundColor());
    AnnotationMenuItems::setAnnotateMenuItem(false);
}

void AnnotationToolsWindow::putPenAway()
{
    // Unlike switchPenOff, this neither closes the settings window nor brings the tool window
    // forward, and does nothing when the pen is already off.
    if (AnnotationButton->isChecked()) {
        const QSignalBlocker quiet(AnnotationButton);
        AnnotationButton->setChecked(false);
        showPenOff(AnnotationWindow::presenterOverlay());
    }
}

void AnnotationToolsWindow::switchPenOff()
{
    if (AnnotationButton->isChecked()) {
        {
            const QSignalBlocker quiet(AnnotationButton);
            AnnotationButton->setChecked(false);
        }
        // With the pen now unchecked the action takes its off branch: showPenOff, the settings
        // window closed, the settings toggle cleared and this window brought forward.
        AnnotationButtonAction(AnnotationButton);
    }
    // These steps run even when the pen was already off, so the overlay always ends up letting the
    // mouse through.
    if (AnnotationWindow* overlay = AnnotationWindow::presenterOverlay()) {
        overlay->setIgnoresMouseEvents(true);
        overlay->annotationView()->setIsFullScreen(false);
    }
    AnnotationMenuItems::setAnnotateMenuItem(false);
}

namespace {

AnnotationToolsWindowController*& sharedController()
{
    // A function-local static returned by reference, so destroyShared can null it and the next
    // sharedAnnotationToolsWindowController call makes a fresh controller.
    static AnnotationToolsWindowController* controller = nullptr;
    return controller;
}

}  // namespace

AnnotationToolsWindowController::AnnotationToolsWindowController()
{
    // Both windows are made without parents; this controller deletes them in its destructor.
    auto* tools = new AnnotationToolsWindow();
    auto* settings = new AnnotationSettingsWindow();
    annotationToolsWindow = tools;
    annotationSettingsWindow = settings;
    annotationColorFrame = settings->AnnotationColorFrame;
    tools->annotationSettingsWindow = settings;
    // The tools window is the filter object, so its eventFilter keeps the settings toggle in step
    // with this window's showing and hiding.
    settings->installEventFilter(tools);
    settings->AnnotationButton = tools->AnnotationButton;
    settings->AnnotationButtonCell = tools->AnnotationButtonCell;
    // By now the tools window's constructor has already set the clear button on the view
    // controller, which connectOutlets leaves alone.
    tools->viewController()->connectOutlets(tools, settings);
    // Registered so that AnnotationView::setAnnotationWindowLevel raises these windows above the
    // overlay.
    AnnotationStacking::registerWindowAbove(tools);
    AnnotationStacking::registerWindowAbove(settings);
}

AnnotationToolsWindowController::~AnnotationToolsWindowController()
{
    // The settings window hides while it is destroyed; the tools window must not hear of it by
    // then, as it would read a half-destroyed settings window.
    if (annotationSettingsWindow && annotationToolsWindow) {
        annotationSettingsWindow->removeEventFilter(annotationToolsWindow.data());
    }
    // The settings window goes first, after the filter above is removed.
    delete annotationSettingsWindow.data();
    delete annotationToolsWindow.data();
}

AnnotationToolsWindowController& AnnotationToolsWindowController::sharedAnnotationToolsWindowController()
{
    AnnotationToolsWindowController*& controller = sharedController();
    if (!controller) {
        controller = new AnnotationToolsWindowController();
    }
    return *controller;
}

AnnotationToolsWindowController* AnnotationToolsWindowController::existing()
{
    return sharedController();
}

void AnnotationToolsWindowController::destroyShared()
{
    // Deletes the controller and nulls the pointer in one step; with no controller, deleting
    // nullptr does nothing.
    delete std::exchange(sharedController(), nullptr);
}

void AnnotationToolsWindowController::close()
{
    if (annotationToolsWindow) {
        annotationToolsWindow->close();
    }
}

void AnnotationToolsWindowController::presentingStarted()
{
    if (annotationToolsWindow) {
        annotationToolsWindow->makeKeyAndOrderFront();
        // Undoes the constructor's setIgnoresMouseEvents(true), so the tool window takes clicks
        // while presenting.
        annotationToolsWindow->setIgnoresMouseEvents(false);
        annotationToolsWindow->moveWindow();
    }
    if (annotationSettingsWindow) {
        annotationSettingsWindow->replayRememberedChoices();
    }
}

void AnnotationToolsWindowController::presentingStopped()
{
    if (annotationToolsWindow) {
        // putPenAway rather than switchPenOff, so the tool window is not brought forward just
        // before it closes.
        annotationToolsWindow->putPenAway();
        annotationToolsWindow->close();
    }
    if (annotationSettingsWindow) {
        // Closing hides the settings window, which through the event filter also clears the
        // settings toggle.
        annotationSettingsWindow->close();
    }
}
