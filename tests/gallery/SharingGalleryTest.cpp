// The gallery's application chooser over a scripted window list.
#include "gallery/Legibility.h"
#include "sharing/apps/ScriptedWindows.h"

#include "platform/Fonts.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "support/TestEnvironment.h"
#include "ui/Look.h"

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace sharingtest;

TEST(SharingGallery, ApplicationChooser)
{
    testsupport::resetLoggerAndDefaults();
    platform::Fonts::registerTypefaces();
    look::applyApplicationPalette();
    auto source = std::make_shared<ScriptedWindows>();
    source->setWindows({windowInfo(11, "Firefox", "Quarterly report - Mozilla Firefox", QRect(0, 0, 100, 100), 101),
                        windowInfo(12, "Terminal", "build: ~/project", QRect(0, 0, 100, 100), 102),
                        windowInfo(13, "Slides", "Roadmap 2027.odp", QRect(0, 0, 100, 100), 103)});
    ScreenSharingService::setApplicationCaptureFactory([source] { return std::make_shared<CaptureApplication>(source); });
    ScreenSharingService::destroy();
    auto service = ScreenSharingService::getInstance();
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    QWidget window;
    window.resize(800, 600);
    window.show();
    QPushButton present;
    present.setProperty("tag", 0);
    auto* chooser = new SelectApplicationsViewController(&window);
    chooser->windowController = &window;
    chooser->updateAndShowSheet(&present);
    ASSERT_TRUE(chooser->selectApplicationSheet->isVisible());
    for (const gallery::Problem& problem : gallery::shoot(QStringLiteral("application-chooser"), chooser->selectApplicationSheet)) {
        ADD_FAILURE() << problem.describe().toStdString();
    }
    QTableView* table = chooser->selectApplicationsSheetTableView;
    const QModelIndex first = chooser->tableModel()->index(0, 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
    for (const gallery::Problem& problem :
         gallery::shoot(QStringLiteral("application-chooser-marked"), chooser->selectApplicationSheet)) {
        ADD_FAILURE() << problem.describe().toStdString();
    }
    chooser->selectApplicationSheet->hide();
    delete chooser;
    ScreenSharingService::destroy();
    ScreenSharingService::setApplicationCaptureFactory({});
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
}

}  // namespace
