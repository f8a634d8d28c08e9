// The presenter's tool window, settings window and tools view offscreen: pen, clear, settings
// toggle, colours, marking, allow and forbid, the remembered choices and their replay, the menu's
// ticks, the panel's styling and the own user's right to annotate.
#include "AnnotationFixture.h"

#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationMenuItems.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsViewController.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "session/ConnectedUser.h"
#include "ui/Colors.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QPropertyAnimation>

#include <functional>

using namespace annotationtest;

namespace {

class AnnotationToolsTest : public AnnotationFixture {
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        AnnotationMenuItems::attach(&annotateItem, &persistantItem, &disableItem);
        overlay = std::make_unique<AnnotationWindow>();
        AnnotationWindow::setPresenterOverlay(overlay.get());
        canvas = overlay->annotationView();
        controller = &AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
        tools = controller->annotationToolsWindow;
        settings = controller->annotationSettingsWindow;
        view = tools->viewController();
    }

    void TearDown() override
    {
        AnnotationToolsWindowController::destroyShared();
        overlay.reset();
        AnnotationMenuItems::attach(nullptr, nullptr, nullptr);
        AnnotationFixture::TearDown();
    }

    // Presenting starts: the overlay prepared as the stop-presenting side does, then the tools.
    void startPresenting()
    {
        overlay->makeKeyAndOrderFront();
        canvas->setAllowAnnotation(true);
        canvas->setUUID(kMe);
        canvas->setIsFullScreen(true);
        controller->presentingStarted();
        allows.clear();
    }

    AnnotationColorButton* swatch(MarkerColor marker) const { return settings->swatch(marker); }

    QAction annotateItem;
    QAction persistantItem;
    QAction disableItem;
    std::unique_ptr<AnnotationWindow> overlay;
    AnnotationView* canvas = nullptr;
    AnnotationToolsWindowController* controller = nullptr;
    AnnotationToolsWindow* tools = nullptr;
    AnnotationSettingsWindow* settings = nullptr;
    AnnotationToolsViewController* view = nullptr;
};

TEST_F(AnnotationToolsTest, PresentingShowsTheToolsAndTheStyledPanel)
{
    EXPECT_EQ(AnnotationToolsWindowController::existing(), controller);
    EXPECT_FALSE(tools->isVisible());
    EXPECT_TRUE(tools->ignoresMouseEvents());
    controller->presentingStarted();
    EXPECT_TRUE(tools->isVisible());
    EXPECT_FALSE(tools->ignoresMouseEvents());
    EXPECT_EQ(tools->size(), QSize(64, 192));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(tools->geometry().topRight(), screen.topRight());
    EXPECT_EQ(tools->windowTitle(), "Annotation Tools");
    EXPECT_EQ(settings->windowTitle(), "Annotation Settings");
    EXPECT_EQ(settings->geometry().topRight(), screen.topRight() - QPoint(64, 0));

    // The tools view gave every swatch and its cell its colour.
    for (const PaletteSwatch& entry : annotationPalette()) {
        SCOPED_TRACE(entry.caseName.toStdString());
        ASSERT_EQ(view->swatch(entry.marker), swatch(entry.marker));
        EXPECT_EQ(view->swatch(entry.marker)->Color(), entry.color);
        EXPECT_EQ(view->swatchCell(entry.marker)->backgroundColor(), entry.color);
        EXPECT_EQ(swatch(entry.marker)->objectName(), entry.swatchOutlet);
        EXPECT_EQ(swatch(entry.marker)->accessibleName(), entry.name);
    }
    EXPECT_EQ(view->annotationSelectedColorButtonCell->backgroundColor(), defaultAnnotationColor());
    EXPECT_EQ(view->annotationFadingButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_EQ(view->annotationPersistentButtonCell->backgroundColor(), unselectedCellColor());
    EXPECT_EQ(view->annotationRemoteONButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_EQ(view->annotationRemoteOFFButtonCell->backgroundColor(), unselectedCellColor());
    for (QLabel* label : {view->CurrentColorLabel.data(), view->markerTypeLabel.data(), view->markerColorLabel.data(),
                          view->allowRemoteLabel.data()}) {
        EXPECT_EQ(label->font().pixelSize(), 12) << label->objectName().toStdString();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), sharedWhiteColor());
    }
    EXPECT_EQ(view->annotationClearButton->font().pixelSize(), 14);
    for (QWidget* control : std::initializer_list<QWidget*>{tools->AnnotationButton, view->annotationClearButton,
                                                            tools->AnnotationSettingsButton, view->annotationFadingButton,
                                                            view->annotationRemoteOFFButton}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    // One allow (none chosen yet); the view listens to the connection once, however often shown.
    EXPECT_EQ(allows, std::vector<bool>{true});
    EXPECT_TRUE(view->isListening());
    tools->close();
    controller->presentingStarted();
    EXPECT_EQ(allows, (std::vector<bool>{true, true}));
    // The shared cell colours are the interface's blue and white.
    EXPECT_EQ(selectedCellColor(), uiBlue());
    EXPECT_EQ(sharedWhiteColor(), uiWhite());
}

TEST_F(AnnotationToolsTest, PenOnAndOffClearAndSettingsToggle)
{
    startPresenting();
    AnnotationMenuButton* pen = tools->AnnotationButton;
    canvas->setAllowAnnotation(false);
    canvas->setUUID(QString());

    // Settings open, then the pen goes on: the overlay takes the mouse, the canvas draws for the own user.
    tools->AnnotationSettingsButton->click();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(settings->ignoresMouseEvents());
    pen->click();
    EXPECT_TRUE(pen->isChecked());
    EXPECT_FALSE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(canvas->AllowAnnotation());
    EXPECT_TRUE(canvas->IsFullScreen());
    EXPECT_EQ(canvas->UUID(), kMe);
    EXPECT_EQ(pen->currentColor(), defaultAnnotationColor());
    EXPECT_EQ(tools->AnnotationButtonCell->backgroundColor(), defaultAnnotationColor());
    EXPECT_TRUE(annotateItem.isChecked());
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(settings->ignoresMouseEvents());
    EXPECT_FALSE(tools->AnnotationSettingsButton->isChecked());

    // A drag on the overlay now draws and sends.
    QTest::mousePress(canvas, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(canvas, {200, 150});
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {200, 150});
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->targetUserID, kMe);

    // Off: the mouse passes through, the canvas stays allowed but not full screen.
    pen->click();
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_FALSE(canvas->IsFullScreen());
    EXPECT_TRUE(canvas->AllowAnnotation());
    EXPECT_EQ(pen->currentColor(), QColor(Qt::transparent));
    EXPECT_EQ(tools->AnnotationButtonCell->backgroundColor(), tools->AnnotationMenuButtonCell->backgroundColor());
    EXPECT_FALSE(annotateItem.isChecked());

    // Clear drops every stroke at once and sends nothing.
    canvas->addRemoteStroke({{0.1, 0.1}, {0.2, 0.2}}, Qt::red);
    tools->findChild<QAbstractButton*>("annotationClearButton")->click();
    canvas->degradeColor();
    EXPECT_TRUE(canvas->paths().isEmpty());
    EXPECT_TRUE(canvas->remotePaths().isEmpty());
    EXPECT_EQ(strokes.size(), 1u);

    // The settings toggle opens and closes its window, which is placed again each time.
    settings->move(0, 0);
    tools->AnnotationSettingsButton->click();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->geometry().right() + 1, tools->geometry().left());
    EXPECT_EQ(settings->geometry().top(), tools->geometry().top());
    tools->AnnotationSettingsButton->click();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(settings->ignoresMouseEvents());

    // Presenting stops with the pen on: both windows close, letting the mouse through, and the pen
    // goes off, as the next presentation's overlay starts letting the mouse through.
    pen->click();
    ASSERT_TRUE(pen->isChecked());
    controller->presentingStopped();
    EXPECT_FALSE(tools->isVisible());
    EXPECT_TRUE(tools->ignoresMouseEvents());
    EXPECT_FALSE(pen->isChecked());
    EXPECT_EQ(tools->AnnotationButtonCell->backgroundColor(), tools->AnnotationMenuButtonCell->backgroundColor());
    EXPECT_FALSE(annotateItem.isChecked());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
}

// The settings toggle shows whether the settings window is open, whatever closed the window; the
// next presentation's first click on it opens the window.
TEST_F(AnnotationToolsTest, TheSettingsToggleShowsWhetherTheSettingsWindowIsOpen)
{
    auto refused = std::make_shared<ConnectedUser>(kMe, QString(), QStringLiteral("Me"), QByteArray(), false);
    refused->role()->parseRole(QStringLiteral("Present"));
    const struct {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        {"presenting stopped", [&] { controller->presentingStopped(); }},
        {"the right to annotate lost", [&] { view->streamUsersUpdatedEvent({refused}); }},
        {"the meeting's teardown closing the window", [&] { settings->close(); }},
    };
    QAbstractButton* toggle = tools->AnnotationSettingsButton;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        startPresenting();
        toggle->click();
        ASSERT_TRUE(settings->isVisible());
        ASSERT_TRUE(toggle->isChecked());
        way.close();
        EXPECT_FALSE(settings->isVisible());
        EXPECT_FALSE(toggle->isChecked());

        controller->presentingStopped();
        startPresenting();
        toggle->click();
        EXPECT_TRUE(settings->isVisible());
        EXPECT_TRUE(toggle->isChecked());
        toggle->click();
        EXPECT_FALSE(settings->isVisible());
        EXPECT_FALSE(toggle->isChecked());
        controller->presentingStopped();
    }
}

TEST_F(AnnotationToolsTest, EveryColour)
{
    startPresenting();
    EXPECT_TRUE(settings->colorButtons.isEmpty());
    for (const PaletteSwatch& entry : annotationPalette()) {
        SCOPED_TRACE(entry.caseName.toStdString());
        AnnotationColorButton* chosen = swatch(entry.marker);
        chosen->click();
        EXPECT_TRUE(chosen->isChecked());
        for (const PaletteSwatch& other : annotationPalette()) {
            EXPECT_EQ(swatch(other.marker)->isChecked(), other.marker == entry.marker) << other.caseName.toStdString();
        }
        EXPECT_EQ(canvas->Color(), entry.color);
        EXPECT_EQ(settings->AnnotationCurrentColorCell->backgroundColor(), entry.color);
        EXPECT_EQ(AnnotationChoices::shared().annotationSelectedColor, chosen);
        EXPECT_EQ(settings->colorFrameAnimation()->endValue().toPoint(), chosen->pos() - QPoint(4, 4));
        EXPECT_EQ(settings->colorFrameAnimation()->duration(), 250);
    }
    // The first choice listed the 21 swatches once, yellow 1 first; later choices add none.
    ASSERT_EQ(settings->colorButtons.size(), 21);
    EXPECT_EQ(settings->colorButtons.first(), swatch(MarkerColor::LightYellow));
    EXPECT_EQ(settings->colorButtons.last(), swatch(MarkerColor::Black));
    settings->AnnotationSaveButtons();
    EXPECT_EQ(settings->colorButtons.size(), 21);

    // Clicking the chosen swatch keeps it chosen; the frame ends where it is.
    AnnotationColorButton* black = swatch(MarkerColor::Black);
    black->click();
    EXPECT_TRUE(black->isChecked());
    settings->colorFrameAnimation()->setCurrentTime(250);
    EXPECT_EQ(settings->AnnotationColorFrame->pos(), black->pos() - QPoint(4, 4));

    // With the pen off the pen keeps its colour; with it on the pen and its cell follow.
    swatch(MarkerColor::Red)->click();
    EXPECT_NE(tools->AnnotationButtonCell->backgroundColor(), paletteSwatch(MarkerColor::Red).color);
    tools->AnnotationButton->click();
    swatch(MarkerColor::Blue)->click();
    EXPECT_EQ(tools->AnnotationButton->currentColor(), paletteSwatch(MarkerColor::Blue).color);
    EXPECT_EQ(tools->AnnotationButtonCell->backgroundColor(), paletteSwatch(MarkerColor::Blue).color);
    // A drawn stroke carries the chosen colour.
    QTest::mousePress(canvas, Qt::LeftButton, {}, {10, 10});
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {10, 10});
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->color, canvas->setColorCode());
    EXPECT_EQ(strokes[0]->color, 0xFF126FCCu);

    settings->AnnotationSelectColor(nullptr);  // nothing
    EXPECT_EQ(canvas->Color(), paletteSwatch(MarkerColor::Blue).color);
}

TEST_F(AnnotationToolsTest, MarkingAndAllowActions)
{
    startPresenting();
    AnnotationChoices& remembered = AnnotationChoices::shared();
    canvas->addRemoteStroke({{0.1, 0.1}, {0.2, 0.2}}, Qt::red);

    // Persistent: strokes stay, cells swap, the menu item is ticked.
    settings->AnnotationPersistentButton->click();
    EXPECT_TRUE(canvas->IsPersistent());
    EXPECT_FALSE(settings->AnnotationFadingButton->isChecked());
    EXPECT_EQ(canvas->remotePaths().size(), 1);
    EXPECT_EQ(settings->AnnotationFadingButtonCell->backgroundColor(), unselectedCellColor());
    EXPECT_EQ(settings->AnnotationPersistentButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_EQ(remembered.annotationSelectedPersistent, settings->AnnotationPersistentButton.data());
    EXPECT_EQ(remembered.annotationSelectedFading, settings->AnnotationFadingButton.data());
    EXPECT_TRUE(persistantItem.isChecked());

    // Fading: every stroke shown goes at once.
    settings->AnnotationFadingButton->click();
    EXPECT_FALSE(canvas->IsPersistent());
    canvas->degradeColor();
    EXPECT_TRUE(canvas->remotePaths().isEmpty());
    EXPECT_EQ(settings->AnnotationFadingButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_FALSE(persistantItem.isChecked());

    // A click that unchecks the chosen fading toggle changes nothing but the menu tick.
    persistantItem.setChecked(true);
    settings->AnnotationFadingButton->click();
    EXPECT_FALSE(settings->AnnotationFadingButton->isChecked());
    EXPECT_FALSE(canvas->IsPersistent());
    EXPECT_EQ(settings->AnnotationFadingButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_FALSE(persistantItem.isChecked());
    settings->AnnotationFadingAction(nullptr);

    // Forbid: the command, cells, remembered toggles and tick; the own pen stays as it was.
    tools->AnnotationButton->click();
    settings->AnnotationAllowOFF->click();
    EXPECT_EQ(allows, std::vector<bool>{false});
    EXPECT_FALSE(settings->AnnotationAllowON->isChecked());
    EXPECT_EQ(settings->AnnotationAllowONCell->backgroundColor(), unselectedCellColor());
    EXPECT_EQ(settings->AnnotationAllowOFFCell->backgroundColor(), selectedCellColor());
    EXPECT_EQ(remembered.annotationSelectedRemoteOn, settings->AnnotationAllowON.data());
    EXPECT_EQ(remembered.annotationSelectedRemoteOff, settings->AnnotationAllowOFF.data());
    EXPECT_FALSE(remembered.viewersAllowed);
    EXPECT_TRUE(disableItem.isChecked());
    EXPECT_FALSE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(canvas->IsFullScreen());
    // Received strokes are not drawn while viewers are forbidden.
    StrokeModel stroke;
    stroke.targetUserID = kMe;
    stroke.points = {{0.1, 0.1}, {0.2, 0.2}};
    EXPECT_FALSE(canvas->drawReceivedStroke(stroke, true));

    // Allow with the pen on: the overlay takes the mouse; with it off, lets it through.
    settings->AnnotationAllowON->click();
    EXPECT_EQ(allows, (std::vector<bool>{false, true}));
    EXPECT_EQ(settings->AnnotationAllowONCell->backgroundColor(), selectedCellColor());
    EXPECT_FALSE(disableItem.isChecked());
    EXPECT_FALSE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(canvas->drawReceivedStroke(stroke, true));
    tools->AnnotationButton->click();
    settings->AnnotationAllowON->setChecked(true);
    settings->AnnotationAllowONAction(settings->AnnotationAllowON);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(canvas->AllowAnnotation());
    EXPECT_EQ(canvas->UUID(), kMe);
    // A click unchecking the chosen allow toggle remembers it and unticks, and sends nothing.
    settings->AnnotationAllowON->click();
    EXPECT_EQ(allows.size(), 3u);
    EXPECT_TRUE(remembered.viewersAllowed);
}

TEST_F(AnnotationToolsTest, AScreenReadersToggleActsOnceOnEveryControl)
{
    // A screen reader's Toggle changes a control's state without a click: each control acts as on
    // a click, and the states the windows set in turn run nothing again (one command per choice).
    startPresenting();
    const auto toggle = [](QAbstractButton* button) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(control && control->actionInterface()) << button->objectName().toStdString();
        QAccessibleActionInterface* actions = control->actionInterface();
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    AnnotationMenuButton* pen = tools->AnnotationButton;
    toggle(pen);
    EXPECT_TRUE(pen->isChecked());
    EXPECT_FALSE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(annotateItem.isChecked());

    // A swatch: chosen alone, the current colour and the pen follow; toggled again it stays chosen.
    AnnotationColorButton* red = swatch(MarkerColor::Red);
    const QColor redColor = paletteSwatch(MarkerColor::Red).color;
    for (int round = 0; round < 2; ++round) {
        toggle(red);
        EXPECT_TRUE(red->isChecked()) << round;
        EXPECT_FALSE(swatch(MarkerColor::LightYellow)->isChecked()) << round;
        EXPECT_EQ(settings->AnnotationCurrentColorCell->backgroundColor(), redColor) << round;
        EXPECT_EQ(tools->AnnotationButtonCell->backgroundColor(), redColor) << round;
    }

    toggle(settings->AnnotationPersistentButton);
    EXPECT_TRUE(canvas->IsPersistent());
    EXPECT_FALSE(settings->AnnotationFadingButton->isChecked());
    EXPECT_EQ(settings->AnnotationPersistentButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_TRUE(persistantItem.isChecked());
    toggle(settings->AnnotationFadingButton);
    EXPECT_FALSE(canvas->IsPersistent());
    EXPECT_FALSE(settings->AnnotationPersistentButton->isChecked());
    EXPECT_EQ(settings->AnnotationFadingButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_FALSE(persistantItem.isChecked());

    toggle(settings->AnnotationAllowOFF);
    EXPECT_EQ(allows, std::vector<bool>{false});
    EXPECT_FALSE(settings->AnnotationAllowON->isChecked());
    EXPECT_EQ(settings->AnnotationAllowOFFCell->backgroundColor(), selectedCellColor());
    EXPECT_TRUE(disableItem.isChecked());
    toggle(settings->AnnotationAllowON);
    EXPECT_EQ(allows, (std::vector<bool>{false, true}));
    EXPECT_FALSE(settings->AnnotationAllowOFF->isChecked());
    EXPECT_EQ(settings->AnnotationAllowONCell->backgroundColor(), selectedCellColor());
    EXPECT_FALSE(disableItem.isChecked());

    toggle(pen);
    EXPECT_FALSE(pen->isChecked());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_FALSE(annotateItem.isChecked());
}

TEST_F(AnnotationToolsTest, RememberedChoicesReplayInOrder)
{
    // Nothing remembered: the replay does nothing.
    controller->presentingStarted();
    EXPECT_EQ(allows, std::vector<bool>{true});  // the tools view's own allow
    EXPECT_EQ(canvas->Color(), defaultAnnotationColor());
    EXPECT_FALSE(persistantItem.isChecked());

    // Purple, persistent, forbidden; then presenting again on a fresh canvas.
    swatch(MarkerColor::Purple)->click();
    settings->AnnotationPersistentButton->click();
    settings->AnnotationAllowOFF->click();
    controller->presentingStopped();
    overlay = std::make_unique<AnnotationWindow>();
    AnnotationWindow::setPresenterOverlay(overlay.get());
    canvas = overlay->annotationView();
    allows.clear();
    persistantItem.setChecked(false);
    disableItem.setChecked(false);
    controller->presentingStarted();
    EXPECT_EQ(canvas->Color(), paletteSwatch(MarkerColor::Purple).color);
    EXPECT_TRUE(canvas->IsPersistent());
    EXPECT_TRUE(persistantItem.isChecked());
    EXPECT_TRUE(disableItem.isChecked());
    // The tools view shows and sends the forbid in force; the replay sends it again.
    EXPECT_EQ(allows, (std::vector<bool>{false, false}));
    EXPECT_EQ(view->annotationRemoteOFFButtonCell->backgroundColor(), selectedCellColor());

    // A remembered toggle in state 0 runs only the steps that do not depend on its state.
    settings->AnnotationAllowOFF->setChecked(false);
    settings->AnnotationAllowON->setChecked(false);
    settings->AnnotationPersistentButton->setChecked(false);
    AnnotationChoices::shared().annotationSelectedFading = settings->AnnotationFadingButton.data();
    settings->AnnotationFadingButton->setChecked(false);
    allows.clear();
    settings->replayRememberedChoices();
    EXPECT_TRUE(allows.empty());
    EXPECT_FALSE(canvas->IsPersistent());  // no mode applied; the allow pair copied the unchecked toggle
    EXPECT_EQ(settings->AnnotationPersistentButtonCell->backgroundColor(), selectedCellColor());
    EXPECT_TRUE(persistantItem.isChecked());  // the persistent action ran last of the pair
    EXPECT_TRUE(disableItem.isChecked());
}

TEST_F(AnnotationToolsTest, LosingTheRightToAnnotate)
{
    auto user = [](const QString& id, const QString& features) {
        auto u = std::make_shared<ConnectedUser>(id, QString(), QStringLiteral("Me"), QByteArray(), false);
        u->role()->parseRole(features);
        return std::shared_ptr<const ConnectedUser>(u);
    };
    const ConnectedUserList granted{user(kMe, QStringLiteral("Present,AnnotateLocally"))};
    const ConnectedUserList refused{user(kMe, QStringLiteral("Present"))};
    const ConnectedUserList missing{user(QStringLiteral("SOMEONE"), QStringLiteral("AnnotateLocally"))};
    struct Case {
        const char* what;
        qint64 hubMajor;
        ConnectedUserList users;
        bool staysOpen;
    };
    const std::vector<Case> cases = {
        {"hub 2, no rights at all", 2, refused, true},
        {"hub 3 with the right", 3, granted, true},
        {"hub 3 without it", 3, refused, false},
        {"hub 3, own user not in the list", 3, missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hubMajor = c.hubMajor;
        startPresenting();
        tools->AnnotationButton->click();
        tools->AnnotationSettingsButton->click();
        ASSERT_FALSE(overlay->ignoresMouseEvents());
        view->streamUsersUpdatedEvent(c.users);
        EXPECT_EQ(tools->isVisible(), c.staysOpen);
        EXPECT_EQ(settings->isVisible(), c.staysOpen);
        EXPECT_EQ(overlay->ignoresMouseEvents(), !c.staysOpen);
        EXPECT_EQ(tools->AnnotationButton->isChecked(), c.staysOpen);
        EXPECT_EQ(canvas->IsFullScreen(), c.staysOpen);
        EXPECT_EQ(annotateItem.isChecked(), c.staysOpen);
        // Only the own pen goes: the viewers were told they may annotate, and their strokes show.
        StrokeModel viewers;
        viewers.targetUserID = kMe;
        viewers.points = {{0.2, 0.5}, {0.8, 0.5}};
        viewers.color = QColor(255, 0, 0);
        EXPECT_TRUE(canvas->drawReceivedStroke(viewers, true));
        const QImage& picture = canvas->strokePicture();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(255, 0, 0));
        canvas->cleanUp();
        canvas->degradeColor();
        if (!c.staysOpen) {
            // The Annotate menu item presses the closed tools' pen: it stays off.
            tools->AnnotationButton->click();
            EXPECT_FALSE(tools->AnnotationButton->isChecked());
            EXPECT_TRUE(overlay->ignoresMouseEvents());
            EXPECT_FALSE(canvas->IsFullScreen());
            EXPECT_FALSE(annotateItem.isChecked());
            // A later update granting the right does not reopen them.
            view->streamUsersUpdatedEvent(granted);
            EXPECT_FALSE(tools->isVisible());
        }
        controller->presentingStopped();
        if (tools->AnnotationButton->isChecked()) {
            tools->AnnotationButton->click();
        }
    }
}

}  // namespace
