// The application chooser offscreen over a scripted window list: marking with the mouse and the
// keyboard, the OK button's styles, Continue and Cancel with their selections, reopening, the row
// texts and styles, and bringing the chosen window forward.
#include "sharing/apps/ScriptedWindows.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "support/TestEnvironment.h"
#include "ui/Colors.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace sharingtest;

namespace {

// Each test starts from four titled 100x100 windows, numbers 11 to 14, owned by PIDs 101 to 104.
// Because rows are sorted by owner name (Alpha, Beta, Delta, Gamma), the table order is 11, 12,
// 14, 13, and the tests rely on that order.
class ApplicationChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        source->setWindows({windowInfo(11, "Alpha", "a", QRect(0, 0, 100, 100), 101),
                            windowInfo(12, "Beta", "b", QRect(0, 0, 100, 100), 102),
                            windowInfo(13, "Gamma", "c", QRect(0, 0, 100, 100), 103),
                            windowInfo(14, "Delta", "d", QRect(0, 0, 100, 100), 104)});
        // These hooks are installed before the service is rebuilt. The new instance then captures
        // from this fixture's scripted source and records each window number it is asked to bring
        // forward into activated.
        ScreenSharingService::setApplicationCaptureFactory([this] { return std::make_shared<CaptureApplication>(source); });
        ScreenSharingService::setWindowActivator([this](qint64 window) { activated.append(window); });
        // Destroying and re-getting the singleton gives every test a fresh service, so flags such
        // as isAppSharing set by an earlier test do not carry over.
        ScreenSharingService::destroy();
        service = ScreenSharingService::getInstance();
        // The selection singleton is separate from the service and survives destroy(). It is
        // cleared here so the chooser does not open with another test's confirmed windows.
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
        ApplicationSelection::getInstance()->setFirstAppSelected({});
        window.resize(800, 600);
        window.show();
        chooser = new SelectApplicationsViewController(&window);
        chooser->windowController = &window;
        // The chooser copies this tag onto its OK button, which MarkingAndContinue checks as 3.
        present.setProperty("tag", 3);
    }
    void TearDown() override
    {
        delete chooser;
        // The flags are reset and both hooks set to empty functions before the fixture dies. The
        // lambdas capture this, so a later test must not reach them.
        service->isAppSharing = false;
        service->isActivelySharing = false;
        ScreenSharingService::destroy();
        ScreenSharingService::setApplicationCaptureFactory({});
        ScreenSharingService::setWindowActivator({});
        ApplicationSelection::getInstance()->setMyWindowIDsSelected({});
    }

    // Opens the sheet as the present button would, and stops the test at once if the sheet did not
    // appear.
    void open()
    {
        chooser->updateAndShowSheet(&present);
        ASSERT_TRUE(chooser->selectApplicationSheet->isVisible());
    }
    // The row of a window number in the table (rows are sorted by owner).
    int rowOf(qint64 number) const
    {
        const auto& windows = chooser->tableModel()->windows();
        for (int row = 0; row < windows.size(); ++row) {
            if (windows.at(row)->number == number) {
                return row;
            }
        }
        return -1;
    }
    QTableView* table() const { return chooser->selectApplicationsSheetTableView; }
    QPushButton* ok() const { return chooser->selectApplicationsSheetOKButton; }
    void click(qint64 number)
    {
        // Column 1 is clicked because it carries the check state and the name colour that the
        // tests read back.
        const QModelIndex index = chooser->tableModel()->index(rowOf(number), 1);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(index).center());
    }
    void current(qint64 number) { table()->setCurrentIndex(chooser->tableModel()->index(rowOf(number), 1)); }
    QVariant cell(qint64 number, int column, int role) const
    {
        return chooser->tableModel()->index(rowOf(number), column).data(role);
    }
    bool okActive() const
    {
        // Both the enabled state and the image name must match, so a button that is enabled but
        // styled as gray counts as neither active nor inactive.
        return ok()->isEnabled() && ok()->property("imageName").toString() == QLatin1String("CloseButton");
    }
    bool okInactive() const
    {
        return !ok()->isEnabled() && ok()->property("imageName").toString() == QLatin1String("ModalGrayButton");
    }

    std::shared_ptr<ScriptedWindows> source = std::make_shared<ScriptedWindows>();
    std::shared_ptr<ScreenSharingService> service;
    QList<qint64> activated;
    QWidget window;
    QPushButton present;
    SelectApplicationsViewController* chooser = nullptr;
};

TEST_F(ApplicationChooserTest, MarkingAndContinue)
{
    open();
    EXPECT_EQ(chooser->tableModel()->rowCount(), 4);
    EXPECT_EQ(ok()->property("tag").toInt(), 3);
    EXPECT_EQ(ok()->text(), "OK");
    EXPECT_TRUE(okInactive());

    // Marking 11 activates OK. Marking 12 and then unmarking 11 leaves only [12] pending, and OK
    // stays active while anything is marked.
    click(11);
    EXPECT_TRUE(okActive());
    click(12);
    click(11);
    EXPECT_EQ(chooser->myWindowIDsSelectedTemp, QList<qint64>{12});
    EXPECT_TRUE(okActive());

    // Styles follow the marks; only the current row's name is blue.
    EXPECT_EQ(cell(12, 0, Qt::BackgroundRole).value<QColor>(), uiLightBlue());
    // 11 is unmarked but, as the last clicked row, it is current. So its name is blue while its
    // background is gray; 12 is marked but not current, so its name is black.
    EXPECT_EQ(cell(11, 0, Qt::BackgroundRole).value<QColor>(), uiLightGray());
    EXPECT_EQ(cell(12, 2, ApplicationWindowTableModel::CheckImageNameRole).toString(), "AppSelected");
    EXPECT_TRUE(cell(11, 2, ApplicationWindowTableModel::CheckImageNameRole).toString().isEmpty());
    EXPECT_EQ(cell(12, 1, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(cell(11, 1, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(cell(11, 1, Qt::ForegroundRole).value<QColor>(), uiBlue());
    EXPECT_EQ(cell(12, 1, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));

    // Continue moves the pending list into the confirmed one and empties the pending list. It
    // names the first window's program path (PID 102 gives program102) and starts app sharing.
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(chooser->myWindowIDsSelected(), QList<qint64>{12});
    EXPECT_TRUE(chooser->myWindowIDsSelectedTemp.isEmpty());
    EXPECT_EQ(chooser->firstAppSelected(), "/usr/bin/program102");
    EXPECT_TRUE(service->isAppSharing);
    EXPECT_FALSE(chooser->selectApplicationSheet->isVisible());

    // Reopening: the confirmed windows come back marked and OK is active.
    open();
    // Reopening copies the confirmed windows back into the pending list.
    EXPECT_EQ(chooser->myWindowIDsSelectedTemp, QList<qint64>{12});
    EXPECT_EQ(cell(12, 1, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(okActive());
    EXPECT_EQ(ok()->text(), "OK");

    // Another first window on the next Continue names the program to bring forward.
    click(12);
    // After unmarking 12 and marking 14 the pending list is [14], so its PID 104 gives program104.
    click(14);
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(chooser->firstAppSelected(), "/usr/bin/program104");
}

TEST_F(ApplicationChooserTest, Keyboard)
{
    open();
    // Space marks the current row; on the last marked row it also makes OK inactive.
    current(13);
    // 13 starts unmarked, so the first Space gives [13] and the second empties the list again.
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(chooser->myWindowIDsSelectedTemp, QList<qint64>{13});
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(chooser->myWindowIDsSelectedTemp.isEmpty());
    EXPECT_TRUE(okInactive());

    // Down onto a marked row C with [C, D]: C stays marked and moves to the end.
    const qint64 above = chooser->tableModel()->windows().at(rowOf(13) - 1)->number;
    // With rows 11, 12, 14, 13, the row above 13 holds 14. Moving down from 14 lands on 13, which
    // was already marked, so it is moved to the end: [13, 14] becomes [14, 13] rather than being
    // unmarked.
    chooser->myWindowIDsSelectedTemp = {13, 14};
    current(above);
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(table()->currentIndex().row(), rowOf(13));
    EXPECT_EQ(chooser->myWindowIDsSelectedTemp, (QList<qint64>{14, 13}));
    EXPECT_EQ(cell(13, 1, Qt::ForegroundRole).value<QColor>(), uiBlue());
}

TEST_F(ApplicationChooserTest, Cancel)
{
    // Idle: both selections empty and OK inactive next time.
    chooser->setMyWindowIDsSelected({12});
    open();
    click(11);
    // While nothing is being shared, Cancel drops both the pending mark on 11 and the earlier
    // confirmed [12], so the next open starts with OK inactive.
    QTest::mouseClick(chooser->selectApplicationsSheetSheetCancelButton, Qt::LeftButton);
    EXPECT_FALSE(chooser->selectApplicationSheet->isVisible());
    EXPECT_TRUE(chooser->myWindowIDsSelected().isEmpty());
    EXPECT_TRUE(chooser->myWindowIDsSelectedTemp.isEmpty());
    open();
    EXPECT_TRUE(okInactive());
    // Closes the sheet left open by the idle case before the presenting case opens it again.
    chooser->selectApplicationsCancelButtonAction();

    // Presenting: both are kept.
    chooser->setMyWindowIDsSelected({11, 12});
    // While app sharing is active, Cancel keeps confirmed [11, 12]. It also leaves the pending
    // list as it stands, [11, 12, 13], with the click on 13 appended.
    service->isActivelySharing = true;
    service->isAppSharing = true;
    open();
    EXPECT_TRUE(okActive());
    click(13);
    chooser->selectApplicationsCancelButtonAction();
    EXPECT_EQ(chooser->myWindowIDsSelected(), (QList<qint64>{11, 12}));
    EXPECT_EQ(chooser->myWindowIDsSelectedTemp, (QList<qint64>{11, 12, 13}));
}

TEST_F(ApplicationChooserTest, RowTextsAndBringToFront)
{
    const struct {
        const char* owner;
        const char* title;
        const char* text;
    } cases[] = {
        {"Editor", "", "Editor"},
        {"Editor", "Editor", "Editor"},
        {"Editor", "notes.txt", "Editor - notes.txt"},
        {"Editor", "<b>bold</b>", "Editor - <b>bold</b>"},
    };
    // The row text is the owner alone when the title is empty or equal to the owner, and "owner -
    // title" otherwise. Markup in a title is kept as literal text.
    for (const auto& c : cases) {
        auto window = ApplicationWindow::blank();
        window->ownerName = c.owner;
        window->name = c.title;
        EXPECT_EQ(ApplicationWindowTableModel::rowText(*window), c.text) << c.title;
    }

    // The first confirmed window that is still listed comes forward.
    open();
    // 99 is not listed, so 13 is activated. It is first in confirmed order even though 12 comes
    // earlier in the table rows.
    chooser->setMyWindowIDsSelected({99, 13, 12});
    chooser->bringAppToFront();
    EXPECT_EQ(activated, QList<qint64>{13});
}

}  // namespace
