/*
 * Builds the annotation tool window, the settings window and the canvas's clean-up as the menu and
 * teardown use them. Each window creates its buttons with an object name equal to their label, so
 * they can later be found by that string. Closing either window makes it ignore the mouse before
 * it closes. The controller is one instance, made on first use, that holds guarded pointers to
 * both windows.
 */
#include "annotation/ui/AnnotationWindows.h"

#include "annotation/model/Swatches.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// The parent owns the button, and its object name equals its label, so findChild() can look it up
// by that text.
QPushButton* makeButton(QWidget* parent, const QString& name, bool checkable = false)
{
    auto* b = new QPushButton(name, parent);
    b->setObjectName(name);
    b->setCheckable(checkable);
    return b;
}

void ignoreMouseAndClose(QWidget* window)
{
    // Mouse transparency is set before the close, so the window already lets clicks through while
    // it closes.
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->close();
}

}  // namespace

void AnnotationView::cleanUp()
{
    // The count only grows here; update() schedules one repaint rather than painting now.
    ++cleanUpCount;
    update();
}

AnnotationToolsWindow::AnnotationToolsWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    auto* layout = new QVBoxLayout(this);
    AnnotationButton = makeButton(this, QStringLiteral("AnnotationButton"), true);
    layout->addWidget(AnnotationButton);
}

void AnnotationToolsWindow::closeWindow()
{
    ignoreMouseAndClose(this);
}

AnnotationSettingsWindow::AnnotationSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    auto* layout = new QGridLayout(this);
    AnnotationFadingButton = makeButton(this, QStringLiteral("AnnotationFadingButton"));
    AnnotationPersistentButton = makeButton(this, QStringLiteral("AnnotationPersistentButton"));
    AnnotationAllowON = makeButton(this, QStringLiteral("AnnotationAllowON"));
    AnnotationAllowOFF = makeButton(this, QStringLiteral("AnnotationAllowOFF"));
    layout->addWidget(AnnotationFadingButton, 0, 0);
    layout->addWidget(AnnotationPersistentButton, 0, 1);
    layout->addWidget(AnnotationAllowON, 0, 2);
    layout->addWidget(AnnotationAllowOFF, 0, 3);
    int i = 0;
    for (const char* name : kSwatchNames) {
        // Swatches fill rows from row 1, seven per row, under the four mode buttons: i = 9 lands
        // in row 2, column 2.
        layout->addWidget(makeButton(this, QLatin1String(name)), 1 + i / 7, i % 7);
        ++i;
    }
}

void AnnotationSettingsWindow::closeWindow()
{
    ignoreMouseAndClose(this);
}

QPushButton* AnnotationSettingsWindow::swatch(const QString& name) const
{
    // Searches all descendants and returns null when none has that name; the mode buttons are
    // named the same way, so they match too.
    return findChild<QPushButton*>(name);
}

AnnotationToolsWindowController& AnnotationToolsWindowController::sharedAnnotationToolsWindowController()
{
    // A function-local static: built on the first call, shared by every caller after that; its
    // QPointers turn null once the windows are deleted.
    static AnnotationToolsWindowController instance;
    return instance;
}
