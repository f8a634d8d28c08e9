/*
 * Builds the menu bar and carries out its items. buildMenuBar creates every menu once, stores the
 * items in the delegate's QPointer fields, and leaves the display, annotation and remote
 * annotation menus hidden until enableDisplays, toggleAnnotationMenuVisibility and
 * registerFrontViewPresentationWindow show them. Display items carry their zero-based display
 * index as data, which tagOf reads back, while marker colour items are told apart by their
 * position in the 21-item arrays. newMenuBar gives other windows bars that share these menus, and
 * addWindowsItem keeps one Window-menu entry per window until it is hidden or destroyed.
 */
#include "app/AppDelegate.h"

#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "annotation/ui/AnnotationMenuItems.h"
#include "app/AboutWindowController.h"
#include "app/PreferencesWindowController.h"
#include "app/PrimaryViewController.h"
#include "app/PrimaryWindowController.h"
#include "connected/ui/ButtonManager.h"
#include "files/ui/FileTransferViewController.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "logging/Message.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "ui/ImageTool.h"
#include "viewer/ui/ViewPresentationWindow.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

// The menu bar: each action presses the on-screen button that does the same thing, so every
// feature has one implementation and the menu is a second way in.

namespace {

// The three tables are parallel: index i gives one colour's title and the object names of its
// local and remote items, in the same order as localMarkerItems and remoteMarkerItems.
const char* const kColourTitles[21] = {"Light Yellow", "Yellow", "Dark Yellow", "Light Orange", "Orange", "Dark Orange", "Light Red", "Red", "Dark Red", "Light Purple", "Purple", "Dark Purple", "Light Blue", "Blue", "Dark Blue", "Light Green", "Green", "Dark Green", "White", "Gray", "Black"};
const char* const kLocalNames[21] = {"markerLightYellow", "markerYellow", "markerDarkYellow", "markerLightOrange", "markerOrange", "markerDarkOrange", "markerLightRed", "markerRed", "markerDarkRed", "markerLightPurple", "markerPurple", "markerDarkPurple", "markerLightBlue", "markerBlue", "markerDarkBlue", "markerLightGreen", "markerGreen", "markerDarkGreen", "markerWhite", "markerGray", "markerBlack"};
const char* const kRemoteNames[21] = {"RmarkerLightYellow", "RmarkerYellow", "RmarkerDarkYellow", "RmarkerLightOrange", "RmarkerOrange", "RmarkerDarkOrange", "RmarkerLightRed", "RmarkerRed", "RmarkerDarkRed", "RmarkerLightPurple", "RmarkerPurple", "RmarkerDarkPurple", "RmarkerLightBlue", "RmarkerBlue", "RmarkerDarkBlue", "RmarkerLightGreen", "RmarkerGreen", "RmarkerDarkGreen", "RmarkerWhite", "RmarkerGray", "RmarkerBlack"};

// Adds a titled item with an object name; the default empty key sequence leaves it without a
// shortcut.
QAction* item(QMenu* menu, const QString& objectName, const QString& title, const QKeySequence& keys = {})
{
    QAction* action = menu->addAction(title);
    action->setObjectName(objectName);
    action->setShortcut(keys);
    return action;
}

// Index of the item in the list, or -1.
template <size_t N>
qsizetype indexOf(const std::array<QAction*, N>& items, const QAction* sender)
{
    // A null sender never matches, so an item not yet built cannot be found through a null sender.
    for (size_t i = 0; i < N; ++i) {
        if (sender && items[i] == sender) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

// Reads the display index stored with setData in buildMenuBar; a null sender, or data that does
// not convert to int, gives -1.
qsizetype tagOf(const QAction* sender)
{
    bool ok = false;
    const int tag = sender ? sender->data().toInt(&ok) : -1;
    return ok ? tag : -1;
}

// Clicking runs the button's own handlers, so the menu item and the button share one code path; a
// null button is ignored.
void press(QAbstractButton* button)
{
    if (button) {
        button->click();
    }
}

AnnotationSettingsWindow* settingsWindow()
{
    // The annotation settings window of the shared tools controller, which the callers below
    // null-check.
    return AnnotationToolsWindowController::sharedAnnotationToolsWindowController().annotationSettingsWindow;
}

// Takes a window's entry out of the Window menu when the window closes (hides; a window the
// window manager minimises keeps it).
class WindowsItemRemover : public QObject {
public:
    // Parented to the entry, so the filter is deleted together with it.
    explicit WindowsItemRemover(QAction* entry) : QObject(entry), m_entry(entry) {}

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // Only hides sent by the application, such as close() or hide(), remove the entry;
        // returning false lets the window still receive the event.
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            m_entry->deleteLater();
        }
        return false;
    }

private:
    QAction* m_entry;
};

}  // namespace

// Maps display number 1 to 8 to that display's submenu action and its five items; any other n
// gives a default-constructed DisplayMenu.
AppDelegate::DisplayMenu AppDelegate::displayMenu(int n) const
{
    switch (n) {
    case 1: return {display1Menu, d1PresentDisplay, d1PresentApp, d1SelectApp, d1TakeOver, d1View};
    case 2: return {display2Menu, d2PresentDisplay, d2PresentApp, d2SelectApp, d2TakeOver, d2View};
    case 3: return {display3Menu, d3PresentDisplay, d3PresentApp, d3SelectApp, d3TakeOver, d3View};
    case 4: return {display4Menu, d4PresentDisplay, d4PresentApp, d4SelectApp, d4TakeOver, d4View};
    case 5: return {display5Menu, d5PresentDisplay, d5PresentApp, d5SelectApp, d5TakeOver, d5View};
    case 6: return {display6Menu, d6PresentDisplay, d6PresentApp, d6SelectApp, d6TakeOver, d6View};
    case 7: return {display7Menu, d7PresentDisplay, d7PresentApp, d7SelectApp, d7TakeOver, d7View};
    case 8: return {display8Menu, d8PresentDisplay, d8PresentApp, d8SelectApp, d8TakeOver, d8View};
    default: return {};
    }
}

// Same order as kLocalNames, so an index found here picks the same colour's palette entry in
// changeMarkerColor.
std::array<QAction*, 21> AppDelegate::localMarkerItems() const
{
    return {markerLightYellow, markerYellow, markerDarkYellow, markerLightOrange, markerOrange, markerDarkOrange, markerLightRed, markerRed, markerDarkRed, markerLightPurple, markerPurple, markerDarkPurple, markerLightBlue, markerBlue, markerDarkBlue, markerLightGreen, markerGreen, markerDarkGreen, markerWhite, markerGray, markerBlack};
}

std::array<QAction*, 21> AppDelegate::remoteMarkerItems() const
{
    return {RmarkerLightYellow, RmarkerYellow, RmarkerDarkYellow, RmarkerLightOrange, RmarkerOrange, RmarkerDarkOrange, RmarkerLightRed, RmarkerRed, RmarkerDarkRed, RmarkerLightPurple, RmarkerPurple, RmarkerDarkPurple, RmarkerLightBlue, RmarkerBlue, RmarkerDarkBlue, RmarkerLightGreen, RmarkerGreen, RmarkerDarkGreen, RmarkerWhite, RmarkerGray, RmarkerBlack};
}

// Must run before the other menu methods here: several of them use the fields it sets without a
// null check.
void AppDelegate::buildMenuBar()
{
    m_menuBar = new QMenuBar;
    m_menuBar->setObjectName(QStringLiteral("mainMenu"));
    // Connects an item to a member that receives the item itself, so one handler can tell items
    // apart by sender.
    const auto onTrigger = [this](QAction* action, void (AppDelegate::*method)(QAction*)) {
        connect(action, &QAction::triggered, this, [this, action, method] { (this->*method)(action); });
    };

    QMenu* app = m_menuBar->addMenu(QStringLiteral("&Zorvo Plexa"));
    onTrigger(item(app, QStringLiteral("aboutMenuItem"), QStringLiteral("About Zorvo Plexa")), &AppDelegate::openAbout);
    onTrigger(item(app, QStringLiteral("preferencesMenuItem"), QStringLiteral("Preferences..."),
                   QKeySequence(QStringLiteral("Ctrl+,"))),
              &AppDelegate::openPreferences);
    app->addSeparator();
    onTrigger(item(app, QStringLiteral("quitMenuItem"), QStringLiteral("Quit Zorvo Plexa"), QKeySequence::Quit),
              &AppDelegate::quitClick);

    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    disconnectMenuItem = item(file, QStringLiteral("disconnectMenuItem"), QStringLiteral("Disconnect"));
    onTrigger(disconnectMenuItem, &AppDelegate::disconnectClick);
    shareFilesMenuItem = item(file, QStringLiteral("shareFilesMenuItem"), QStringLiteral("Share Files..."));
    onTrigger(shareFilesMenuItem, &AppDelegate::shareFilesClick);
    file->addSeparator();
    onTrigger(item(file, QStringLiteral("closeWindowMenuItem"), QStringLiteral("Close Window"), QKeySequence::Close),
              &AppDelegate::CloseWindow);

    QMenu* edit = m_menuBar->addMenu(QStringLiteral("&Edit"));
    onTrigger(item(edit, QStringLiteral("deletePINDigitMenuItem"), QStringLiteral("Delete PIN Digit")),
              &AppDelegate::deletePINDigit);
    onTrigger(item(edit, QStringLiteral("clearPINDigitsMenuItem"), QStringLiteral("Clear PIN")),
              &AppDelegate::clearPINDigits);

    QMenu* view = m_menuBar->addMenu(QStringLiteral("&View"));
    participantsMenuItem = item(view, QStringLiteral("participantsMenuItem"), QStringLiteral("Participants"));
    onTrigger(participantsMenuItem, &AppDelegate::viewParticipantsClick);

    QMenu* displays = m_menuBar->addMenu(QStringLiteral("&Displays"));
    // The Displays title action, hidden at the end until enableDisplays shows it.
    displaysMenuItem = displays->menuAction();
    displaysMenuItem->setObjectName(QStringLiteral("displaysMenuItem"));
    // Pointers to the delegate's fields, row n-1 for display n: column 0 receives the submenu
    // action, columns 1 to 5 the items in the order of entries below.
    QPointer<QAction>* displayOutlets[8][6] = {
        {&display1Menu, &d1PresentDisplay, &d1PresentApp, &d1SelectApp, &d1TakeOver, &d1View},
        {&display2Menu, &d2PresentDisplay, &d2PresentApp, &d2SelectApp, &d2TakeOver, &d2View},
        {&display3Menu, &d3PresentDisplay, &d3PresentApp, &d3SelectApp, &d3TakeOver, &d3View},
        {&display4Menu, &d4PresentDisplay, &d4PresentApp, &d4SelectApp, &d4TakeOver, &d4View},
        {&display5Menu, &d5PresentDisplay, &d5PresentApp, &d5SelectApp, &d5TakeOver, &d5View},
        {&display6Menu, &d6PresentDisplay, &d6PresentApp, &d6SelectApp, &d6TakeOver, &d6View},
        {&display7Menu, &d7PresentDisplay, &d7PresentApp, &d7SelectApp, &d7TakeOver, &d7View},
        {&display8Menu, &d8PresentDisplay, &d8PresentApp, &d8SelectApp, &d8TakeOver, &d8View},
    };
    for (int n = 1; n <= 8; ++n) {
        QMenu* sub = displays->addMenu(QStringLiteral("Display %1").arg(n));
        QPointer<QAction>* const* outlets = displayOutlets[n - 1];
        *outlets[0] = sub->menuAction();
        (*outlets[0])->setObjectName(QStringLiteral("display%1Menu").arg(n));
        const struct {
            const char* name;
            const char* title;
            void (AppDelegate::*action)(QAction*);
        } entries[5] = {
            {"PresentDisplay", "Present Display", &AppDelegate::presentDisplayClicked},
            {"PresentApp", "Present Application", &AppDelegate::presentApplicationClicked},
            {"SelectApp", "Select Application...", &AppDelegate::selectApplicationClicked},
            {"TakeOver", "Take Over", &AppDelegate::takeOverClicked},
            {"View", "View", &AppDelegate::viewDisplayClicked},
        };
        for (int k = 0; k < 5; ++k) {
            // Example: display 3's Take Over item is named d3TakeOver and carries data 2.
            QAction* action = item(sub, QStringLiteral("d%1").arg(n) + QLatin1String(entries[k].name),
                                   QLatin1String(entries[k].title));
            // Zero-based: display n stores n-1, which tagOf hands to ButtonManager::press.
            action->setData(n - 1);
            *outlets[k + 1] = action;
            onTrigger(action, entries[k].action);
        }
        (*outlets[0])->setVisible(false);
    }
    // Hidden until a meeting reports displays through enableDisplays.
    displaysMenuItem->setVisible(false);

    QMenu* annotation = m_menuBar->addMenu(QStringLiteral("&Annotation"));
    annotationMenu = annotation->menuAction();
    annotationMenu->setObjectName(QStringLiteral("annotationMenu"));
    annotateMenuItem = item(annotation, QStringLiteral("annotateMenuItem"), QStringLiteral("Annotate"));
    markerPersistantMenuItem =
        item(annotation, QStringLiteral("markerPersistantMenuItem"), QStringLiteral("Persistent Marker"));
    disableAnnotationMenuItem =
        item(annotation, QStringLiteral("disableAnnotationMenuItem"), QStringLiteral("Disable Participant Annotations"));
    // The checkable items keep the state their action set, not the one Qt's toggle gave them.
    const struct {
        QAction* action;
        void (AppDelegate::*method)(QAction*);
    } toggles[3] = {{annotateMenuItem, &AppDelegate::ToggleAnnotationPenClick},
                     {markerPersistantMenuItem, &AppDelegate::ToggleMarkerPersistant},
                     {disableAnnotationMenuItem, &AppDelegate::ToggleParticipantAnnotations}};
    for (const auto& toggle : toggles) {
        QAction* action = toggle.action;
        action->setCheckable(true);
        const auto method = toggle.method;
        // Qt flips a checkable action before triggered; the handler puts back the earlier state so
        // each method sees the state before the click and sets the final one itself. Example: an
        // unchecked Persistent Marker is flipped to checked, put back to unchecked, then
        // ToggleMarkerPersistant sees wasOn false, checks it and presses the persistent button.
        connect(action, &QAction::triggered, this, [this, action, method](bool checked) {
            action->setChecked(!checked);
            (this->*method)(action);
        });
    }
    onTrigger(item(annotation, QStringLiteral("clearAnnotationsMenuItem"), QStringLiteral("Clear Annotations")),
              &AppDelegate::ClearAnnotationsMenuClick);
    QMenu* colours = annotation->addMenu(QStringLiteral("Marker Colour"));
    QPointer<QAction>* localOutlets[21] = {&markerLightYellow, &markerYellow, &markerDarkYellow, &markerLightOrange, &markerOrange, &markerDarkOrange, &markerLightRed, &markerRed, &markerDarkRed, &markerLightPurple, &markerPurple, &markerDarkPurple, &markerLightBlue, &markerBlue, &markerDarkBlue, &markerLightGreen, &markerGreen, &markerDarkGreen, &markerWhite, &markerGray, &markerBlack};
    // Each colour item stored in its field is handled by changeMarkerColor, which finds it by
    // position.
    for (int i = 0; i < 21; ++i) {
        *localOutlets[i] = item(colours, QLatin1String(kLocalNames[i]), QLatin1String(kColourTitles[i]));
        onTrigger(*localOutlets[i], &AppDelegate::changeMarkerColor);
    }
    // Shown only through toggleAnnotationMenuVisibility.
    annotationMenu->setVisible(false);
    // The annotation windows keep the three ticks in step with their buttons.
    AnnotationMenuItems::attach(annotateMenuItem, markerPersistantMenuItem, disableAnnotationMenuItem);

    QMenu* remote = m_menuBar->addMenu(QStringLiteral("&Remote Annotation"));
    annotateRemote = remote->menuAction();
    annotateRemote->setObjectName(QStringLiteral("annotateRemote"));
    onTrigger(item(remote, QStringLiteral("remoteAnnotateMenuItem"), QStringLiteral("Annotate")),
              &AppDelegate::remoteAnnotateClicked);
    QPointer<QAction>* remoteOutlets[21] = {&RmarkerLightYellow, &RmarkerYellow, &RmarkerDarkYellow, &RmarkerLightOrange, &RmarkerOrange, &RmarkerDarkOrange, &RmarkerLightRed, &RmarkerRed, &RmarkerDarkRed, &RmarkerLightPurple, &RmarkerPurple, &RmarkerDarkPurple, &RmarkerLightBlue, &RmarkerBlue, &RmarkerDarkBlue, &RmarkerLightGreen, &RmarkerGreen, &RmarkerDarkGreen, &RmarkerWhite, &RmarkerGray, &RmarkerBlack};
    // Remote colours use the same titles as the local ones, told apart by their R-prefixed object
    // names.
    for (int i = 0; i < 21; ++i) {
        *remoteOutlets[i] = item(remote, QLatin1String(kRemoteNames[i]), QLatin1String(kColourTitles[i]));
        onTrigger(*remoteOutlets[i], &AppDelegate::remoteMarkerColorClicked);
    }
    // Shown only while registerFrontViewPresentationWindow has a viewer.
    annotateRemote->setVisible(false);

    windowMenu = m_menuBar->addMenu(QStringLiteral("&Window"));
    windowMenu->setObjectName(QStringLiteral("windowMenu"));

    // Starts disconnected: Disconnect, Share Files and Participants are hidden and disabled.
    enableConnectedMenus(false);
}

QMenuBar* AppDelegate::newMenuBar(QWidget* window) const
{
    // The same menus as the main window's bar: one set of items, states and shortcuts, which
    // each bar shows to the window it stands in.
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("windowMenuBar"));
    if (m_menuBar) {
        for (QAction* title : m_menuBar->actions()) {
            if (QMenu* menu = title->menu()) {
                // Adding an existing QMenu adds that menu's own action, so the menus are shared,
                // not copied; the bar lists the main bar's menus as they are when it is built.
                bar->addMenu(menu);
            }
        }
    }
    return bar;
}

// One entry per window: if the window already has one, only its text changes.
void AppDelegate::addWindowsItem(QWidget* window, const QString& title)
{
    if (!windowMenu || !window) {
        return;
    }
    for (QAction* action : windowMenu->actions()) {
        // A window's entry is found by the pointer stored in its window property.
        if (action->property("window").value<QObject*>() == window) {
            action->setText(title);
            return;
        }
    }
    auto* action = windowMenu->addAction(title);
    action->setProperty("window", QVariant::fromValue(static_cast<QObject*>(window)));
    // With the window as context, this connection ends when the window is destroyed.
    connect(action, &QAction::triggered, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    // The entry goes when the window is destroyed, and the installed filter removes it when the
    // application hides the window.
    connect(window, &QObject::destroyed, action, &QObject::deleteLater);
    window->installEventFilter(new WindowsItemRemover(action));
}

// ---------------------------------------------------------------- actions

void AppDelegate::openAbout(QAction*)
{
    AboutWindowController::sharedAboutWindowController()->showWindow();
}

void AppDelegate::openPreferences(QAction*)
{
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
}

// Closes whichever window is active, which need not be the main window.
void AppDelegate::CloseWindow(QAction*)
{
    if (QWidget* window = QApplication::activeWindow()) {
        window->close();
    }
}

void AppDelegate::deletePINDigit(QAction*) {}

void AppDelegate::clearPINDigits(QAction*) {}

void AppDelegate::disconnectClick(QAction*)
{
    disconnectAndCloseWindows();
}

void AppDelegate::shareFilesClick(QAction*)
{
    if (windowController && windowController->fileTransferViewController) {
        // Opens the file transfer dialog only when the window controller and its file view exist.
        windowController->fileTransferViewController->openModal();
    }
}

void AppDelegate::viewParticipantsClick(QAction*)
{
    if (windowController && windowController->primaryViewController) {
        // Presses the participants button of the main view.
        press(windowController->primaryViewController->connectedUsersButton);
    }
}

void AppDelegate::presentDisplayClicked(QAction* sender)
{
    // The item's stored display index selects which share button is pressed.
    ButtonManager::press(ButtonManager::getInstance()->shareButtons, tagOf(sender));
}

void AppDelegate::presentApplicationClicked(QAction* sender)
{
    // Same index scheme as presentDisplayClicked, for the present-application buttons.
    ButtonManager::press(ButtonManager::getInstance()->presentAppButtons, tagOf(sender));
}

void AppDelegate::selectApplicationClicked(QAction* sender)
{
    // Same index scheme, for the buttons that open application selection.
    ButtonManager::press(ButtonManager::getInstance()->presentAppMoreButtons, tagOf(sender));
}

void AppDelegate::takeOverClicked(QAction* sender)
{
    // Same index scheme, for the take-over buttons.
    ButtonManager::press(ButtonManager::getInstance()->takeOverButtons, tagOf(sender));
}

void AppDelegate::viewDisplayClicked(QAction* sender)
{
    // Same index scheme, for the view-presentation buttons.
    ButtonManager::press(ButtonManager::getInstance()->viewPresentationButtons, tagOf(sender));
}

void AppDelegate::ClearAnnotationsMenuClick(QAction*)
{
    // Clears only while the tools window exists; the canvas is that of the current stop-presenting
    // window.
    if (AnnotationToolsWindowController::sharedAnnotationToolsWindowController().annotationToolsWindow) {
        if (AnnotationView* canvas = StopPresentingWindowController::current()->annotationView) {
            canvas->cleanUp();
        }
    }
}

void AppDelegate::ToggleAnnotationPenClick(QAction* sender)
{
    AnnotationToolsWindow* tools =
        AnnotationToolsWindowController::sharedAnnotationToolsWindowController().annotationToolsWindow;
    if (!tools || !tools->AnnotationButton || !sender) {
        return;
    }
    // The tick is copied from the button after its click, so it follows the button's real state.
    tools->AnnotationButton->click();
    sender->setChecked(tools->AnnotationButton->isChecked());
}

void AppDelegate::ToggleMarkerPersistant(QAction* sender)
{
    AnnotationSettingsWindow* settings = settingsWindow();
    if (!settings || !sender) {
        return;
    }
    // Example: when on, the tick is cleared and the fading button pressed; when off, the tick is
    // set and the persistent button pressed.
    const bool wasOn = sender->isChecked();
    sender->setChecked(!wasOn);
    press(wasOn ? settings->AnnotationFadingButton : settings->AnnotationPersistentButton);
}

void AppDelegate::ToggleParticipantAnnotations(QAction* sender)
{
    AnnotationSettingsWindow* settings = settingsWindow();
    if (!settings || !sender) {
        return;
    }
    // Example: when the tick was on, it is cleared and AllowON pressed; when off, it is set and
    // AllowOFF pressed.
    const bool wasOn = sender->isChecked();
    sender->setChecked(!wasOn);
    press(wasOn ? settings->AnnotationAllowON : settings->AnnotationAllowOFF);
}

void AppDelegate::changeMarkerColor(QAction* sender)
{
    // The sender's position among the 21 local items indexes annotationPalette; an unknown sender
    // gives -1 and nothing is pressed.
    const qsizetype index = indexOf(localMarkerItems(), sender);
    AnnotationSettingsWindow* settings = settingsWindow();
    if (index >= 0 && settings) {
        press(settings->swatch(annotationPalette()[static_cast<size_t>(index)].swatchOutlet));
    }
}

void AppDelegate::remoteAnnotateClicked(QAction*)
{
    // Acts on the viewer last registered by registerFrontViewPresentationWindow; with none
    // registered nothing happens.
    if (frontViewPresentationWindow) {
        press(frontViewPresentationWindow->AnnotationONOFFButton);
    }
}

void AppDelegate::remoteMarkerColorClicked(QAction* sender)
{
    const qsizetype index = indexOf(remoteMarkerItems(), sender);
    if (index >= 0 && frontViewPresentationWindow) {
        // Same lookup as changeMarkerColor, but pressing the front viewer's swatch instead of the
        // settings window's.
        press(frontViewPresentationWindow->swatch(annotationPalette()[static_cast<size_t>(index)].swatchOutlet));
    }
}

void AppDelegate::quitClick(QAction*)
{
    // Closing the main window ends the meeting and then the application.
    if (windowController && windowController->getWindowInstance()) {
        windowController->getWindowInstance()->close();
    }
    // quit() runs after close() returns, so the main window's close handling comes first.
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- menu state

void AppDelegate::enableConnectedMenus(bool on)
{
    // Items not yet built are skipped; the three are both enabled and shown, or both disabled and
    // hidden.
    for (QAction* action : {disconnectMenuItem.data(), shareFilesMenuItem.data(), participantsMenuItem.data()}) {
        if (action) {
            action->setEnabled(on);
            action->setVisible(on);
        }
    }
}

void AppDelegate::enableShareFiles(bool on)
{
    // Only enables or disables; whether the item is shown stays with enableConnectedMenus.
    if (shareFilesMenuItem) {
        shareFilesMenuItem->setEnabled(on);
    }
}

void AppDelegate::disableDisplays()
{
    // Hides the title and all eight submenus.
    displaysMenuItem->setVisible(false);
    for (int n = 1; n <= 8; ++n) {
        displayMenu(n).menu->setVisible(false);
    }
}

void AppDelegate::enableDisplays(qint64 count)
{
    displaysMenuItem->setVisible(true);
    // Shows submenus count down to 1; a count outside 1 to 8 shows only the Displays title.
    // Submenus above count keep whatever visibility they had.
    if (count >= 1 && count <= 8) {
        for (qint64 n = count; n >= 1; --n) {
            displayMenu(static_cast<int>(n)).menu->setVisible(true);
        }
    }
}

void AppDelegate::toggleAnnotationMenuVisibility(bool hidden)
{
    // The parameter means hidden, so true hides the menu.
    annotationMenu->setVisible(!hidden);
}

void AppDelegate::toggleAnnotateMenuItem(bool on)
{
    // Sets the tick directly; the triggered handlers do not run.
    annotateMenuItem->setChecked(on);
}

void AppDelegate::toggleMarkerPersistantMenuItem(bool on)
{
    markerPersistantMenuItem->setChecked(on);
}

void AppDelegate::toggleDisableParticipantAnnotations(bool on)
{
    disableAnnotationMenuItem->setChecked(on);
}

// Passing nullptr clears the target and hides Remote Annotation.
void AppDelegate::registerFrontViewPresentationWindow(ViewPresentationWindow* window)
{
    // The previous viewer's close connection is dropped, so only the current viewer can clear the
    // registration.
    disconnect(m_frontViewerClosed);
    frontViewPresentationWindow = window;
    annotateRemote->setVisible(window != nullptr);
    if (window) {
        // The front viewer stays the menu's target until another viewer comes to the front or
        // it closes.
        m_frontViewerClosed = connect(window, &ViewPresentationWindow::closed, this, [this, window] {
            // Clears only if this window is still the registered one.
            if (frontViewPresentationWindow == window) {
                registerFrontViewPresentationWindow(nullptr);
            }
        });
    }
}
