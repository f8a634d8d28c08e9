// The window model and the application capture on scripted window lists: the filters of the
// chooser's list, sorting and neighbours, full-screen programs, where windows lie, the front-most
// window, which window is captured and how a presentation ends when its windows are gone.
#include "logging/Message.h"
#include "sharing/apps/ScriptedWindows.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <array>

#include <gtest/gtest.h>

using namespace sharingtest;
using platform::x11::WindowInfo;

namespace {

// The exact line the capture logs when it takes no picture of the chosen window; both the
// inactive-program case and the gone-window case look for it in the recorded log.
const QString kErrorLine = QStringLiteral("[Debug] CaptureApplication: ERROR ERROR ERROR");

class ApplicationCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Debug output is switched on because kErrorLine is a [Debug] line that the tests expect
        // the recording consumer to receive.
        Message::setDebugSettings(true, -1, false, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    }
    void TearDown() override
    {
        // The consumer is unregistered so later tests do not write into this fixture's log.
        Message::unregisterConsumer(log.get());
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    }

    // A provider over the scripted windows whose sharing state the test holds.
    std::shared_ptr<CaptureApplication> provider()
    {
        auto capture = std::make_shared<CaptureApplication>(source);
        // A scale of 1.0 keeps capture rectangles equal to the scripted bounds. For example,
        // QRect(100, 50, 400, 300) reaches windowPictures unchanged.
        capture->setBackingScaleFactor(1.0);
        // The first hook reports whether a presentation runs, read from the sharing field; the
        // second counts each request to stop it into stops.
        capture->setSharingHooks({[this] { return sharing; }, [this] { ++stops; }});
        return capture;
    }

    QList<qint64> listed(const WindowInfoList& windows)
    {
        // A new provider per call means nothing cached by a previous list can affect the numbers
        // returned.
        source->setWindows(windows);
        auto capture = provider();
        capture->refreshApplicationWindows();
        QList<qint64> numbers;
        for (const auto& window : capture->applicationWindows) {
            numbers.append(window->number);
        }
        return numbers;
    }

    std::shared_ptr<ScriptedWindows> source = std::make_shared<ScriptedWindows>();
    std::shared_ptr<testsupport::RecordingConsumer> log;
    bool sharing = false;
    int stops = 0;
};

TEST_F(ApplicationCaptureTest, FiltersOfTheList)
{
    auto layered = [](WindowInfo info, qint64 layer) {
        info.layer = layer;
        return info;
    };
    auto flagged = [](WindowInfo info, bool dock, bool skipTaskbar) {
        info.dock = dock;
        info.skipTaskbar = skipTaskbar;
        return info;
    };
    // A window owned by this test process's own PID must be left out of the list.
    const qint64 ownPID = QCoreApplication::applicationPid();
    // The size rows show that a window is dropped only when neither side exceeds 5: 5x5 goes,
    // while 5x6 and 6x1 stay. An untitled window is kept only if it is on screen and its owner is
    // not the first one named here.
    const struct {
        const char* what;
        WindowInfo window;
        bool listed;
    } cases[] = {
        {"5 x 5", windowInfo(1, "Editor", "a", QRect(0, 0, 5, 5)), false},
        {"5 x 6", windowInfo(1, "Editor", "a", QRect(0, 0, 5, 6)), true},
        {"6 x 1", windowInfo(1, "Editor", "a", QRect(0, 0, 6, 1)), true},
        {"untitled Safari on screen", windowInfo(1, "Safari", QString("")), false},
        {"untitled Safari without a title", windowInfo(1, "Safari", QString()), false},
        {"untitled other program on screen", windowInfo(1, "Editor", QString("")), true},
        {"untitled off screen", windowInfo(1, "Editor", QString(""), QRect(0, 0, 100, 100), 5000, false), false},
        {"titled off screen", windowInfo(1, "Editor", "a", QRect(0, 0, 100, 100), 5000, false), true},
        {"layer 25", layered(windowInfo(1, "Editor", "a"), 25), false},
        {"layer -1", layered(windowInfo(1, "Editor", "a"), -1), false},
        {"layer 20 (a dock's layer, not a dock)", layered(windowInfo(1, "Editor", "a"), 20), true},
        {"own window", windowInfo(1, "Editor", "a", QRect(0, 0, 100, 100), ownPID), false},
        {"own name", windowInfo(1, "Zorvo Plexa", "a"), false},
        {"dock", flagged(windowInfo(1, "Panel", "a"), true, false), false},
        {"skips the taskbar", flagged(windowInfo(1, "Panel", "a"), false, true), false},
        {"Dock", windowInfo(1, "Dock", "a"), false},
        {"no process", windowInfo(1, "Editor", "a", QRect(0, 0, 100, 100), 0), false},
        {"no owner", windowInfo(1, "", "a"), false},
        {"no number", windowInfo(0, "Editor", "a"), false},
    };
    // Each case is listed alone, so a failure points at exactly one filter.
    for (const auto& c : cases) {
        EXPECT_EQ(listed({c.window}).size(), c.listed ? 1 : 0) << c.what;
    }
}

TEST_F(ApplicationCaptureTest, SortedByOwnerAndNeighboursListedOnce)
{
    const QList<qint64> numbers = listed({
        windowInfo(1, "gamma", "g", QRect(0, 0, 50, 50), 11),
        windowInfo(2, "Beta", "same", QRect(0, 0, 50, 50), 12),
        windowInfo(3, "Beta", "same", QRect(0, 0, 60, 60), 12),
        windowInfo(4, "alpha", "one", QRect(0, 0, 50, 50), 13),
        windowInfo(5, "alpha", "two", QRect(0, 0, 50, 50), 13),
    });
    // Owners sort without regard to case, alpha before Beta before gamma, and keep list order
    // within an owner. Windows 2 and 3 share owner, title and PID, so only the first, 2, stays
    // even though 3 is larger.
    EXPECT_EQ(numbers, (QList<qint64>{4, 5, 2, 1}));
}

TEST_F(ApplicationCaptureTest, IconsAndPathsPerOwner)
{
    source->setWindows({windowInfo(1, "Editor", "a", QRect(0, 0, 50, 50), 21),
                        windowInfo(2, "Editor", "b", QRect(0, 0, 50, 50), 22)});
    auto capture = provider();
    capture->refreshApplicationWindows();
    capture->refreshApplicationWindows();
    ASSERT_EQ(capture->applicationWindows.size(), 2);
    // One icon read for the owner name, across refreshes; the path is each window's own.
    EXPECT_EQ(source->iconReads, 1);
    // Both Editor windows get the one icon read for that owner, while each owner path comes from
    // its own PID, 21 and 22.
    EXPECT_EQ(capture->applicationWindows[0]->icon, capture->applicationWindows[1]->icon);
    EXPECT_EQ(capture->applicationWindows[0]->ownerPath, "/usr/bin/program21");
    EXPECT_EQ(capture->applicationWindows[1]->ownerPath, "/usr/bin/program22");
    // A path inside a .app bundle is cut back to the bundle directory.
    EXPECT_EQ(CaptureApplication::bundlePath("/Applications/Mail.app/Contents/MacOS/Mail"), "/Applications/Mail.app");
}

TEST_F(ApplicationCaptureTest, FullScreenProgramListedOnceAsItsLargestWindow)
{
    auto fullscreen = [](WindowInfo info) {
        info.fullscreen = true;
        return info;
    };
    // Three windows of a full-screen program on display 1, and another program's window.
    source->setWindows({fullscreen(windowInfo(1, "Player", "small", QRect(0, 0, 100, 100), 31)),
                        windowInfo(2, "Player", "big", QRect(10, 10, 300, 200), 31),
                        windowInfo(3, "Player", "big too", QRect(20, 20, 300, 200), 31),
                        windowInfo(4, "Editor", "e", QRect(40, 40, 300, 200), 32)});
    // The three Player windows collapse to one entry. 2 and 3 are both 300x200 (60000) against
    // 100x100 (10000) for window 1, and the first of the largest, 2, is kept. Editor sorts before
    // Player, giving [4, 2].
    auto capture = provider();
    capture->refreshApplicationWindows();
    ASSERT_EQ(capture->applicationWindows.size(), 2);
    EXPECT_EQ(capture->applicationWindows[0]->number, 4);
    EXPECT_EQ(capture->applicationWindows[1]->number, 2);

    // The mark goes to the group's first window even when another one is kept.
    source->setWindows({fullscreen(windowInfo(1, "Player", "small", QRect(0, 0, 100, 100), 31)),
                        windowInfo(2, "Player", "big", QRect(10, 10, 300, 200), 31)});
    // The same provider is made to reread the scripted list before rebuilding its windows. Without
    // this, the next refresh would still see the earlier windows.
    capture->refreshWindowInfos();
    capture->refreshApplicationWindows();
    ASSERT_EQ(capture->applicationWindows.size(), 1);
    EXPECT_EQ(capture->applicationWindows[0]->number, 2);
    // Window 1 carried the full-screen flag but window 2 is the one kept, so the kept entry is not
    // marked likely full-screen.
    EXPECT_FALSE(capture->applicationWindows[0]->likelyFullScreen);

    // All of zero area: not listed. (Titled, so that the size filter lets them through: 0 x 9.)
    source->setWindows({fullscreen(windowInfo(1, "Player", "a", QRect(0, 0, 0, 9), 31)),
                        windowInfo(2, "Player", "b", QRect(0, 0, 0, 9), 31)});
    // Both windows are 0x9; the 9-high side lets them past the size filter, but zero area leaves
    // the group with no entry.
    capture->refreshWindowInfos();
    capture->refreshApplicationWindows();
    EXPECT_TRUE(capture->applicationWindows.isEmpty());
}

TEST_F(ApplicationCaptureTest, DisplayOfAWindow)
{
    const QList<AttachedDisplay> two{display(1, QRect(0, 0, 1280, 800)), display(2, QRect(1280, 0, 1280, 800))};
    const struct {
        const char* what;
        QRect window;
        QList<AttachedDisplay> displays;
        qint64 expected;
    } cases[] = {
        {"equal to the display", QRect(0, 0, 1280, 800), two, 1},
        {"inside the second", QRect(1300, 10, 100, 100), two, 2},
        {"one wider", QRect(0, 0, 1281, 800), {display(1, QRect(0, 0, 1280, 800))}, -1},
        {"straddling", QRect(1200, 10, 200, 100), two, -1},
        {"no displays", QRect(0, 0, 10, 10), {}, -1},
    };
    for (const auto& c : cases) {
        auto window = ApplicationWindow::blank();
        // Only the window's rectangle matters here; a blank window has no other fields that could
        // pick a display.
        window->populateDimensionsFromDict({double(c.window.x()), double(c.window.y()), double(c.window.width()),
                                            double(c.window.height())});
        window->onDisplayWithID = 77;
        // A window belongs to a display only when wholly inside it, with equal edges counting. A
        // window one pixel wider, or one straddling two displays, gives -1.
        EXPECT_EQ(WindowQueries::getDisplayForWindow(*window, c.displays), c.expected) << c.what;
        // On -1, the window's earlier display ID of 77 is kept; otherwise it is replaced by the
        // display found.
        EXPECT_EQ(window->onDisplayWithID, c.expected == -1 ? 77 : c.expected) << c.what;
    }
    EXPECT_EQ(WindowQueries::getScreenBounds(2, two), (WindowQueries::ScreenBounds{1280, 800, 1280, 0}));
    // An unknown display ID, 9, gives default-constructed bounds.
    EXPECT_EQ(WindowQueries::getScreenBounds(9, two), WindowQueries::ScreenBounds{});
}

TEST_F(ApplicationCaptureTest, FrontMostWindowAndRecordValues)
{
    WindowInfo status = windowInfo(1, "Tray", "t");
    status.layer = 25;
    WindowInfo hidden = windowInfo(2, "Editor", "h", QRect(0, 0, 50, 50), 5000, false);
    // The layer-25 window and the off-screen one are skipped, and the first remaining window, 3,
    // wins over 4. With nothing left the result is 0.
    EXPECT_EQ(WindowQueries::getFrontmostWindowNumber({status, hidden, windowInfo(3, "Editor", "e"),
                                                       windowInfo(4, "Editor", "f")}),
              3);
    EXPECT_EQ(WindowQueries::getFrontmostWindowNumber({status, hidden}), 0);

    // Fractions are dropped; a backdrop's own rectangle keeps its initial values.
    auto backdrop = FullscreenBackdrop::blank();
    // Values are cut toward zero, not floored: 10.7 becomes 10 and -0.5 becomes 0, where flooring
    // would give -1.
    backdrop->populateValuesFromBoundsDict({10.7, -0.5, 10.7, -0.5});
    EXPECT_EQ(backdrop->xPos, 10);
    EXPECT_EQ(backdrop->yPos, 0);
    EXPECT_EQ(backdrop->width, 10);
    EXPECT_EQ(backdrop->height, 0);
    EXPECT_EQ((std::array{backdrop->x, backdrop->y, backdrop->w, backdrop->h}),
              (std::array<qint64, 4>{-999999, -999999, 999999, 999999}));

    // A list entry without a title or bounds keeps the blank values.
    WindowInfo bare;
    // An entry without title or bounds keeps the blank values: empty name, width 0 and display -1.
    bare.number = 9;
    bare.ownerName = "Editor";
    auto window = ApplicationWindow::blank();
    window->populateValuesFromWindowDict(bare);
    EXPECT_EQ(window->number, 9);
    EXPECT_TRUE(window->name.isEmpty());
    EXPECT_EQ(window->width, 0);
    EXPECT_EQ(window->onDisplayWithID, -1);

    // Another title than the full-screen window's: not full-screen, left unchanged.
    WindowInfo player = windowInfo(1, "Player", "movie", QRect(0, 0, 1280, 800), 31);
    player.fullscreen = true;
    auto other = ApplicationWindow::blank();
    other->populateValuesFromWindowDict(windowInfo(5, "Player", "other", QRect(0, 0, 10, 10), 31, false));
    // A different title from the full-screen window's, "other" against "movie", means no match,
    // and the off-screen flag from its own record is left alone.
    EXPECT_FALSE(WindowQueries::isWindowFullscreen(*other, {player}, source->screens));
    EXPECT_FALSE(other->onScreen);
    auto same = ApplicationWindow::blank();
    same->populateValuesFromWindowDict(windowInfo(1, "Player", "movie", QRect(0, 0, 10, 10), 31, false));
    // The same title matches even though its own record is 10x10 and off screen. The check then
    // sets both onScreen and likelyFullScreen.
    EXPECT_TRUE(WindowQueries::isWindowFullscreen(*same, {player}, source->screens));
    EXPECT_TRUE(same->onScreen && same->likelyFullScreen);
}

TEST_F(ApplicationCaptureTest, WindowBeingShared)
{
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({2});
    source->activePID = 41;
    // The chosen window 2 in front: captured with its current bounds.
    source->setWindows({windowInfo(2, "Editor", "doc", QRect(100, 50, 400, 300), 41),
                        windowInfo(3, "Editor", "other", QRect(0, 0, 200, 200), 41)});
    // Window 2 is chosen, in front and owned by the active PID 41, so one picture is taken at its
    // own bounds. The origin and size then follow those bounds.
    auto capture = provider();
    capture->captureImage();
    ASSERT_EQ(source->windowPictures.size(), 1);
    EXPECT_EQ(source->windowPictures.last(), qMakePair(qint64(2), QRect(100, 50, 400, 300)));
    EXPECT_EQ(capture->captureOrigin(), (CapturePoint{100, 50}));
    EXPECT_EQ(capture->sharingSize(), (CaptureSize{400, 300}));

    // An unchosen window of the same program in front, the chosen one moved: the earlier record.
    source->setWindows({windowInfo(3, "Editor", "other", QRect(0, 0, 200, 200), 41),
                        windowInfo(2, "Editor", "doc", QRect(500, 50, 400, 300), 41)});
    // Window 2 is now behind 3 and has moved to x 500, yet the picture still uses the bounds
    // recorded earlier at x 100.
    capture->refreshWindowInfos();
    capture->captureImage();
    EXPECT_EQ(source->windowPictures.last(), qMakePair(qint64(2), QRect(100, 50, 400, 300)));

    // The program is not active: no picture, the error line and the blank tile, every frame.
    source->activePID = 99;
    // Two frames with PID 99 active each log the error line and take no picture.
    for (int frame = 0; frame < 2; ++frame) {
        log->clear();
        const auto tiles = capture->captureChangedTiles();
        EXPECT_TRUE(log->lines().contains(kErrorLine)) << frame;
    }
    // The count of 2 comes from the two earlier captureImage calls alone. Meanwhile the sharing
    // size falls back to the blank tile's.
    EXPECT_EQ(source->windowPictures.size(), 2);
    EXPECT_EQ(capture->sharingSize().width, CaptureProvider::blankTile().width());

    // Full-screen: the whole display.
    WindowInfo full = windowInfo(2, "Editor", "doc", QRect(0, 0, 1280, 800), 41);
    // A full-screen chosen window is captured as its whole display (1), at that display's
    // 1280x800.
    full.fullscreen = true;
    source->setWindows({full});
    capture->refreshWindowInfos();
    capture->captureImage();
    EXPECT_EQ(source->displayPictures, QList<qint64>{1});
    EXPECT_EQ(capture->sharingSize(), (CaptureSize{1280, 800}));
}

TEST_F(ApplicationCaptureTest, ChosenWindowsGone)
{
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({2});
    source->activePID = 41;
    source->setWindows({windowInfo(2, "Editor", "doc", QRect(100, 50, 400, 300), 41)});
    auto capture = provider();
    // ID is set to the chosen window's number so the test can see it cleared when the presentation
    // ends.
    capture->ID = 2;
    capture->captureImage();

    // Idle: only the held window's on-screen mark goes.
    source->setWindows({windowInfo(3, "Editor", "other", QRect(0, 0, 200, 200), 41)});
    // While idle, window 2 being gone only turns off its on-screen mark. The held record keeps
    // number 2, ID stays 2 and no stop is requested.
    capture->refreshWindowInfos();
    capture->refreshApplicationWindows();
    EXPECT_FALSE(capture->windowBeingShared()->onScreen);
    EXPECT_EQ(capture->windowBeingShared()->number, 2);
    EXPECT_EQ(capture->ID, 2);
    EXPECT_EQ(stops, 0);

    // While sharing: the presentation ends, once, and the blank window is held.
    sharing = true;
    // Two frames while sharing still request the stop only once. Afterwards ID is -1 and a blank
    // window, number 0, is held.
    capture->captureChangedTiles();
    capture->captureChangedTiles();
    EXPECT_EQ(capture->ID, -1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(capture->windowBeingShared()->number, 0);
    EXPECT_TRUE(log->lines().contains(kErrorLine));

    // A frame asked for while a capture runs returns nothing and captures nothing.
    const int reads = source->listReads;
    // While a capture runs, a frame request returns empty at once without even rereading the
    // window list, so listReads stays the same.
    capture->setProcessingScreenshot(true);
    EXPECT_TRUE(capture->captureChangedTiles().isEmpty());
    EXPECT_EQ(source->listReads, reads);
}

TEST(ApplicationWindowIcon, TakenOnlyWhenWellFormed)
{
    // Builds one _NET_WM_ICON entry as defined by the freedesktop window-manager spec: width,
    // height, then width times height ARGB pixels.
    const auto entry = [](quint32 w, quint32 h, quint32 pixel) {
        std::vector<quint32> items{w, h};
        items.insert(items.end(), std::size_t(w) * h, pixel);
        return items;
    };
    const auto joined = [](std::initializer_list<std::vector<quint32>> parts) {
        std::vector<quint32> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const struct {
        const char* what;
        std::vector<quint32> items;
        QSize size;
    } cases[] = {
        {"nearest 64 of 16, 48 and 128", joined({entry(16, 16, 1), entry(48, 48, 2), entry(128, 128, 3)}), QSize(48, 48)},
        {"one entry", entry(3, 2, 0xff00ff00u), QSize(3, 2)},
        {"items left over", joined({entry(2, 2, 1), {7}}), QSize(0, 0)},
        {"pixels missing", std::vector<quint32>{4, 4, 1, 2, 3}, QSize(0, 0)},
        {"a zero side", entry(0, 4, 1), QSize(0, 0)},
        {"a side above 512", std::vector<quint32>{513, 1}, QSize(0, 0)},
        {"empty", {}, QSize(0, 0)},
    };
    // From several entries the size nearest 64 wins: 48 is 16 away, while 16 is 48 away and 128 is
    // 64 away. Leftover items, too few pixels, a zero side, a side above 512 or no items all give
    // a null image.
    for (const auto& c : cases) {
        const QImage icon = platform::x11::iconFromNetWmIcon(c.items.data(), c.items.size());
        EXPECT_EQ(icon.size(), c.size) << c.what;
    }
    const auto green = entry(3, 2, 0xff00ff00u);
    // The single 3x2 entry keeps its pixel value, read back at (2, 1) as opaque green.
    EXPECT_EQ(platform::x11::iconFromNetWmIcon(green.data(), green.size()).pixelColor(2, 1), QColor(Qt::green));
}

TEST(ApplicationWindowList, CachedForFiveSeconds)
{
    auto source = std::make_shared<ScriptedWindows>();
    source->setWindows({windowInfo(2, "Editor", "doc")});
    double now = 1000;
    // The injected clock lets the test step time exactly instead of waiting on real seconds.
    ScreenSharingService::setClock([&] { return now; });
    ScreenSharingService::setApplicationCaptureFactory([&] { return std::make_shared<CaptureApplication>(source); });
    auto service = std::make_shared<ScreenSharingService>();

    EXPECT_EQ(service->getApplicationWindows().size(), 1);
    EXPECT_EQ(source->listReads, 1);
    source->setWindows({});
    // At exactly 5 seconds the cached list is still returned, so the cleared source is not read.
    now = 1005;  // not more than 5 s later
    EXPECT_EQ(service->getApplicationWindows().size(), 1);
    EXPECT_EQ(source->listReads, 1);
    now = 1005.5;
    // Half a second past the limit the list is reread. It is now empty, and the refresh time
    // becomes 1005.5.
    EXPECT_TRUE(service->getApplicationWindows().isEmpty());
    EXPECT_EQ(source->listReads, 2);
    EXPECT_EQ(service->lastRefreshed, 1005.5);

    // Both hooks capture locals by reference, so they are cleared before this test's stack frame
    // ends.
    ScreenSharingService::setClock({});
    ScreenSharingService::setApplicationCaptureFactory({});
}

}  // namespace
