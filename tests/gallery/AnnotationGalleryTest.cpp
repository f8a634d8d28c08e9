// The gallery's annotation tool and settings windows while presenting.
#include "annotation/ui/AnnotationFixture.h"
#include "gallery/Legibility.h"

#include "annotation/ui/AnnotationMenuItems.h"
#include "annotation/ui/CellButton.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsViewController.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/AnnotationWindow.h"
#include "platform/Fonts.h"
#include "ui/Look.h"

#include <QAction>

namespace {

using namespace annotationtest;

using gallery::expectLegible;

// A fixture that adds the application's fonts and look to the annotation fixture, so gallery shots
// show the client's faces and palette.
class AnnotationGallery : public AnnotationFixture {
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        // The client's faces and palette, as the application sets them at launch.
        platform::Fonts::registerTypefaces();
        look::applyApplicationLook();
    }
    void TearDown() override
    {
        // The shared controller is destroyed so no tool or settings window carries over. The menu
        // items are then detached from the QAction members, which die with the fixture.
        AnnotationToolsWindowController::destroyShared();
        overlay.reset();
        AnnotationMenuItems::attach(nullptr, nullptr, nullptr);
        AnnotationFixture::TearDown();
    }
    // The three actions handed to AnnotationMenuItems::attach for this test.
    QAction annotateItem, persistantItem, disableItem;
    // The fixture owns the overlay. Only its raw pointer is given to setPresenterOverlay.
    std::unique_ptr<AnnotationWindow> overlay;
};

TEST_F(AnnotationGallery, ToolsAndSettings)
{
    AnnotationMenuItems::attach(&annotateItem, &persistantItem, &disableItem);
    overlay = std::make_unique<AnnotationWindow>();
    AnnotationWindow::setPresenterOverlay(overlay.get());
    AnnotationView* canvas = overlay->annotationView();
    auto& controller = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    // The canvas must allow annotation and carry the user's ID before presenting starts.
    canvas->setAllowAnnotation(true);
    canvas->setUUID(kMe);
    // Starting to present makes the controller show its tools window, which is awaited below.
    controller.presentingStarted();
    AnnotationToolsWindow* tools = controller.annotationToolsWindow;
    ASSERT_TRUE(testsupport::waitUntil([&] { return tools->isVisible(); }));
    expectLegible(QStringLiteral("annotation-tools"), tools);
    // The settings button opens the controller's settings window, which is then checked the same
    // way.
    tools->AnnotationSettingsButton->click();
    AnnotationSettingsWindow* settings = controller.annotationSettingsWindow;
    ASSERT_TRUE(testsupport::waitUntil([&] { return settings->isVisible(); }));
    expectLegible(QStringLiteral("annotation-settings"), settings);
}

}  // namespace
