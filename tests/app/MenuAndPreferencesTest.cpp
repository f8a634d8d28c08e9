// The menu bar's operations and the preferences panel.
#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/CellButton.h"
#include "app/PreferencesWindowController.h"
#include "connected/ui/ButtonManager.h"
#include "hub/connection/AuthRequest.h"
#include "join/ui/PinViewController.h"
#include "logging/DebugFileWriterService.h"
#include "logging/ui/DebugWindowController.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/UserAppSettings.h"
#include "platform/AccountInfo.h"
#include "platform/SettingsInForce.h"
#include "ShellFixture.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewPresentationWindowController.h"

#include <QAccessible>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixture for the menu tests: each test starts with the client launched, and afterwards the shared
// annotation tools controller is destroyed, so a test's tools and settings windows, and the swatch
// connections made on them, do not carry into the next test.
class MenuTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // launch() runs only after the base setup has finished, so every test body here begins
        // with the client already started and reachable through app.
        launch();
    }
    void TearDown() override
    {
        // The shared controller goes before the base teardown; any test that asked for
        // sharedAnnotationToolsWindowController() gets a new one next time instead of reusing this
        // test's windows.
        AnnotationToolsWindowController::destroyShared();
        ShellTest::TearDown();
    }
};

QString yesNo(bool value)
{
    // Turns a flag into the text "true" or "false", so logging switches and client settings can be
    // compared as plain strings.
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Which swatch of a window was pressed last.
QString pressedSwatch(QWidget* window)
{
    // Walks the palette in its own order and returns the object name of the first swatch whose
    // dynamic "pressed" property is set; a palette entry with no matching button in this window is
    // skipped, and when nothing is flagged the result is an empty string.
    for (const PaletteSwatch& entry : annotationPalette()) {
        auto* swatch = window->findChild<QPushButton*>(entry.swatchOutlet);
        if (swatch && swatch->property("pressed").toBool()) {
            return entry.swatchOutlet;
        }
    }
    // Either no swatch has been pressed since recordPresses ran, or this window has none of the
    // palette's swatches.
    return QString();
}

void recordPresses(QWidget* window)
{
    // Must run before any menu item fires, because only clicks seen after the connection is made
    // set the "pressed" flag that pressedSwatch reads.
    for (const PaletteSwatch& entry : annotationPalette()) {
        auto* swatch = window->findChild<QPushButton*>(entry.swatchOutlet);
        // The swatch is the connection's context object, so the handler stops being called once
        // that swatch is destroyed.
        QObject::connect(swatch, &QPushButton::clicked, swatch, [window, swatch] {
            // Every push button in the window is cleared first, so at most one carries the flag
            // and pressedSwatch always reports the last press, not the first.
            for (QPushButton* other : window->findChildren<QPushButton*>()) {
                other->setProperty("pressed", false);
            }
            swatch->setProperty("pressed", true);
        });
    }
}

}  // namespace

// enableDisplays(count) shows the Displays item and submenus 1 to count, while disableDisplays
// hides the item; a repeated enable with no disable in between leaves earlier submenus as they
// were, and counts outside 1 to 8 show the item with no submenu at all.
TEST_F(MenuTest, DisplaySubmenusShowUpToTheCountAndKeepTheirState)
{
    app->enableDisplays(8);
    app->disableDisplays();
    EXPECT_FALSE(app->displaysMenuItem->isVisible());
    // Enabling 8 and then 3, with no disable between them: submenus 4 to 8 keep the visibility the
    // first call gave them.
    app->enableDisplays(8);
    app->enableDisplays(3);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_TRUE(app->displayMenu(n).menu->isVisible()) << n;  // 4 to 8 keep the earlier visibility
    }
    // A disable in between resets the submenus, so enabling 3 now shows exactly submenus 1, 2 and
    // 3 and hides 4 to 8.
    app->disableDisplays();
    app->enableDisplays(3);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(app->displayMenu(n).menu->isVisible(), n <= 3) << n;
    }
    // 0, -1 and 9 all fall outside 1 to 8: each shows the Displays item but leaves all eight
    // submenus hidden.
    for (qint64 count : {0, -1, 9}) {
        app->disableDisplays();
        app->enableDisplays(count);
        EXPECT_TRUE(app->displaysMenuItem->isVisible());
        for (int n = 1; n <= 8; ++n) {
            EXPECT_FALSE(app->displayMenu(n).menu->isVisible()) << count << " " << n;
        }
    }
    // Each display's view action carries a zero-based index as its data, so display 5 holds 4;
    // viewDisplayClicked uses this index to choose the button it presses.
    EXPECT_EQ(app->displayMenu(5).view->data().toInt(), 4);
}

// A view action's data indexes ButtonManager's viewPresentationButtons: d2View (index 1) clicks
// the second button, while an index past the end, a negative tag, a null action, and a present
// action with no share buttons registered each click nothing.
TEST_F(MenuTest, PerDisplayItemsPressTheirButtonAndOutOfRangeTagsDoNothing)
{
    auto buttons = ButtonManager::getInstance();
    QPushButton view1;
    QPushButton view2;
    QSignalSpy pressed1(&view1, &QPushButton::clicked);
    QSignalSpy pressed2(&view2, &QPushButton::clicked);
    // The list holds two stack buttons, so d3View's index 2 lies one past the end.
    buttons->viewPresentationButtons = {&view1, &view2};
    app->viewDisplayClicked(app->d2View);
    EXPECT_EQ(pressed2.size(), 1);
    EXPECT_EQ(pressed1.size(), 0);
    app->viewDisplayClicked(app->d3View);  // no third display
    QAction stray;
    stray.setData(-1);
    app->viewDisplayClicked(&stray);
    app->viewDisplayClicked(nullptr);
    app->presentDisplayClicked(app->d1PresentDisplay);  // no share buttons at all
    // A combined count of 1 shows that only the d2View call pressed anything.
    EXPECT_EQ(pressed1.size() + pressed2.size(), 1);
    // The singleton is destroyed before view1 and view2 leave scope, so the next test gets a fresh
    // manager instead of one whose list points at these buttons.
    ButtonManager::destroy();
}

// Each local marker action presses the matching swatch in the annotation settings window, and each
// R-prefixed remote action presses the same swatch in the front viewer window; remote actions only
// act once a front viewer is registered.
TEST_F(MenuTest, ColourItemsPressTheMatchingSwatch)
{
    AnnotationSettingsWindow* settings =
        AnnotationToolsWindowController::sharedAnnotationToolsWindowController().annotationSettingsWindow;
    // Both windows record presses before any action is triggered; otherwise pressedSwatch would
    // report nothing for them.
    recordPresses(settings);
    ViewPresentationWindowController viewer;
    recordPresses(viewer.window());

    // One colour as three things: its local action, its remote action, and the swatch object name
    // both must press; markerBlack, for example, maps to "gray2button" and not to a name built
    // from the colour.
    struct Case {
        QAction* local;
        QAction* remote;
        const char* swatch;
    };
    const Case cases[] = {
        {app->markerBlue, app->RmarkerBlue, "blue2button"},
        {app->markerGray, app->RmarkerGray, "gray1button"},
        {app->markerBlack, app->RmarkerBlack, "gray2button"},
        {app->markerLightYellow, app->RmarkerLightYellow, "yellow1Button"},
        {app->markerWhite, app->RmarkerWhite, "whiteButton"},
    };
    // A remote colour while no viewer is in front changes nothing.
    app->remoteMarkerColorClicked(app->RmarkerBlue);
    // No front viewer was registered yet, so the remote action above left every swatch of the
    // viewer unpressed.
    EXPECT_EQ(pressedSwatch(viewer.window()), QString());
    // Registering a front viewer shows the annotateRemote submenu; registering nullptr later hides
    // it again.
    app->registerFrontViewPresentationWindow(viewer.window());
    EXPECT_TRUE(app->annotateRemote->isVisible());
    // Local is checked before remote for each colour; since every press clears the earlier flag,
    // each check sees only this colour's swatch.
    for (const Case& c : cases) {
        c.local->trigger();
        EXPECT_EQ(pressedSwatch(settings), QLatin1String(c.swatch));
        c.remote->trigger();
        EXPECT_EQ(pressedSwatch(viewer.window()), QLatin1String(c.swatch));
    }
    // A remote action passed to changeMarkerColor leaves the settings window on the last local
    // swatch, white from the final case.
    app->changeMarkerColor(app->RmarkerRed);  // not a local item
    EXPECT_EQ(pressedSwatch(settings), QStringLiteral("whiteButton"));
    app->registerFrontViewPresentationWindow(nullptr);
    EXPECT_FALSE(app->annotateRemote->isVisible());

    // The front viewer stays the menu's target until it closes.
    auto* closing = new ViewPresentationWindowController;
    // The stack viewer is registered first and the heap one second, so the heap one becomes the
    // front viewer.
    app->registerFrontViewPresentationWindow(viewer.window());
    app->registerFrontViewPresentationWindow(closing->window());
    // Closing a viewer that is not in front leaves the front pointer as it was.
    viewer.window()->closeWindow();  // no longer in front: nothing changes
    EXPECT_EQ(app->frontViewPresentationWindow, closing->window());
    // Closing the front viewer clears frontViewPresentationWindow to nullptr and hides the remote
    // submenu.
    closing->window()->closeWindow();
    EXPECT_EQ(app->frontViewPresentationWindow, nullptr);
    EXPECT_FALSE(app->annotateRemote->isVisible());
    // Deleted by hand once its window has closed; the other viewer lives on the stack and goes at
    // the end of scope.
    delete closing;
}

// The persistent item is checkable: the first trigger checks it and clicks
// AnnotationPersistentButton once, and the second unchecks it and clicks AnnotationFadingButton,
// leaving the persistent count at 1.
TEST_F(MenuTest, PersistentMarkerItemTogglesAndPressesTheModeButton)
{
    AnnotationSettingsWindow* settings =
        AnnotationToolsWindowController::sharedAnnotationToolsWindowController().annotationSettingsWindow;
    QSignalSpy persistent(settings->AnnotationPersistentButton.data(), &QPushButton::clicked);
    QSignalSpy fading(settings->AnnotationFadingButton.data(), &QPushButton::clicked);
    app->markerPersistantMenuItem->trigger();
    EXPECT_TRUE(app->markerPersistantMenuItem->isChecked());
    EXPECT_EQ(persistent.size(), 1);
    app->markerPersistantMenuItem->trigger();
    EXPECT_FALSE(app->markerPersistantMenuItem->isChecked());
    EXPECT_EQ(fading.size(), 1);
    EXPECT_EQ(persistent.size(), 1);
}

// The Window menu lists the main window first and then each annotation window in the order it
// became active, removing a window's entry once it hides or is deleted.
TEST_F(MenuTest, TheWindowMenuListsTheMainWindowAndTheAnnotationWindowsWhileTheyShow)
{
    QMenu* menu = AppDelegate::shared()->windowMenu;
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("&Window"));
    auto& controller = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    // Recomputed each time it is called, because the menu's actions change as windows show, hide
    // and go away.
    const auto titles = [&] {
        QStringList list;
        for (QAction* action : menu->actions()) {
            list << action->text();
        }
        return list;
    };
    // The tools window comes before the settings window, which fixes their order in the menu; the
    // casts give the initializer list a single element type.
    for (QWidget* window : {static_cast<QWidget*>(controller.annotationToolsWindow.data()),
                            static_cast<QWidget*>(controller.annotationSettingsWindow.data())}) {
        ASSERT_TRUE(window);
        window->show();
        window->activateWindow();
        // Activation arrives through events, so the loop waits until the window reports itself
        // active before moving to the next one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
        // A second activation of a window already listed must not add a second entry.
        window->activateWindow();  // again: listed once
    }
    // The main window is listed from the start, under the application's name.
    ASSERT_TRUE(testsupport::waitUntil([&] { return titles().size() == 3; }));
    EXPECT_EQ(titles(), (QStringList{"Zorvo Plexa", "Annotation Tools", "Annotation Settings"}));

    // Choosing an item brings its window to the front.
    ASSERT_TRUE(controller.annotationSettingsWindow->isActiveWindow());
    // Index 1 is the tools window; triggering it brings that window to the front even though the
    // settings window is the active one.
    menu->actions().at(1)->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller.annotationToolsWindow->isActiveWindow(); }));
    QWidget* main = app->windowController->getWindowInstance();
    // The first action is the main window, which must become both visible and active.
    menu->actions().first()->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return main->isVisible() && main->isActiveWindow(); }));

    // A window closed leaves the menu, and so does one deleted: their entries are gone once the
    // deletions due have run.
    controller.annotationSettingsWindow->hide();
    // Runs the deletions queued with deleteLater, so any menu entry removed through deferred
    // deletion is gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titles(), (QStringList{"Zorvo Plexa", "Annotation Tools"}));
    // Destroying the shared controller deletes the tools window as well, leaving only the main
    // window listed.
    AnnotationToolsWindowController::destroyShared();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titles(), QStringList{"Zorvo Plexa"});
}

// The disconnect item starts hidden; enableConnectedMenus(true) makes disconnect, share files and
// participants both visible and enabled, while deleting and clearing PIN digits in this state
// leave the first digit's "4" in place.
TEST_F(MenuTest, ConnectedItemsAndPinDigitItems)
{
    EXPECT_FALSE(app->disconnectMenuItem->isVisible());
    app->enableConnectedMenus(true);
    for (QAction* item : {app->disconnectMenuItem.data(), app->shareFilesMenuItem.data(), app->participantsMenuItem.data()}) {
        EXPECT_TRUE(item->isVisible() && item->isEnabled());
    }
    window().pinViewController->lcd1->setText(QStringLiteral("4"));
    app->deletePINDigit();
    app->clearPINDigits();
    EXPECT_EQ(window().pinViewController->lcd1->text(), QStringLiteral("4"));
}

namespace {

// Fixture for the preferences tests: it launches the client, keeps the shared controller's view
// controller in prefs, and shows the window so the controls hold the stored values.
class PreferencesTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        launch();
        // The view controller is taken before the window is shown; tests that change defaults call
        // showWindow again, because showing the window reloads the controls from what is stored.
        prefs = PreferencesWindowController::sharedPreferencesWindowController()->viewController();
        PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    }
    PreferencesViewController* prefs = nullptr;
};

}  // namespace

// getKeySize counts the key's hexadecimal digits once a label ending in a colon and any blanks are
// set aside, giving -1 for "a:b:c"; the sizes accepted are 0 (the empty field), 128, 130, 256,
// 512, 768 and 1024, so 129 is refused, and Save is enabled exactly when the key is accepted.
TEST_F(PreferencesTest, KeySizesAcceptedAreThoseThePinningCodeKnows)
{
    struct Case {
        QString key;
        qint64 size;
        bool accepted;
        // The default reason, used for a size outside the accepted list; cases with no digits at
        // all, or with digits that are not hex, give their own text instead.
        QString why = QStringLiteral("The key does not have a valid size.");
    };
    const QString notHex = QStringLiteral("The key is not hexadecimal.");
    const QString noDigits = QStringLiteral("The key has no hexadecimal digits.");
    const Case cases[] = {
        {QString(), 0, true},
        // Blanks and a size label alone: no key to match, yet not the empty field that pins nothing.
        {QStringLiteral(" "), 0, false, noDigits},
        {QStringLiteral("256 bytes : "), 0, false, noDigits},
        {QStringLiteral("label:"), 0, false, noDigits},
        // Of a size the check knows, but never matched by it: every lookup would be refused.
        {QString(128, QLatin1Char('z')), 128, false, notHex},
        {QStringLiteral("128 bytes : ") + QString(256, QLatin1Char('A')), 256, true},
        {QString(128, QLatin1Char('a')), 128, true},
        {QString(130, QLatin1Char('a')), 130, true},
        {QString(65, QLatin1Char('a')) + QStringLiteral("  ") + QString(65, QLatin1Char('b')), 130, true},
        {QString(256, QLatin1Char('a')), 256, true},
        {QStringLiteral("prefix:") + QString(512, QLatin1Char('c')), 512, true},
        {QString(768, QLatin1Char('a')), 768, true},
        {QString(1024, QLatin1Char('a')), 1024, true},
        {QString(129, QLatin1Char('a')), 129, false},
        {QStringLiteral("a:b:c"), -1, false},
    };
    for (const Case& c : cases) {
        // Keys reach 1024 characters, so a failure message shows only the first 12.
        EXPECT_EQ(prefs->getKeySize(c.key), c.size) << c.key.left(12).toStdString();
        prefs->enterpriseServerKeyTxtField->setText(c.key);
        EXPECT_EQ(prefs->saveBtn->isEnabled(), c.accepted) << c.key.left(12).toStdString();
        // isVisibleTo(prefs) tests the label's own shown state relative to the view, whatever the
        // window itself is doing.
        EXPECT_EQ(prefs->invalidKeySizeLabel->isVisibleTo(prefs), !c.accepted) << c.key.left(12).toStdString();
        if (!c.accepted) {
            EXPECT_EQ(prefs->invalidKeySizeLabel->text(), c.why) << c.key.left(12).toStdString();
        }
    }
}

// viewDidLoad widens a button just enough for its title and never narrows one: the 70-wide "Twelve
// chars" button grows to 84, while the 100-wide one stays at 100.
TEST_F(PreferencesTest, ButtonsWidenToTheirTitleAndTheSecureFieldWantsEightCharacters)
{
    QPushButton narrow(QStringLiteral("Twelve chars"));
    narrow.setFixedWidth(70);
    QPushButton wide(QStringLiteral("Twelve chars"));
    wide.setFixedWidth(100);
    // Test buttons take the place of two of the view's buttons before viewDidLoad runs, so the
    // sizing can be seen on known widths.
    prefs->restoreDefaultsBtn = &narrow;
    prefs->cancelBtn = &wide;
    QPushButton* save = prefs->saveBtn;
    prefs->viewDidLoad();
    EXPECT_EQ(narrow.width(), 84);
    EXPECT_EQ(wide.width(), 100);
    prefs->restoreDefaultsBtn = nullptr;
    prefs->cancelBtn = nullptr;
    // saveBtn is set back from the pointer copied before viewDidLoad, so later steps use the
    // view's own Save button.
    prefs->saveBtn = save;

    // A stand-alone secure field enables its saveButton only from eight characters on: seven typed
    // leave it off, the eighth enables it, and a backspace back to seven turns it off again.
    StandAloneSecureTextField field;
    QPushButton fieldSave;
    field.saveButton = &fieldSave;
    QTest::keyClicks(&field, QStringLiteral("1234567"));
    EXPECT_FALSE(fieldSave.isEnabled());
    QTest::keyClick(&field, Qt::Key_8);
    EXPECT_TRUE(fieldSave.isEnabled());
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_FALSE(fieldSave.isEnabled());
}

// Restore Defaults only resets the controls (an empty e-mail, automatic ticked so the server field
// is disabled, and A/V ticked) and writes nothing: the stored keys and UserEmail stay until Save.
TEST_F(PreferencesTest, RestoreDefaultsChangesOnlyTheControls)
{
    defaults().setValue(QStringLiteral("UserEmail"), QStringLiteral("a@example.test"));
    defaults().setValue(QStringLiteral("EnterpriseServer"), QStringLiteral("lookup.example.test"));
    // Shown again so the controls load the two values just stored.
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    const QStringList keysBefore = defaults().allKeys();
    prefs->restoreDefaultsClick();
    EXPECT_TRUE(prefs->emailTxtField->text().isEmpty());
    EXPECT_TRUE(prefs->automaticCheckbox->isChecked());
    EXPECT_FALSE(prefs->enterpriseServerTxtField->isEnabled());
    EXPECT_TRUE(prefs->enableAVModeCheckbox->isChecked());
    EXPECT_EQ(defaults().allKeys(), keysBefore);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("UserEmail")), QStringLiteral("a@example.test"));
}

// Saving stand-alone mode replaces the Standalone key with Lumora and applies the mode at once; an
// empty name is stored as the account's full name, a typed server turns auto discovery to "no",
// and slider position 1 becomes stored level -1 with stack traces on, after which the window
// hides.
TEST_F(PreferencesTest, SaveWritesTheModeServerAndLoggingAndAppliesThem)
{
    defaults().setValue(QStringLiteral("Standalone"), true);
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    // Radio id 1 is stand-alone; in that mode the automatic box is disabled.
    EXPECT_EQ(prefs->serverRadioMatrix->checkedId(), 1);
    EXPECT_FALSE(prefs->automaticCheckbox->isEnabled());

    prefs->nameTxtField->clear();
    prefs->automaticCheckbox->setChecked(false);
    prefs->enterpriseServerTxtField->setText(QStringLiteral("lookup.example.test"));
    prefs->enableDebuggingCheckbox->setChecked(true);
    // The slider and the stored level have opposite signs: this position 1 is saved as DebugLevel
    // -1.
    prefs->debugLevelSlider->setValue(1);
    prefs->saveClick();
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Lumora")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("Standalone")));
    EXPECT_TRUE(app->isStandAloneMode);
    EXPECT_TRUE(window().pinViewController->standAloneLayout());
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("DisplayName")), platform::AccountInfo::fullName());
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("EnterpriseServer")), QStringLiteral("lookup.example.test"));
    EXPECT_EQ(UserAppSettings::sharedUserAppSettings()->useAutoDiscovery(), QStringLiteral("no"));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("DebugLevel")), -1);
    EXPECT_EQ(Message::getLOGLEVEL(), -1);
    EXPECT_TRUE(Message::getSTACKTRACE());
    EXPECT_FALSE(PreferencesWindowController::sharedPreferencesWindowController()->getWindowInstance()->isVisible());

    // Back to enterprise with automatic discovery (even a ticked box in stand-alone mode counts).
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    prefs->serverRadioMatrix->button(0)->setChecked(true);
    prefs->automaticCheckbox->setChecked(true);
    prefs->debugLevelSlider->setValue(-1);
    // A snapshot of the counter, to show that a Save returning to automatic discovery starts
    // exactly one discovery.
    const int discoveriesBefore = app->discoveries;
    prefs->saveClick();
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Lumora")));
    EXPECT_FALSE(app->isStandAloneMode);
    // Automatic discovery removes the typed server from the defaults rather than keeping it.
    EXPECT_FALSE(defaults().contains(QStringLiteral("EnterpriseServer")));
    EXPECT_EQ(app->discoveries, discoveriesBefore + 1);
    // Slider position -1 is stored as level 1, which also turns stack traces back off.
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("DebugLevel")), 1);
    EXPECT_FALSE(Message::getSTACKTRACE());
}

// The debug log file follows the saved debugging setting: tick and Save opens a file in the chosen
// path, another unchanged Save keeps that writer and file, and Restore Defaults then Save drops
// the writer, closes its file and hides the console.
TEST_F(PreferencesTest, TheLogFileAndConsoleFollowTheSavedDebuggingSetting)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    // The log path is set before the window opens, so the file lands in the temporary directory
    // that is removed when the test ends.
    DebugFileWriterService::setLogFilePath(logs.filePath(QStringLiteral("run.txt")));
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();

    // Ticked, then saved: the tick found debugging still off in the defaults, Save opens the file.
    prefs->enableDebuggingCheckbox->setChecked(true);
    prefs->saveClick();
    // The writer fetched here is checked again near the end, after existingInstance already
    // reports none.
    auto writer = DebugFileWriterService::existingInstance();
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->hasFileHandle());
    const QString file = writer->currentFilePath();
    EXPECT_TRUE(file.startsWith(logs.path())) << file.toStdString();

    // Saved again unchanged: the same file goes on.
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    prefs->saveClick();
    EXPECT_EQ(DebugFileWriterService::existingInstance(), writer);
    EXPECT_EQ(writer->currentFilePath(), file);

    // Restore Defaults unticks the box without its action; Save stops the file and the console.
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    // Ticking debugging showed the console, so it must still be visible before the defaults are
    // restored.
    QWidget* console = DebugWindowController::getInstance()->getWindowInstance();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    prefs->restoreDefaultsClick();
    prefs->saveClick();
    EXPECT_EQ(DebugFileWriterService::existingInstance(), nullptr);
    EXPECT_FALSE(writer->hasFileHandle());
    EXPECT_FALSE(console->isVisible());
}

namespace {

// The debugging box and the level slider act at once; leaving without Save (or opening the window
// again, which reloads its controls) puts the logging back as it was before Preferences opened.
enum class Leave { Cancel, Escape, Reopen };
// One way of leaving Preferences unsaved: name labels the case, debugging is the stored value the
// client starts with, edit is what changes the controls, and leave is how the window is left.
struct LeavingCase {
    const char* name;
    bool debugging;  // stored, as the client started
    std::function<void(PreferencesViewController*)> edit;
    Leave leave;
};

// Lets googletest print a case by its name instead of dumping the raw bytes of a struct that holds
// a std::function.
void PrintTo(const LeavingCase& c, std::ostream* out)
{
    *out << c.name;
}

// This fixture does not launch in SetUp: the test stores its defaults first and only then
// launches, so the client starts from them.
class PreferencesLeftWithoutSaveTest : public ShellTest, public ::testing::WithParamInterface<LeavingCase> {};

void untick(PreferencesViewController* p)
{
    p->enableDebuggingCheckbox->setChecked(false);
}

void tick(PreferencesViewController* p)
{
    p->enableDebuggingCheckbox->setChecked(true);
}

// Each edit must change the logging state at once, which the test asserts before the window is
// left.
const LeavingCase kLeavingCases[] = {
    {"Unticked", true, untick, Leave::Cancel},
    {"UntickedThenEscape", true, untick, Leave::Escape},
    {"UntickedThenReopened", true, untick, Leave::Reopen},
    {"Ticked", false, tick, Leave::Cancel},
    {"LevelMoved", true, [](PreferencesViewController* p) { p->debugLevelSlider->setValue(-1); }, Leave::Cancel},
    {"UntickedLevelMovedAndTickedThenEscape", true,
     [](PreferencesViewController* p) {
         // Ends ticked as stored, but with the slider moved to 1 (level -1), so the logging state
         // still differs from the start.
         p->enableDebuggingCheckbox->setChecked(false);
         p->debugLevelSlider->setValue(1);
         p->enableDebuggingCheckbox->setChecked(true);
     },
     Leave::Escape},
};

// The logger's switches, the console and the log file, as one line.
QString loggingNow()
{
    // Every switch the debugging controls may touch, put into one string, so a single comparison
    // catches any switch that was not put back; the file shows as "none" when no writer exists.
    const auto writer = DebugFileWriterService::existingInstance();
    return QStringLiteral("enabled %1, level %2, stack %3 %4, stream %5 %6 %7, console %8, file %9")
        .arg(yesNo(Message::getDEBUG_ENABLED()))
        .arg(Message::getLOGLEVEL())
        .arg(yesNo(Message::getSTACKTRACE()), yesNo(Message::getSTACKTRACEEXTRADETAIL()),
             yesNo(Message::getSTREAMEVENTSALL()), yesNo(Message::getSTREAM_EVENTS_EXTRA_DETAIL()),
             yesNo(Message::getSTREAM_EVENTS_SPAM()),
             yesNo(DebugWindowController::getInstance()->getWindowInstance()->isVisible()),
             writer ? writer->currentFilePath() : QStringLiteral("none"));
}

}  // namespace

TEST_P(PreferencesLeftWithoutSaveTest, LeavesTheLoggingAsItWas)
{
    const LeavingCase& c = GetParam();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    // Both values are stored before launch, so the client reads them at startup and the log file
    // goes into the temporary directory.
    defaults().setValue(QStringLiteral("EnableDebugging"), c.debugging);
    defaults().setValue(QStringLiteral("DebugFileLocation"), logs.filePath(QStringLiteral("run.txt")));
    launch();
    const QString before = loggingNow();
    // A log file exists exactly when debugging was stored on.
    ASSERT_EQ(before.contains(QStringLiteral("file none")), !c.debugging) << before.toStdString();

    auto* controller = PreferencesWindowController::sharedPreferencesWindowController();
    controller->showWindow();
    c.edit(controller->viewController());
    ASSERT_NE(loggingNow(), before) << "the controls act at once";
    // Cancel clicks the button, Escape sends the key to the window, and Reopen calls showWindow
    // while the window is still open, which reloads its controls.
    switch (c.leave) {
    case Leave::Cancel: controller->viewController()->cancelBtn->click(); break;
    case Leave::Escape: QTest::keyClick(controller->getWindowInstance(), Qt::Key_Escape); break;
    case Leave::Reopen: controller->showWindow(); break;
    }
    // Only Reopen leaves the window showing; the other two ways close it.
    EXPECT_EQ(controller->getWindowInstance()->isVisible(), c.leave == Leave::Reopen);
    EXPECT_EQ(loggingNow(), before);
    // Showing the window again ticks the box from what is stored, and it must not reapply logging
    // or change the state a second time.
    controller->showWindow();
    EXPECT_EQ(controller->viewController()->enableDebuggingCheckbox->isChecked(), c.debugging);
    EXPECT_EQ(loggingNow(), before) << "shown again";
    EXPECT_EQ(defaults().boolForKey(QStringLiteral("EnableDebugging")), c.debugging);
    // With debugging stored on, the file opened at startup must keep receiving messages after
    // Preferences is left.
    if (c.debugging) {
        // The run's log file goes on, and a clean exit marks it.
        Message::debug(1, QStringLiteral("Test"), QStringLiteral("after leaving Preferences"));
        const auto writer = DebugFileWriterService::existingInstance();
        ASSERT_NE(writer, nullptr);
        // Terminating writes the clean-exit mark; the file read back must start with a "true" line
        // and hold the message written above.
        app->applicationWillTerminate();
        QFile file(writer->currentFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.startsWith("true\n")) << text.left(20).toStdString();
        EXPECT_TRUE(text.contains("[Info] Test: after leaving Preferences"));
    }
}

// Test names come from each case's name, so every instance is labelled by what it edits and how
// the window is left.
INSTANTIATE_TEST_SUITE_P(Table, PreferencesLeftWithoutSaveTest, ::testing::ValuesIn(kLeavingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each box is toggled through its accessibility action, not by a click, and the form must react as
// it would to a click: the server field follows the automatic box, and the console follows the
// debugging box.
TEST_F(PreferencesTest, AScreenReadersToggleActsLikeAClick)
{
    // A screen reader's Toggle changes a box without a click; the form follows it as on a click.
    const auto toggle = [](QAbstractButton* box) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(control && control->actionInterface()) << box->objectName().toStdString();
        control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    // Starting state from the defaults: automatic ticked, server field disabled.
    ASSERT_TRUE(prefs->automaticCheckbox->isChecked());
    ASSERT_FALSE(prefs->enterpriseServerTxtField->isEnabled());
    toggle(prefs->automaticCheckbox);
    EXPECT_TRUE(prefs->enterpriseServerTxtField->isEnabled());
    toggle(prefs->automaticCheckbox);
    EXPECT_FALSE(prefs->enterpriseServerTxtField->isEnabled());

    toggle(prefs->enableDebuggingCheckbox);
    QWidget* console = DebugWindowController::getInstance()->getWindowInstance();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    toggle(prefs->enableDebuggingCheckbox);
    EXPECT_FALSE(console->isVisible());
}

// A chosen picture is scaled to fit within 128 by 128 with its aspect ratio kept and stored as
// PNG: 4000x3000 becomes 128x96, 300x900 becomes 42x128 (300*128/900 is 42.67, cut to 42), and
// 100x80 is left alone as it already fits.
TEST_F(PreferencesTest, AChosenPictureIsStoredAsAnAvatar)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QSize chosen;
        QSize stored;
    };
    for (const Case c : {Case{{4000, 3000}, {128, 96}}, Case{{300, 900}, {42, 128}}, Case{{100, 80}, {100, 80}}}) {
        // Each case is traced by its width, which differs across all three.
        SCOPED_TRACE(c.chosen.width());
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QImage picture(c.chosen, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(path));
        // The chooser returns the saved file's path, so changeProfPicture picks it up without a
        // dialog.
        PreferencesViewController::setFileChooser([path] { return path; });
        PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
        prefs->changeProfPicture();
        prefs->saveClick();
        QImage stored;
        ASSERT_TRUE(stored.loadFromData(defaults().dataForKey(QStringLiteral("ProfilePicture")), "PNG"));
        EXPECT_EQ(stored.size(), c.stored);
        // The centre pixel keeps the fill colour, so the scaling kept the picture's content.
        EXPECT_EQ(stored.pixelColor(stored.width() / 2, stored.height() / 2), QColor(Qt::darkCyan));
    }
    // Resets the chooser so later tests do not get this path.
    PreferencesViewController::setFileChooser({});
}

// updateACEState reads ace's installed and installable fields: installable only shows "Install
// Audio Components" and disables the A/V box; installed shows "Uninstall Audio Components" and
// enables the box; neither hides the button and its help button, while the title reads "Uninstall"
// and the box stays enabled.
TEST_F(PreferencesTest, InstallButtonFollowsTheAudioLayer)
{
    struct Case {
        std::optional<QString> installed;
        std::optional<QString> installable;
        bool visible;
        QString title;
        bool avEnabled;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("1.0"), true, QStringLiteral("Install Audio Components"), false},
        {QStringLiteral("1.0"), std::nullopt, true, QStringLiteral("Uninstall Audio Components"), true},
        {std::nullopt, std::nullopt, false, QStringLiteral("Uninstall Audio Components"), true},
    };
    for (const Case& c : cases) {
        ace->installed = c.installed;
        ace->installable = c.installable;
        prefs->updateACEState();
        EXPECT_EQ(prefs->installACEButton->isVisibleTo(prefs), c.visible);
        EXPECT_EQ(prefs->installACEHelpBtn->isVisibleTo(prefs), c.visible);
        EXPECT_EQ(prefs->installACEButton->text(), c.title);
        EXPECT_EQ(prefs->enableAVModeCheckbox->isEnabled(), c.avEnabled);
    }
}

namespace {

// The stored lines of these keys in the user defaults file, in the file's order; a long value
// (a picture) as its size and digest.
QStringList storedLines(const QStringList& keys)
{
    // Defaults are flushed to their file before reading, so the lines show what is stored right
    // now.
    platform::UserDefaults::standard().synchronize();
    QFile file(platform::UserDefaults::standard().storageLocation());
    QStringList found;
    if (!file.open(QIODevice::ReadOnly)) {
        return found;
    }
    // Matches each line on a "key=" prefix, which stops one key from matching a longer key that
    // starts with the same letters.
    for (const QByteArray& line : file.readAll().split('\n')) {
        for (const QString& key : keys) {
            if (!line.startsWith(key.toUtf8() + '=')) {
                continue;
            }
            // A line over 300 bytes is reduced to its key, length and SHA-1 hex digest, so a
            // stored picture can be compared without its bytes showing up in a failure message.
            found.append(line.size() <= 300 ? QString::fromUtf8(line)
                                            : QStringLiteral("%1=<%2 bytes %3>")
                                                  .arg(key)
                                                  .arg(line.size())
                                                  .arg(QString::fromLatin1(
                                                      QCryptographicHash::hash(line, QCryptographicHash::Sha1).toHex())));
        }
    }
    return found;
}

}  // namespace

// Every setting Preferences shows, stored as each value it may hold: the control shows what the
// client acts on, a Save without a change leaves what is stored as it was, and the client acts
// as before; Restore Defaults then Save bring the client's own defaults back.
TEST_F(PreferencesTest, EachControlShowsTheValueInForceAndSaveKeepsIt)
{
    // Expectations taken from the account differ between machines, so they are computed here: the
    // full name, the avatar's size, and whether the account picture encodes to anything.
    const QString fullName = platform::AccountInfo::fullName();
    const std::optional<QImage> avatar = prefs->getAvatar();
    const QString accountShown = avatar ? QStringLiteral("%1x%2").arg(avatar->width()).arg(avatar->height())
                                        : QStringLiteral("none");
    const QByteArray accountSent = AuthRequest::encodeAccountPicture(platform::AccountInfo::accountPicture());
    const QString accountUsed = accountSent.isEmpty() ? QStringLiteral("none") : QStringLiteral("account");
    // A 200x150 JPEG that the last case stores as ProfilePicture; the picture control compares the
    // avatar data sent against these exact bytes.
    QImage stored(200, 150, QImage::Format_RGB32);
    stored.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG"));
    // 256 hex digits, a size the key check accepts.
    const QString key256 = QString(256, QLatin1Char('a'));

    // One control: the keys it stands for, what it shows, what the client then uses, and both
    // after Restore Defaults.
    struct Control {
        const char* name;
        QStringList keys;
        std::function<QString()> shows;
        std::function<QString()> uses;
        QString restoredShows;
        QString restoredUses;
    };
    // Returns a closure that reads the box each time it is called, so the same Control can be
    // checked before and after reloads.
    const auto ticked = [](QAbstractButton* box) {
        return [box] { return box->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked"); };
    };
    const Control trust{"trusted certificates", {QStringLiteral("ClientOnlyAllowsTrustedCertificates")},
                        ticked(prefs->onlyTrustedCertsCheckbox),
                        [] { return yesNo(BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults()); },
                        QStringLiteral("ticked"), QStringLiteral("true")};
    const Control debugging{"debugging", {QStringLiteral("EnableDebugging")}, ticked(prefs->enableDebuggingCheckbox),
                            [] { return yesNo(Message::getDEBUG_ENABLED()); }, QStringLiteral("unticked"),
                            QStringLiteral("false")};
    const Control level{"debug level", {QStringLiteral("DebugLevel")},
                        [this] { return QString::number(prefs->debugLevelSlider->value()); },
                        [] { return QString::number(Message::getLOGLEVEL()); }, QStringLiteral("0"), QStringLiteral("0")};
    // What the client uses is taken from the user name of an AuthRequest built with empty
    // arguments.
    const Control name{"name", {QStringLiteral("DisplayName")}, [this] { return prefs->nameTxtField->text(); },
                       [] { return AuthRequest(QString(), QByteArray(), QString(), QString()).username(); }, fullName,
                       fullName};
    const Control email{"e-mail", {QStringLiteral("UserEmail")}, [this] { return prefs->emailTxtField->text(); },
                        [] { return platform::settingsInForce::userEmail(); }, QString(), QString()};
    const Control server{"server",
                         {QStringLiteral("EnterpriseServer")},
                         [this] {
                             return prefs->automaticCheckbox->isChecked()
                                        ? QStringLiteral("automatic")
                                        : QStringLiteral("typed ") + prefs->enterpriseServerTxtField->text();
                         },
                         [] {
                             const auto settings = UserAppSettings::sharedUserAppSettings();
                             return settings->useAutoDiscovery() == QLatin1String("yes")
                                        ? QStringLiteral("automatic")
                                        : QStringLiteral("typed ") + settings->userSuppliedEnterpriseServeAddress();
                         },
                         QStringLiteral("automatic"),
                         QStringLiteral("automatic")};
    const Control key{"server key", {QStringLiteral("EnterpriseServerPublicKey")},
                      [this] { return prefs->enterpriseServerKeyTxtField->text(); },
                      [] { return BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults(); }, QString(), QString()};
    // Spans both the older Standalone key and Lumora, so storedLines shows the one replacing the
    // other.
    const Control mode{"mode",
                       {QStringLiteral("Standalone"), QStringLiteral("Lumora")},
                       [this] {
                           return prefs->serverRadioMatrix->checkedId() == 1 ? QStringLiteral("stand-alone")
                                                                             : QStringLiteral("enterprise");
                       },
                       [this] {
                           // This run's mode and the next start's.
                           return QStringLiteral("%1 %2").arg(yesNo(app->isStandAloneMode),
                                                              yesNo(platform::settingsInForce::standAloneMode()));
                       },
                       QStringLiteral("enterprise"),
                       QStringLiteral("false false")};
    const Control av{"A/V mode", {QStringLiteral("AVMode")}, ticked(prefs->enableAVModeCheckbox),
                     [] { return yesNo(platform::settingsInForce::avMode()); }, QStringLiteral("ticked"),
                     QStringLiteral("true")};
    const Control picture{"picture",
                          {QStringLiteral("ProfilePicture")},
                          [this] {
                              const QImage shown = prefs->profilePicture();
                              return shown.isNull() ? QStringLiteral("none")
                                                    : QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height());
                          },
                          [jpeg, accountSent] {
                              // Sorts the avatar sent into none, the stored JPEG, the account
                              // picture, or anything else.
                              const QByteArray sent = AuthRequest(QString(), QByteArray(), QString(), QString()).avatarData();
                              return sent.isEmpty() ? QStringLiteral("none")
                                     : sent == jpeg ? QStringLiteral("stored")
                                     : sent == accountSent ? QStringLiteral("account")
                                                           : QStringLiteral("other");
                          },
                          accountShown,
                          accountUsed};

    // One stored state: the control under test, the lines written below [General], what it must
    // show and use, the lines expected after Save when Save rewrites them, and an optional step
    // that runs once the file is in place.
    struct Case {
        const Control& control;
        QByteArray lines;  // stored before the window opens
        QString shows;
        QString uses;
        // When unset, a Save with no change must leave the key's lines exactly as they were before
        // the window opened.
        std::optional<QStringList> linesAfterSave = std::nullopt;  // unset: as they were
        std::function<void()> prepare = {};
    };
    // A value in QSettings' @Variant form rather than plain text; the cases using it expect the
    // same result as having no value stored.
    const QByteArray serialized = "=@Variant(\\0\\0\\0\\x1\\0)";
    const Case cases[] = {
        {trust, "", "ticked", "true"},
        {trust, "ClientOnlyAllowsTrustedCertificates=true", "ticked", "true"},
        {trust, "ClientOnlyAllowsTrustedCertificates=false", "unticked", "false"},
        {trust, "ClientOnlyAllowsTrustedCertificates" + serialized, "ticked", "true"},
        // Only an explicit false relaxes the check: an empty value or a list keeps it.
        {trust, "ClientOnlyAllowsTrustedCertificates=", "ticked", "true"},
        {trust, "ClientOnlyAllowsTrustedCertificates=false, false", "ticked", "true"},
        {trust, "ClientOnlyAllowsTrustedCertificates=0", "unticked", "false"},
        {debugging, "", "unticked", "false"},
        {debugging, "EnableDebugging=true", "ticked", "true"},
        {debugging, "EnableDebugging=false", "unticked", "false"},
        {level, "", "0", "0"},
        {level, "DebugLevel=1", "-1", "1"},
        {level, "DebugLevel=0", "0", "0"},
        {level, "DebugLevel=-1", "1", "-1"},
        {level, "DebugLevel=5", "-1", "5"},
        {level, "DebugLevel=-7", "1", "-7"},
        {name, "", fullName, fullName},
        {name, "DisplayName=Ann", "Ann", "Ann"},
        {name, "DisplayName" + serialized, fullName, fullName},
        {email, "", "", ""},
        {email, "UserEmail=ann@example.test", "ann@example.test", "ann@example.test"},
        {server, "", "automatic", "automatic"},
        {server, "EnterpriseServer=lookup.example.test", "typed lookup.example.test", "typed lookup.example.test"},
        {key, "", "", ""},
        {key, "EnterpriseServerPublicKey=" + key256.toUtf8(), key256, key256},
        // The mode is always stored as "Lumora", the older "Standalone" going: the same mode.
        {mode, "", "enterprise", "false false", QStringList{"Lumora=false"}},
        {mode, "Standalone=true", "stand-alone", "true true", QStringList{"Lumora=true"}},
        {mode, "Lumora=true", "stand-alone", "true true"},
        {mode, "Lumora=false", "enterprise", "false false"},
        {av, "", "unticked", "false"},
        {av, "AVMode=true", "ticked", "true"},
        {av, "AVMode=false", "unticked", "false"},
        {picture, "", accountShown, accountUsed},
        {picture, "", "200x150", "stored", std::nullopt,
         [jpeg] { platform::UserDefaults::standard().setValue(QStringLiteral("ProfilePicture"), jpeg); }},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    // Each case gets a fresh defaults file of its own; n makes the file names unique, so no case
    // sees another's values.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(c.control.name), QString::fromUtf8(c.lines)).toStdString());
        const QString path = dir.filePath(QStringLiteral("defaults-%1.conf").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // "[General]" is the QSettings ini group that holds top-level keys, so the lines written
        // below it are read as plain keys.
        file.write("[General]\n" + c.lines + "\n");
        file.close();
        defaults().setStorageLocation(path);
        if (c.prepare) {
            // prepare runs after the storage location is set, so what it stores goes into this
            // case's file.
            c.prepare();
        }
        // Taken after prepare, so a value set by prepare counts as already stored.
        const QStringList before = storedLines(c.control.keys);
        auto* controller = PreferencesWindowController::sharedPreferencesWindowController();

        // Showing reloads the controls from this case's file before they are checked.
        controller->showWindow();
        EXPECT_EQ(c.control.shows(), c.shows);
        prefs->saveClick();
        EXPECT_EQ(storedLines(c.control.keys), c.linesAfterSave.value_or(before));
        EXPECT_EQ(c.control.uses(), c.uses);

        // Then Restore Defaults and Save must bring the client's own default back, whatever was
        // stored before.
        controller->showWindow();
        prefs->restoreDefaultsClick();
        EXPECT_EQ(c.control.shows(), c.control.restoredShows) << "restored";
        prefs->saveClick();
        EXPECT_EQ(c.control.uses(), c.control.restoredUses) << "restored";
    }
}

// Edits dropped by closing the window (an unacceptable key, a picture) are gone when it opens
// again: it shows what is stored, and Save may be pressed.
TEST_F(PreferencesTest, EditsDroppedByCancelAreGoneWhenTheWindowOpensAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QImage chosen(90, 90, QImage::Format_RGB32);
    chosen.fill(Qt::darkMagenta);
    ASSERT_TRUE(chosen.save(path));
    PreferencesViewController::setFileChooser([path] { return path; });
    auto* controller = PreferencesWindowController::sharedPreferencesWindowController();
    // Taken before any edits, for comparing once the window has been opened again.
    const QImage shownBefore = prefs->profilePicture();

    prefs->enterpriseServerKeyTxtField->setText(QStringLiteral("abc"));
    prefs->changeProfPicture();
    // "abc" has a size the check refuses, so Save is disabled before Cancel.
    ASSERT_FALSE(prefs->saveBtn->isEnabled());
    prefs->cancelClick();
    controller->showWindow();
    EXPECT_EQ(prefs->enterpriseServerKeyTxtField->text(), QString());
    EXPECT_TRUE(prefs->saveBtn->isEnabled());
    EXPECT_FALSE(prefs->invalidKeySizeLabel->isVisibleTo(prefs));
    EXPECT_EQ(prefs->profilePicture(), shownBefore);
    prefs->saveClick();
    EXPECT_FALSE(defaults().contains(QStringLiteral("EnterpriseServerPublicKey")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("ProfilePicture")));
    PreferencesViewController::setFileChooser({});
}

// Audio components waiting to be installed hold the A/V box off, and a Save then keeps the stored
// A/V mode for when they are there. The install stores it at once; unticked afterwards and saved,
// it is off.
TEST_F(PreferencesTest, AVModeFollowsTheAudioComponents)
{
    defaults().setValue(QStringLiteral("AVMode"), true);
    ace->installable = QStringLiteral("2.0");
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    EXPECT_FALSE(prefs->enableAVModeCheckbox->isEnabled());
    EXPECT_FALSE(prefs->enableAVModeCheckbox->isChecked());
    prefs->saveClick();
    EXPECT_TRUE(platform::settingsInForce::avMode());

    defaults().setValue(QStringLiteral("AVMode"), false);
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    prefs->installACEClick();
    // The install completes later, so the test waits until the box becomes enabled before checking
    // it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prefs->enableAVModeCheckbox->isEnabled(); }));
    EXPECT_TRUE(prefs->enableAVModeCheckbox->isChecked());
    EXPECT_TRUE(platform::settingsInForce::avMode());
    prefs->enableAVModeCheckbox->setChecked(false);
    prefs->saveClick();
    EXPECT_FALSE(platform::settingsInForce::avMode());
}
