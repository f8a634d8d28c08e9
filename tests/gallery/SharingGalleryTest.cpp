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
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace sharingtest;

// Windows with the icons their programs would set: drawn pictures of a usual size, a dark one (the
// terminal's) and one program that sets none, which the chooser shows with its generic icon.
class IconedWindows : public ScriptedWindows {
public:
    // The base call is made first and its image discarded; windows 11 to 13 get a drawn 48×48
    // picture on a transparent ground.
    QImage icon(qint64 window) override
    {
        ScriptedWindows::icon(window);
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        switch (window) {
        case 11: {  // a browser: an orange globe with a blue sea
            painter.setBrush(QColor(0xff, 0x95, 0x00));
            painter.drawEllipse(3, 3, 42, 42);
            painter.setBrush(QColor(0x29, 0x62, 0xd9));
            painter.drawEllipse(12, 12, 24, 24);
            break;
        }
        case 12: {  // a terminal: a dark screen with a green prompt
            painter.setBrush(QColor(0x20, 0x22, 0x26));
            painter.drawRoundedRect(QRectF(3, 6, 42, 36), 5, 5);
            painter.setPen(QPen(QColor(0x4c, 0xd9, 0x64), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(18, 23), QPointF(11, 30)}));
            painter.drawLine(QPointF(22, 32), QPointF(34, 32));
            break;
        }
        case 13: {  // slides: a white board with coloured bars on an orange frame
            painter.setBrush(QColor(0xe6, 0x5c, 0x00));
            painter.drawRoundedRect(QRectF(3, 5, 42, 38), 4, 4);
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(8, 10, 32, 28));
            painter.setBrush(QColor(0x0b, 0x5a, 0xb8));
            painter.drawRect(QRectF(13, 24, 6, 10));
            painter.setBrush(QColor(0x2e, 0x9d, 0x46));
            painter.drawRect(QRectF(21, 18, 6, 16));
            painter.setBrush(QColor(0xe6, 0x5c, 0x00));
            painter.drawRect(QRectF(29, 14, 6, 20));
            break;
        }
        default:
            // Any other window, here 14 ("Notes"), gets a null image, which is the case of a
            // program that sets no icon.
            return {};
        }
        return image;
    }
};

TEST(SharingGallery, ApplicationChooser)
{
    testsupport::resetLoggerAndDefaults();
    platform::Fonts::registerTypefaces();
    look::applyApplicationLook();
    // The source is shared and captured by the factory, so every CaptureApplication the service
    // makes reads the same scripted windows.
    auto source = std::make_shared<IconedWindows>();
    source->setWindows({windowInfo(11, "Firefox", "Quarterly report - Mozilla Firefox", QRect(0, 0, 100, 100), 101),
                        windowInfo(12, "Terminal", "build: ~/project", QRect(0, 0, 100, 100), 102),
                        windowInfo(13, "Slides", "Roadmap 2027.odp", QRect(0, 0, 100, 100), 103),
                        windowInfo(14, "Notes", "Meeting notes", QRect(0, 0, 100, 100), 104)});
    ScreenSharingService::setApplicationCaptureFactory([source] { return std::make_shared<CaptureApplication>(source); });
    // The factory is installed before the old service is destroyed, so the instance getInstance
    // builds next uses the scripted source.
    ScreenSharingService::destroy();
    auto service = ScreenSharingService::getInstance();
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    QWidget window;
    window.resize(800, 600);
    window.show();
    QPushButton present;
    present.setProperty("tag", 0);
    // The chooser is parented to the window but deleted explicitly below, after its sheet is
    // hidden and before the service is destroyed.
    auto* chooser = new SelectApplicationsViewController(&window);
    chooser->windowController = &window;
    chooser->updateAndShowSheet(&present);
    // The sheet must be visible before it is shot, otherwise the picture would not show what the
    // user sees.
    ASSERT_TRUE(chooser->selectApplicationSheet->isVisible());
    gallery::expectLegible(QStringLiteral("application-chooser"), chooser->selectApplicationSheet);
    QTableView* table = chooser->selectApplicationsSheetTableView;
    const QModelIndex first = chooser->tableModel()->index(0, 1);
    // The click goes to the centre of row 0, column 1, in viewport coordinates, and marks the
    // first application for the second shot.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
    gallery::expectLegible(QStringLiteral("application-chooser-marked"), chooser->selectApplicationSheet);
    chooser->selectApplicationSheet->hide();
    delete chooser;
    // Teardown destroys the service, clears the factory and empties the selection, so later tests
    // start without this test's scripted windows.
    ScreenSharingService::destroy();
    ScreenSharingService::setApplicationCaptureFactory({});
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
}

}  // namespace
