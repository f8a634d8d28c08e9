#include "ui/Sheets.h"

namespace Sheets {

QDialog* makeSheet(QWidget* window, const QString& objectName)
{
    auto* sheet = new QDialog(window, Qt::Sheet);
    sheet->setObjectName(objectName);
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

void beginSheet(QDialog* sheet)
{
    if (sheet && !sheet->isVisible()) {
        sheet->open();
    }
}

void endSheet(QDialog* sheet)
{
    if (sheet && sheet->isVisible()) {
        sheet->done(QDialog::Rejected);
    }
}

}  // namespace Sheets
