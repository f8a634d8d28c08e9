/*
 * Checks how ViewPresentationScrollView places, magnifies, fits and drags a ViewerImageView
 * showing an ImageResponse. Each test builds a record from a generated block picture, sets the
 * image view as the scroll view's document, shows the record, then compares the visible document
 * rectangle, the image's geometry and the magnification with values worked out from the sizes. The
 * three tests cover centring and clamped scrolling, fitting after a zoom-in, and drag panning that
 * a callback can switch off.
 */
#include "support/ViewerPictures.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewerImageView.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// A scroll view 1000 x 800 showing a picture of the given size.
struct ScrollFixture {
    explicit ScrollFixture(QSize picture)
    {
        record->image = testsupport::blockPicture(picture.width(), picture.height());
        record->width = picture.width();
        record->height = picture.height();
        // With both scroll bars off, the viewport stays exactly 1000 x 800, so the expected
        // offsets below are whole numbers.
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.resize(1000, 800);
        scroll.setDocumentView(image);
        image->showRecord(record);
        scroll.show();
    }

    QPoint shownAt() const { return image->geometry().topLeft(); }

    std::shared_ptr<ImageResponse> record = std::make_shared<ImageResponse>();
    ViewPresentationScrollView scroll;
    ViewerImageView* image = new ViewerImageView;
};

TEST(ScrollViewTest, CentresSmallPicturesAndMagnifiesAboutTheLowerLeftCorner)
{
    ScrollFixture small(QSize(600, 400));
    // A 600 x 400 picture in 1000 x 800 leaves 200 on each side both ways, so the visible rect
    // starts at (-200, -200).
    EXPECT_EQ(small.scroll.documentVisibleRect(), QRectF(-200, -200, 1000, 800));
    EXPECT_EQ(small.shownAt(), QPoint(200, 200));

    ScrollFixture large(QSize(2000, 1500));
    EXPECT_EQ(large.scroll.documentVisibleRect().topLeft(), QPointF(0, 0));
    large.scroll.scrollToPoint(QPointF(5000, -40));  // beyond the right edge and above the top
    // The scroll is clamped: x stops at 2000 - 1000 = 1000, and y cannot go above 0.
    EXPECT_EQ(large.scroll.documentVisibleRect().topLeft(), QPointF(1000, 0));
    large.scroll.scrollToPoint(QPointF(100, 700));
    // Zooming in about the lower-left corner keeps that corner where it is on the screen.
    const QPointF corner(0, 1500);
    // Screen distance from the visible origin to the corner at magnification 1.0.
    const QPointF before = (corner - large.scroll.documentVisibleRect().topLeft()) * 1.0;
    large.scroll.setMagnification(1.25, corner);
    EXPECT_DOUBLE_EQ(large.scroll.magnification(), 1.25);
    // After zooming, the document distance times 1.25 is the same screen distance, so the corner
    // has not moved.
    EXPECT_EQ((corner - large.scroll.documentVisibleRect().topLeft()) * 1.25, before);
    // 2000 x 1500 times 1.25 gives 2500 x 1875.
    EXPECT_EQ(large.image->size(), QSize(2500, 1875));

    large.scroll.magnifyToFitRect(QRectF(0, 0, 2000, 1500));
    // The smaller ratio wins: min(1000 / 2000, 800 / 1500) = 0.5.
    EXPECT_DOUBLE_EQ(large.scroll.magnification(), 0.5);
    // 1000 x 750 fills the width and is centred in height: (800 - 750) / 2 = 25.
    EXPECT_EQ(large.image->geometry(), QRect(0, 25, 1000, 750));
}

TEST(ScrollViewTest, FitShowsTheWholePictureCentredWhateverItsSize)
{
    // A 640 x 360 room without scroll bars; the picture is zoomed in first, so that scroll bars
    // show when the fit starts.
    for (const QSize picture : {QSize(640, 360), QSize(1920, 1080), QSize(300, 200), QSize(700, 360), QSize(640, 900)}) {
        // Labels the case by size, e.g. 1920 x 1080 becomes 19201080.
        SCOPED_TRACE(picture.width() * 10000 + picture.height());
        auto record = std::make_shared<ImageResponse>();
        record->image = testsupport::blockPicture(picture.width(), picture.height());
        record->width = picture.width();
        record->height = picture.height();
        ViewPresentationScrollView scroll;
        auto* image = new ViewerImageView;
        scroll.setFrameShape(QFrame::NoFrame);
        scroll.resize(640, 360);
        scroll.setDocumentView(image);
        image->showRecord(record);
        scroll.show();
        // Without a frame, the room for the viewport is the whole widget.
        ASSERT_EQ(scroll.maximumViewportSize(), QSize(640, 360));
        scroll.setMagnification(2.0, QPointF(0, 0));
        scroll.magnifyToFitRect(QRectF(QPointF(0, 0), QSizeF(picture)));
        // Lets the layout run after the scroll bars are hidden.
        QCoreApplication::processEvents();
        const QRect room = scroll.viewport()->rect();
        const QRect shown = image->geometry();
        EXPECT_EQ(room, QRect(0, 0, 640, 360)) << "no scroll bars once fitted";
        EXPECT_TRUE(room.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The left margin equals the right margin to within a pixel; right() is left + width - 1.
        EXPECT_LE(std::abs(shown.left() - (room.width() - shown.right() - 1)), 1);
        EXPECT_LE(std::abs(shown.top() - (room.height() - shown.bottom() - 1)), 1);
        EXPECT_TRUE(shown.width() >= 639 || shown.height() >= 359) << "fills the room in one direction";
    }
}

TEST(ScrollViewTest, DragPansByMagnifiedDistanceOnlyWhileAllowed)
{
    struct Case {
        const char* name;
        double magnification;
        bool allowed;
        int moved;  // screen pixels the picture follows a 30-point drag to the right
    };
    for (const Case c : {Case{"at 1.0", 1.0, true, 30}, Case{"at 2.0", 2.0, true, 60},
                         Case{"annotation on", 2.0, false, 0}}) {
        SCOPED_TRACE(c.name);
        ScrollFixture view(QSize(3000, 2000));
        bool allowed = c.allowed;
        // The lambda reads the local flag by reference each time a drag asks whether panning is
        // allowed.
        view.scroll.setPanningAllowed([&] { return allowed; });
        view.scroll.setMagnification(c.magnification, QPointF(0, 0));
        view.scroll.scrollToPoint(QPointF(1000, 500));
        const QPoint start = view.shownAt();
        const QRectF bounds = view.scroll.documentVisibleRect();
        QWidget* viewport = view.scroll.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(400, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(430, 300), viewport->mapTo(viewport->window(), QPointF(430, 300)),
                         viewport->mapToGlobal(QPointF(430, 300)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // On screen the picture moves by the drag times the magnification: 30 at 1.0, 60 at 2.0.
        EXPECT_EQ(view.shownAt() - start, QPoint(c.moved, 0));
        // In either allowed case the visible origin moves back by 30.
        EXPECT_EQ(view.scroll.documentVisibleRect().x(), bounds.x() - (c.allowed ? 30 : 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(430, 300));
        EXPECT_FALSE(view.scroll.clickPoint());
        // The origin saved at the press stays after release.
        EXPECT_EQ(view.scroll.originalOrigin(), bounds.topLeft());
    }
}

}  // namespace
