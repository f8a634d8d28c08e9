/*
 * Checks the install sheet's look and focus. Each of its four text widgets must carry the family
 * and weight that the font registry gives for its named face, a pixel size equal to that row's
 * number, and a fixed colour in the given palette role. Once the sheet is opened and activated, it
 * must be modal with the skip button focused.
 */
#include "audio/ui/InstallACESheet.h"
#include "platform/Fonts.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

TEST(InstallACESheet, FacesColoursAndSkipTakesFocus)
{
    // Typefaces are registered before the sheet is built, so its fonts and fontNamed's
    // expectations resolve against the same registered families.
    platform::Fonts::registerTypefaces();
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto* sheet = new InstallACESheet(&window);

    struct Row {
        QWidget* widget;
        QString face;
        int points;
        QColor colour;
        QPalette::ColorRole role;
    };
    const std::vector<Row> rows = {
        {sheet->installACETitle, "ZorvoClear-Light", 18, Qt::black, QPalette::WindowText},
        {sheet->installACEDescription, "ZorvoClear-Light", 14, Qt::black, QPalette::WindowText},
        {sheet->installACEButton, "ZorvoClear-Regular", 14, Qt::white, QPalette::ButtonText},
        {sheet->skipButton, "ZorvoClear-Regular", 14, Qt::white, QPalette::ButtonText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        const QFont expected = platform::Fonts::fontNamed(row.face, row.points);
        EXPECT_EQ(row.widget->font().family(), expected.family());
        EXPECT_EQ(row.widget->font().weight(), expected.weight());
        // The row's points value is compared with the pixel size, not the point size.
        EXPECT_EQ(row.widget->font().pixelSize(), row.points);
        EXPECT_EQ(row.widget->palette().color(row.role), row.colour);
    }
    EXPECT_EQ(sheet->installACEDescription->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(sheet->installACEDescription->textFormat(), Qt::PlainText);

    sheet->open();
    // Activation lets focus land in the sheet; waitUntil polls until the skip button holds it.
    QApplication::setActiveWindow(sheet);
    EXPECT_TRUE(testsupport::waitUntil([&] { return sheet->skipButton->hasFocus(); }));
    EXPECT_TRUE(sheet->isModal());
}

}  // namespace
