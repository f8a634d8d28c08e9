#include "participants/ui/PanelViews.h"

#include <QTextBoundaryFinder>

EmailTextField::EmailTextField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { textDidChange(); });
}

void EmailTextField::textDidChange()
{
    if (!requestButton) {
        return;
    }
    // Any character counts; no e-mail syntax is checked here.
    requestButton->setEnabled(!text().isEmpty());
}
