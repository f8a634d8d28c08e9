// The disclosure button with short injected intervals: the delayed mouse toggle, the immediate
// keyboard toggle, and showing and hiding the bar.
#include "plugins/ui/DisclosureButton.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands for the connected screen's bar layout: its pieces' top positions, as properties.
class BarLayout : public QObject {
public:
    // Every piece starts at -120, the position the tests expect for an open bar. A fresh layout
    // therefore reads as open, matching the initial "Hide plug-ins" name.
    BarLayout()
    {
        for (const char* name : kNames) {
            setProperty(name, qreal(-120));
        }
    }
    QList<qreal> all() const
    {
        QList<qreal> positions;
        for (const char* name : kNames) {
            positions << property(name).toReal();
        }
        return positions;
    }
    // This order fixes the order of all() and of every list passed to settlesAt: left, scroll,
    // files, right.
    static constexpr const char* kNames[] = {"left", "scroll", "files", "right"};
};

class DisclosureButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new DisclosureButton(&window);
        button->setGeometry(10, 10, 24, 24);
        // A 5 ms animation and a 20 ms toggle interval keep the waits short against settlesAt's
        // two-second limit.
        button->setAnimationDuration(5);
        button->setToggleInterval(20);
        for (QWidget** view : {&left, &scroll, &right}) {
            *view = new QWidget(&window);
        }
        button->leftScrollButton = left;
        button->pluginScrollView = scroll;
        button->rightScrollButton = right;
        // Each constraint is an object plus a property name. The button moves a piece by writing
        // that property on bar, which is how all() observes the positions.
        button->leftScrollButtonTopConstraint = {&bar, "left"};
        button->pluginScrollViewTopConstraint = {&bar, "scroll"};
        button->fileTransferViewTopConstraint = {&bar, "files"};
        button->rightScrollButtonTopConstraint = {&bar, "right"};
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Polls until all four positions equal the list exactly. It returns false after two seconds,
    // so the ASSERT stops the test instead of reading a half-finished animation.
    bool settlesAt(const QList<qreal>& positions)
    {
        return testsupport::waitUntil([&] { return bar.all() == positions; }, std::chrono::seconds(2));
    }
    void press()
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    }
    void enter() { QCoreApplication::sendEvent(button, new QEnterEvent({5, 5}, {15, 15}, {15, 15})); }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }

    QWidget window;
    BarLayout bar;
    DisclosureButton* button = nullptr;
    QWidget* left = nullptr;
    QWidget* scroll = nullptr;
    QWidget* right = nullptr;
};

TEST_F(DisclosureButtonTest, PressTogglesOneIntervalAfterRelease)
{
    EXPECT_EQ(button->accessibleName(), "Hide plug-ins");
    press();
    // The release only arms the timer. The state flips once the 20 ms interval has elapsed.
    EXPECT_EQ(button->currentState, "Down");  // not yet
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));
    EXPECT_EQ(button->currentState, "Up");
    EXPECT_EQ(button->accessibleName(), "Show plug-ins");
    EXPECT_FALSE(button->image().isNull());

    // Leaving within the interval cancels; the timer still fires.
    press();
    // Leaving before the interval ends cancels the toggle. Waiting for the timer pointer to clear
    // shows it ran out without moving the bar.
    leave();
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->disclosureActionTimer.isNull(); }));
    EXPECT_EQ(button->currentState, "Up");
    EXPECT_EQ(bar.all(), (QList<qreal>{0, 0, 0, 0}));

    // Back over the button, two quick presses fold and open again.
    enter();
    // Both presses fall within one interval. Afterwards the state and positions are the same as
    // before them: Up, all zero.
    press();
    press();
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->disclosureActionTimer.isNull(); }));
    EXPECT_EQ(button->currentState, "Up");
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));
}

TEST_F(DisclosureButtonTest, KeyboardTogglesAtOnceWhereverThePointerIs)
{
    leave();
    // Called after leave, it still toggles at once, unlike the mouse path, which waits for the
    // interval and cancels on leave.
    button->processDisclosureAction();
    EXPECT_EQ(button->currentState, "Up");
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    // Checked right after the key press, with no wait, so the keyboard path does not go through
    // the timer.
    EXPECT_EQ(button->currentState, "Down");
    ASSERT_TRUE(settlesAt({-120, -120, -120, -120}));
}

TEST_F(DisclosureButtonTest, ShowAndHideKeepTheState)
{
    button->processDisclosureAction();
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));
    button->showPlugins();
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));  // a folded bar stays folded
    EXPECT_EQ(button->currentState, "Up");
    EXPECT_EQ(button->accessibleName(), "Show plug-ins");

    button->hidePlugins();
    // Hiding moves left, scroll and right to 30 but leaves files where it was (0 here, -120 at the
    // second hide). It also hides the button and the three views.
    ASSERT_TRUE(settlesAt({30, 30, 0, 30}));
    for (QWidget* view : {static_cast<QWidget*>(button), left, scroll, right}) {
        EXPECT_FALSE(view->isVisible());
    }
    button->showPlugins();
    ASSERT_TRUE(settlesAt({0, 0, 0, 0}));
    for (QWidget* view : {static_cast<QWidget*>(button), left, scroll, right}) {
        EXPECT_TRUE(view->isVisible());
    }
    // The next toggle opens all four.
    button->processDisclosureAction();
    EXPECT_EQ(button->currentState, "Down");
    ASSERT_TRUE(settlesAt({-120, -120, -120, -120}));
    // An open bar hidden and shown again comes back open; the file-transfer view is not moved.
    button->hidePlugins();
    ASSERT_TRUE(settlesAt({30, 30, -120, 30}));
    button->showPlugins();
    ASSERT_TRUE(settlesAt({-120, -120, -120, -120}));
}

}  // namespace
