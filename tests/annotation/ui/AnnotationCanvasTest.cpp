// The annotation canvas offscreen: which presses capture, the fractions a stroke carries, fading,
// clearing, received strokes and the windows kept above the overlay.
#include "AnnotationFixture.h"

#include "annotation/model/MarkerColor.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "annotation/ui/StrokeLayer.h"
#include "platform/DispatchQueue.h"

#include <QSignalSpy>

using namespace annotationtest;

namespace {

class AnnotationCanvasTest : public AnnotationFixture {
protected:
    // A viewer's canvas over a 640 x 360 picture, shown one to one.
    std::unique_ptr<AnnotationView> viewerCanvas()
    {
        auto canvas = std::make_unique<AnnotationView>();
        canvas->resize(640, 360);
        canvas->setImageSize(QSizeF(640, 360));
        canvas->setVisFrame(QRectF(0, 0, 640, 360));
        canvas->setUUID(QStringLiteral("PRESENTER"));
        canvas->setAllowAnnotation(true);
        canvas->show();
        return canvas;
    }
};

TEST_F(AnnotationCanvasTest, CaptureGate)
{
    struct Case {
        const char* what;
        bool allow;
        bool noOneSharing;
        bool presenting;
        bool fullScreen;
        bool sends;
        bool draws;
    };
    const std::vector<Case> cases = {
        {"allowed viewer", true, false, false, false, true, true},
        {"annotation not allowed", false, false, false, false, false, false},
        {"no one sharing", true, true, false, false, false, false},
        {"own presentation", true, false, true, false, false, false},
        {"full screen captures and sends but draws nothing", true, false, true, true, true, false},
        {"full screen with no one sharing", true, true, false, true, true, false},
        {"full screen not allowed", false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strokes.clear();
        auto canvas = viewerCanvas();
        canvas->setAllowAnnotation(c.allow);
        canvas->setNoOneSharing(c.noOneSharing);
        canvas->setYouArePresenting(c.presenting);
        canvas->setIsFullScreen(c.fullScreen);
        canvas->setColor(QColor(0, 200, 0));
        drag(canvas.get(), {{100, 100}, {300, 100}});
        EXPECT_EQ(strokes.size(), c.sends ? 1u : 0u);
        EXPECT_EQ(canvas->paths().size(), c.sends ? 1 : 0);
        EXPECT_EQ(showsColor(canvas.get(), {200, 100}, QColor(0, 200, 0)), c.draws);
        EXPECT_FALSE(canvas->isCapturing());
        EXPECT_TRUE(canvas->capturePoints().isEmpty());
    }
}

TEST_F(AnnotationCanvasTest, FractionsOfThePicture)
{
    struct Case {
        const char* what;
        QSize canvas;
        QSizeF image;
        QRectF visFrame;
        bool fullScreen;
        QList<QPoint> drag;
        QList<QPointF> sent;  // y upwards, as the stroke record carries it
    };
    const std::vector<Case> cases = {
        {"picture one to one", {640, 360}, {640, 360}, {0, 0, 640, 360}, false, {{64, 36}, {320, 180}}, {{0.1, 0.9}, {0.5, 0.5}}},
        {"scrolled to the lower-right quarter", {320, 180}, {640, 360}, {320, 180, 320, 180}, false,
         {{32, 18}, {160, 90}}, {{0.55, 0.45}, {0.75, 0.25}}},
        {"zoomed out to half size", {320, 180}, {640, 360}, {0, 0, 640, 360}, false, {{32, 18}, {160, 90}},
         {{0.1, 0.9}, {0.5, 0.5}}},
        {"overlay: its own size is the picture", {1920, 1080}, {}, {}, true, {{192, 108}, {960, 540}},
         {{0.1, 0.9}, {0.5, 0.5}}},
        {"visible frame past the picture is held to it", {100, 100}, {100, 100}, {50, 50, 100, 100}, false,
         {{10, 10}, {90, 90}}, {{0.6, 0.4}, {1.0, 0.0}}},
        {"a viewer without a picture captures nothing", {640, 360}, {}, {}, false, {{64, 36}, {320, 180}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strokes.clear();
        AnnotationView canvas;
        canvas.resize(c.canvas);
        canvas.setImageSize(c.image);
        canvas.setVisFrame(c.visFrame);
        canvas.setAllowAnnotation(true);
        canvas.setIsFullScreen(c.fullScreen);
        canvas.setUUID(kMe);
        canvas.show();
        drag(&canvas, c.drag);
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(strokes.empty());
            continue;
        }
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0]->targetUserID, kMe);
        EXPECT_EQ(strokes[0]->color, 4294958144u);  // the default light yellow
        ASSERT_EQ(strokes[0]->points.size(), c.sent.size());
        for (qsizetype i = 0; i < c.sent.size(); ++i) {
            EXPECT_NEAR(strokes[0]->points[i].x(), c.sent[i].x(), 1e-9) << i;
            EXPECT_NEAR(strokes[0]->points[i].y(), c.sent[i].y(), 1e-9) << i;
        }
    }
    // Every drag writes the canvas size, built only at the debug level.
    EXPECT_TRUE(log->contains("[Debug] AnnotationView: Annotation size: 640.0 x 360.0"));
    log->clear();
    Message::setLOGLEVEL(1);
    auto canvas = viewerCanvas();
    drag(canvas.get(), {{10, 10}, {20, 20}});
    EXPECT_FALSE(log->contains("Annotation size"));
}

TEST_F(AnnotationCanvasTest, StrokesSentOnlyAfterAnAcceptedPressWithPoints)
{
    auto canvas = viewerCanvas();
    // A release without a press, and a right-button drag, send nothing.
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, {50, 50});
    QTest::mousePress(canvas.get(), Qt::RightButton, {}, {50, 50});
    QTest::mouseRelease(canvas.get(), Qt::RightButton, {}, {60, 60});
    EXPECT_TRUE(strokes.empty());
    // Annotation forbidden between press and release: the points are dropped.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, {50, 50});
    canvas->setAllowAnnotation(false);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, {50, 50});
    EXPECT_TRUE(strokes.empty());
    canvas->setAllowAnnotation(true);
    // A single click sends its one point; a drag off the canvas ends the stroke there.
    drag(canvas.get(), {{320, 180}});
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->points.size(), 1);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, {600, 180});
    QTest::mouseMove(canvas.get(), {630, 180});
    QTest::mouseMove(canvas.get(), {700, 180});
    EXPECT_FALSE(canvas->isCapturing());
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1]->points.size(), 2);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, {700, 180});
    EXPECT_EQ(strokes.size(), 2u);
}

TEST_F(AnnotationCanvasTest, FadingAndClearing)
{
    auto canvas = viewerCanvas();
    EXPECT_FALSE(canvas->isStrokeFadeTimerActive());
    drag(canvas.get(), {{10, 10}, {100, 100}});
    EXPECT_TRUE(canvas->isStrokeFadeTimerActive());
    for (int step = 1; step <= 13; ++step) {
        canvas->degradeColor();
    }
    ASSERT_EQ(canvas->paths().size(), 1);
    canvas->degradeColor();
    EXPECT_TRUE(canvas->paths().isEmpty());
    EXPECT_FALSE(canvas->isStrokeFadeTimerActive());  // nothing left to fade

    // Persistent: the own stroke stays, a received stroke below full opacity fades away.
    canvas->setIsPersistent(true);
    drag(canvas.get(), {{10, 10}, {100, 100}});
    canvas->addRemoteStroke({{0.1, 0.1}, {0.5, 0.5}}, QColor(255, 0, 0, 254));
    for (int step = 0; step < 20; ++step) {
        canvas->degradeColor();
    }
    EXPECT_EQ(canvas->paths().size(), 1);
    EXPECT_DOUBLE_EQ(canvas->paths()[0].alpha(), 1.0);
    EXPECT_TRUE(canvas->remotePaths().isEmpty());

    // While a stroke is captured, no full-opacity stroke starts to fade, received ones included.
    canvas->setIsPersistent(false);
    canvas->addRemoteStroke({{0.1, 0.1}, {0.5, 0.5}}, QColor(255, 0, 0));
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, {200, 200});
    canvas->degradeColor();
    EXPECT_DOUBLE_EQ(canvas->remotePaths()[0].alpha(), 1.0);
    EXPECT_DOUBLE_EQ(canvas->paths()[0].alpha(), 1.0);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, {200, 200});

    // Clearing empties both lists at once, leaving placeholders the next step removes.
    canvas->cleanUp();
    ASSERT_EQ(canvas->paths().size(), 1);
    ASSERT_EQ(canvas->remotePaths().size(), 1);
    EXPECT_EQ(canvas->paths()[0].alpha(), 0.0);
    EXPECT_FALSE(showsColor(canvas.get(), {100, 100}, defaultAnnotationColor()));
    canvas->degradeColor();
    EXPECT_TRUE(canvas->paths().isEmpty());
    EXPECT_TRUE(canvas->remotePaths().isEmpty());
    EXPECT_EQ(strokes.size(), 3u);  // clearing sends nothing

    // The timer steps at the injected interval; after it was stopped the next stroke starts one.
    AnnotationView::setStrokeFadeTimerInterval(std::chrono::milliseconds(1));
    drag(canvas.get(), {{10, 10}, {100, 100}});
    canvas->invalidateStrokeFadeTimer();
    EXPECT_FALSE(canvas->isStrokeFadeTimerActive());
    drag(canvas.get(), {{10, 200}, {100, 200}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return canvas->paths().isEmpty(); }));
}

TEST_F(AnnotationCanvasTest, ReceivedStrokes)
{
    struct Case {
        const char* what;
        QList<QPointF> points;
        int pathsAdded;
        int elements;  // the first move and one line per further point
        QPoint painted;
    };
    const std::vector<Case> cases = {
        {"no point adds nothing", {}, 0, 0, {}},
        {"one point draws nothing", {{0.5, 0.5}}, 1, 1, {}},
        {"two points draw their segment", {{0.1, 0.5}, {0.9, 0.5}}, 1, 2, {64, 180}},
        {"three points draw from the first", {{0.1, 0.1}, {0.1, 0.9}, {0.9, 0.9}}, 1, 3, {64, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto canvas = viewerCanvas();
        const QColor blue(0, 0, 255);
        canvas->addRemoteStroke(c.points, blue);
        ASSERT_EQ(canvas->remotePaths().size(), c.pathsAdded);
        EXPECT_EQ(canvas->isStrokeFadeTimerActive(), c.pathsAdded > 0);
        if (c.pathsAdded) {
            const QPainterPath& path = canvas->remotePaths()[0].path;
            EXPECT_EQ(path.elementCount(), c.elements);
            EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(c.points[0].x() * 640, c.points[0].y() * 360));
        }
        if (!c.painted.isNull()) {
            EXPECT_TRUE(showsColor(canvas.get(), c.painted, blue));
        }
    }
}

TEST_F(AnnotationCanvasTest, ReceivedStrokesForTheOverlay)
{
    auto canvas = viewerCanvas();
    auto stroke = [](const QString& target, QList<QPointF> points) {
        StrokeModel s;
        s.targetUserID = target;
        s.points = std::move(points);
        s.color = QColor(255, 0, 0);
        return s;
    };
    const QList<QPointF> line{{0.1, 0.5}, {0.9, 0.5}};
    struct Case {
        const char* what;
        StrokeModel stroke;
        bool presenting;
        bool viewersAllowed;
        bool drawn;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"own ID", stroke(kMe, line), true, true, true, nullptr},
        {"own ID in lower case", stroke(kMe.toLower(), line), true, true, true, nullptr},
        {"no target", stroke(QString(), line), true, true, true, nullptr},
        {"another user", stroke(QStringLiteral("OTHER"), line), true, true, false, "drawn for another user"},
        {"not presenting", stroke(kMe, line), false, true, false, "not presenting"},
        {"viewers forbidden", stroke(kMe, line), true, false, false, "annotation by viewers is off"},
        {"too many points", stroke(kMe, QList<QPointF>(10001, QPointF(0.5, 0.5))), true, true, false, "more than 10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas->cleanUp();
        canvas->degradeColor();
        AnnotationChoices::shared().viewersAllowed = c.viewersAllowed;
        EXPECT_EQ(canvas->drawReceivedStroke(c.stroke, c.presenting), c.drawn);
        EXPECT_EQ(canvas->remotePaths().size(), c.drawn ? 1 : 0);
        if (c.line) {
            EXPECT_TRUE(log->contains(QStringLiteral("[Debug] AnnotationView: Received stroke dropped: ") + c.line));
        }
    }
    // Points outside the canvas are held to its edges.
    AnnotationChoices::shared().viewersAllowed = true;
    canvas->drawReceivedStroke(stroke(kMe, {{-1, 2}, {0.5, 0.5}}), true);
    EXPECT_EQ(QPointF(canvas->remotePaths().last().path.elementAt(0)), QPointF(0, 360));
    // Each list keeps the newest thousand strokes.
    for (int i = 0; i < 1005; ++i) {
        canvas->addRemoteStroke(line, QColor(0, 0, 0));
    }
    EXPECT_EQ(canvas->remotePaths().size(), 1000);
}

TEST_F(AnnotationCanvasTest, WhatChangesInOneTurnIsAnnouncedOnce)
{
    auto canvas = viewerCanvas();
    QSignalSpy redrawn(canvas.get(), &AnnotationView::strokesRedrawn);
    const QList<QList<QPointF>> strokesOfTheTurn{{{0.1, 0.1}, {0.2, 0.1}}, {{0.5, 0.5}, {0.6, 0.6}}, {{0.9, 0.9}, {0.8, 0.9}}};
    for (const QList<QPointF>& points : strokesOfTheTurn) {
        canvas->addRemoteStroke(points, Qt::blue);
    }
    EXPECT_EQ(redrawn.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(redrawn.count(), 1);
    const QRegion area = redrawn.first().first().value<QRegion>();
    for (const QList<QPointF>& points : strokesOfTheTurn) {
        for (const QPointF& p : points) {
            EXPECT_TRUE(area.contains(QPoint(int(p.x() * 640), int(p.y() * 360))));
        }
    }
    EXPECT_TRUE(showsColor(canvas.get(), {96, 36}, Qt::blue));
}

// A stroke whose drawing would hold the window (ten thousand segments crossing each other) is drawn
// on another thread and shows once drawn; the strokes drawn in the meantime keep their order.
TEST_F(AnnotationCanvasTest, AStrokeTooCostlyToDrawAtOnceShowsOnceDrawnElsewhere)
{
    auto canvas = viewerCanvas();
    QList<QPointF> zigzag;
    for (int i = 0; i < 10000; ++i) {
        zigzag.append(QPointF(0.05 + 0.9 * i / 9999, i % 2 ? 0.2 : 0.8));
    }
    canvas->addRemoteStroke(zigzag, Qt::red);
    canvas->addRemoteStroke({{0.5, 0.1}, {0.5, 0.9}}, Qt::blue);
    EXPECT_FALSE(showsColor(canvas.get(), {320, 300}, Qt::red));  // not drawn yet
    EXPECT_TRUE(showsColor(canvas.get(), {320, 180}, Qt::blue));
    EXPECT_TRUE(testsupport::waitUntil([&] { return showsColor(canvas.get(), {160, 180}, Qt::red); }));
    EXPECT_TRUE(showsColor(canvas.get(), {320, 180}, Qt::blue));  // the later stroke still on top
}

// Once every stroke went, the canvas holds no picture of them, not even of a stroke that was still
// being drawn elsewhere when it went.
TEST_F(AnnotationCanvasTest, OnceEveryStrokeWentNoPictureIsHeld)
{
    auto canvas = viewerCanvas();
    drag(canvas.get(), {{50, 50}, {200, 100}});
    canvas->addRemoteStroke({{0.5, 0.1}, {0.5, 0.9}}, Qt::blue);
    ASSERT_TRUE(showsColor(canvas.get(), {320, 180}, Qt::blue));
    EXPECT_GT(canvas->keptStrokeBytes(), 0);
    QList<QPointF> zigzag;
    for (int i = 0; i < 10000; ++i) {
        zigzag.append(QPointF(0.05 + 0.9 * i / 9999, i % 2 ? 0.2 : 0.8));
    }
    canvas->addRemoteStroke(zigzag, Qt::red);
    while (!canvas->paths().isEmpty() || !canvas->remotePaths().isEmpty()) {
        canvas->degradeColor();
    }
    // Whatever was being drawn elsewhere is done, and handed back.
    platform::SerialQueue::named(QStringLiteral("annotation-strokes"))->sync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->keptStrokeBytes(), 0);
    EXPECT_TRUE(canvas->strokePicture().isNull());
}

// However much the strokes would take, their pictures stay within the limit: the strokes beyond it
// are not drawn (said once), are drawn as others go and leave room for them, and draw again once
// the canvas is cleared.
TEST_F(AnnotationCanvasTest, StrokesBeyondTheMemoryLimitAreNotDrawn)
{
    const qsizetype limit = StrokeLayer::keptBytesLimit();
    StrokeLayer::setKeptBytesLimit(70000);  // the picture of one stroke down the canvas, 38 x 398 pixels, fits
    auto canvas = viewerCanvas();
    canvas->setIsPersistent(true);  // only the first stroke, not quite opaque, fades
    canvas->addRemoteStroke({{0.1, 0.0}, {0.1, 1.0}}, QColor(0, 0, 255, 254));
    canvas->addRemoteStroke({{0.5, 0.0}, {0.5, 1.0}}, Qt::blue);
    canvas->addRemoteStroke({{0.9, 0.0}, {0.9, 1.0}}, Qt::blue);
    EXPECT_TRUE(showsColor(canvas.get(), {64, 180}, Qt::blue));
    EXPECT_FALSE(showsColor(canvas.get(), {320, 180}, Qt::blue));
    EXPECT_FALSE(showsColor(canvas.get(), {576, 180}, Qt::blue));
    EXPECT_EQ(log->lines().filter(QStringLiteral("further strokes are not drawn until some go")).size(), 1);
    // The first goes: the next one waiting is drawn in its room, the last still waits.
    while (canvas->remotePaths().size() == 3) {
        canvas->degradeColor();
    }
    EXPECT_FALSE(showsColor(canvas.get(), {64, 180}, Qt::blue));
    EXPECT_TRUE(showsColor(canvas.get(), {320, 180}, Qt::blue));
    EXPECT_FALSE(showsColor(canvas.get(), {576, 180}, Qt::blue));
    canvas->cleanUp();
    canvas->addRemoteStroke({{0.5, 0.0}, {0.5, 1.0}}, Qt::blue);
    EXPECT_TRUE(showsColor(canvas.get(), {320, 180}, Qt::blue));
    StrokeLayer::setKeptBytesLimit(limit);
}

TEST_F(AnnotationCanvasTest, WindowsKeptAboveTheOverlay)
{
    auto canvas = viewerCanvas();
    EXPECT_TRUE(canvas->setAnnotationWindowLevel().isEmpty());  // no overlay
    AnnotationWindow overlay;
    AnnotationView* presenter = overlay.annotationView();
    EXPECT_EQ(presenter->annotationWindow(), &overlay);
    EXPECT_TRUE(presenter->setAnnotationWindowLevel().isEmpty());  // nothing else exists
    QWidget stopWindow;
    presenter->setStopPresentingWindow(&stopWindow);
    EXPECT_TRUE(presenter->setAnnotationWindowLevel().isEmpty());  // not shown
    stopWindow.show();
    auto tool = std::make_unique<QWidget>();
    AnnotationStacking::registerWindowAbove(tool.get());
    EXPECT_EQ(presenter->setAnnotationWindowLevel(), QList<QWidget*>{&stopWindow});
    tool->show();
    EXPECT_EQ(presenter->setAnnotationWindowLevel(), (QList<QWidget*>{&stopWindow, tool.get()}));
    // The registered windows are transient for the presentation's overlay, and for none after it.
    AnnotationWindow::setPresenterOverlay(&overlay);
    EXPECT_EQ(tool->windowHandle()->transientParent(), overlay.windowHandle());
    AnnotationWindow::setPresenterOverlay(nullptr);
    EXPECT_EQ(tool->windowHandle()->transientParent(), nullptr);
    tool.reset();
    EXPECT_EQ(presenter->setAnnotationWindowLevel(), QList<QWidget*>{&stopWindow});
}

TEST_F(AnnotationCanvasTest, OverlayWindow)
{
    AnnotationWindow overlay;
    // Made letting the mouse through; the canvas fills it and the pen's flags are the owner's.
    EXPECT_TRUE(overlay.ignoresMouseEvents());
    EXPECT_TRUE(overlay.isTranslucent());
    EXPECT_EQ(overlay.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Its own window never takes the mouse: while the pen is on, a window of its own lying over it
    // takes the pointer (on X).
    overlay.setIgnoresMouseEvents(false);
    EXPECT_FALSE(overlay.ignoresMouseEvents());
    EXPECT_TRUE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    EXPECT_EQ(overlay.annotationView()->size(), overlay.size());
    overlay.close();
    EXPECT_TRUE(overlay.ignoresMouseEvents());
    EXPECT_TRUE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(overlay.isVisible());

    EXPECT_EQ(AnnotationWindow::presenterOverlay(), nullptr);
    {
        AnnotationWindow presenting;
        AnnotationWindow::setPresenterOverlay(&presenting);
        EXPECT_EQ(AnnotationWindow::presenterOverlay(), &presenting);
    }
    EXPECT_EQ(AnnotationWindow::presenterOverlay(), nullptr);
}

TEST_F(AnnotationCanvasTest, ColourButtonDefaults)
{
    AnnotationColorButton swatch;
    EXPECT_EQ(swatch.Color(), defaultAnnotationColor());
    EXPECT_TRUE(swatch.isCheckable());
    swatch.setColor(QColor(1, 2, 3));
    EXPECT_EQ(swatch.Color(), QColor(1, 2, 3));

    AnnotationMenuButton pen;
    EXPECT_FALSE(pen.currentColor().isValid());
    pen.setCurrentColor(Qt::transparent);
    EXPECT_EQ(pen.currentColor(), QColor(Qt::transparent));

    ColorButton plain;
    EXPECT_EQ(plain.geometry(), QRect(0, 0, 64, 64));
    EXPECT_EQ(plain.color(), QString());
    EXPECT_EQ(plain.colorCode(), 0u);
    EXPECT_FALSE(plain.rgb().isValid());
    EXPECT_FALSE(plain.isSelected());
    ColorButton yellow(QIcon(), QStringLiteral("yellow"), 0xFFFFFF00u, QColor(255, 255, 0), true);
    EXPECT_EQ(yellow.geometry(), QRect(0, 0, 64, 64));
    EXPECT_EQ(yellow.color(), "yellow");
    EXPECT_EQ(yellow.colorCode(), 0xFFFFFF00u);
    EXPECT_EQ(yellow.rgb(), QColor(255, 255, 0));
    EXPECT_TRUE(yellow.isSelected());
}

}  // namespace
