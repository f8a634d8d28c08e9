// The gallery's viewer: a presented picture one to one, zoomed, with presenters' avatars and the
// annotation controls.
#include "gallery/Legibility.h"
#include "viewer/ui/ViewerFixture.h"

#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/AvatarButton.h"
#include "viewer/ui/ZoomButton.h"
#include "annotation/ui/ColorButtons.h"
#include "platform/Fonts.h"
#include "ui/Look.h"

#include <QFrame>

namespace viewertest {
namespace {

class ViewerGallery : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // The client's faces and palette, as the application sets them at launch.
        platform::Fonts::registerTypefaces();
        look::applyApplicationLook();
    }

    // The first viewer window showing Pat's 1280x720 picture, with its refresh timer stopped.
    ViewPresentationWindow* openWithPicture()
    {
        ViewPresentationWindow* w = open(0);
        if (!w) {
            return nullptr;
        }
        settle();
        w->streamNewImageEvent(wholePicture(kP, testsupport::blockPicture(1280, 720)));
        settle();
        w->imageRefreshTimer.stop();
        return w;
    }
};

using gallery::expectLegible;

TEST_F(ViewerGallery, PictureZoomAndAvatars)
{
    setUsers({{kP, "Pat", 0b1, true}, {kQ, "Quinn", 0b1, true}, {kR, "Rae", 0b1, true}});
    ViewPresentationWindow* w = openWithPicture();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w->isVisible(); }));
    expectLegible(QStringLiteral("viewer"), w);

    w->screenshotFullSizeScrollView->setMagnification(2.0, QPointF(0, 0));
    w->zoomLevel = 2.0;
    settle();
    expectLegible(QStringLiteral("viewer-zoomed"), w);
}

TEST_F(ViewerGallery, AnnotationControls)
{
    // The presenter allows annotation and the client's role grants it: the pen and its colour box.
    setUsers({{kP, "Pat", 0b1, true}, {kOwn, "Me", 0, false, true}});
    ViewPresentationWindow* w = openWithPicture();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w->isVisible() && !w->AnnotationONOFFButton->isHidden(); }));
    expectLegible(QStringLiteral("viewer-annotation-controls"), w);

    w->AnnotationONOFFButton->click();
    w->AnnotationSettingsButton->click();
    settle();
    ASSERT_TRUE(w->AnnotationONOFFButton->isChecked());
    ASSERT_TRUE(w->annotationSettings->isVisible());
    expectLegible(QStringLiteral("viewer-annotation-colours"), w);
}

}  // namespace
}  // namespace viewertest
