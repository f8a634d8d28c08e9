/*
 * Lays out one sheet: the title above a word-wrapped description that takes the spare height, then
 * a right-aligned row holding Cancel and Reset. It returns the widgets for the caller to style and
 * wire. It is called once per sheet, because it installs a new layout on the dialog.
 */
#include "join/ui/SheetContent.h"

#include "ui/Look.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

SheetContent makeSheetContent(QDialog* sheet, const QString& prefix, const QString& title, const QString& description)
{
    SheetContent c;
    // Every sheet starts at 400 x 180, and the layout places the widgets within that size.
    sheet->resize(400, 180);
    auto* layout = new QVBoxLayout(sheet);
    c.title = new QLabel(title, sheet);
    c.title->setObjectName(prefix + QStringLiteral("Title"));
    // Plain text, so the translated strings are never read as rich-text markup.
    c.title->setTextFormat(Qt::PlainText);
    c.description = new QLabel(description, sheet);
    c.description->setObjectName(prefix + QStringLiteral("Description"));
    c.description->setTextFormat(Qt::PlainText);
    c.description->setWordWrap(true);
    layout->addWidget(c.title);
    layout->addWidget(c.description, 1);
    auto* buttons = new QHBoxLayout;
    // Both titles are translated in the reset controller's context, so both sheets share one
    // Cancel and one Reset translation.
    c.cancel = new QPushButton(QCoreApplication::translate("ResetHubViewController", "Cancel", "Cancel Button"), sheet);
    c.cancel->setObjectName(prefix + QStringLiteral("CancelButton"));
    c.reset = new QPushButton(QCoreApplication::translate("ResetHubViewController", "Reset", "Reset Button"), sheet);
    c.reset->setObjectName(prefix + QStringLiteral("ResetButton"));
    // The buttons' white titles sit on the filled ground of the sheet buttons.
    for (QPushButton* b : {c.cancel, c.reset}) {
        look::applyButtonKind(b, look::ButtonKind::Sheet);
        // Not auto-default, so a focused button does not become the default that Return would
        // press.
        b->setAutoDefault(false);
    }
    // The stretch pushes both buttons to the right, with Cancel to the left of Reset.
    buttons->addStretch();
    buttons->addWidget(c.cancel);
    buttons->addWidget(c.reset);
    layout->addLayout(buttons);
    return c;
}
