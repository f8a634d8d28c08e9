#include "viewer/ui/ViewPresentationWindowController.h"

#include "annotation/model/MarkerColor.h"

#include <QGridLayout>

ViewPresentationWindow::ViewPresentationWindow(ViewPresentationWindowController* controller)
    : QWidget(nullptr), m_controller(controller)
{
    setObjectName(QStringLiteral("ViewPresentationWindow"));
    auto* layout = new QGridLayout(this);
    AnnotationONOFFButton = new QPushButton(QStringLiteral("Annotate"), this);
    AnnotationONOFFButton->setObjectName(QStringLiteral("AnnotationONOFFButton"));
    AnnotationONOFFButton->setCheckable(true);
    layout->addWidget(AnnotationONOFFButton, 0, 0);
    int i = 0;
    for (MarkerColor marker : swatchFieldOrder()) {
        const PaletteSwatch& swatch = paletteSwatch(marker);
        auto* b = new QPushButton(swatch.name, this);
        b->setObjectName(swatch.swatchOutlet);
        layout->addWidget(b, 1 + i / 7, i % 7);
        ++i;
    }
}

QPushButton* ViewPresentationWindow::swatch(const QString& name) const
{
    return findChild<QPushButton*>(name);
}

void ViewPresentationWindow::closeWindow()
{
    auto& open = ViewPresentationWindowController::openViewerWindowControllers();
    for (qsizetype i = 0; i < open.size(); ++i) {
        if (open[i].get() == m_controller) {
            open.removeAt(i);  // may destroy the controller, and with it this window (later)
            break;
        }
    }
    close();
}

ViewPresentationWindowController::ViewPresentationWindowController() : m_window(new ViewPresentationWindow(this)) {}

ViewPresentationWindowController::~ViewPresentationWindowController()
{
    if (m_window) {
        m_window->deleteLater();
    }
}

QList<std::shared_ptr<ViewPresentationWindowController>>& ViewPresentationWindowController::openViewerWindowControllers()
{
    static QList<std::shared_ptr<ViewPresentationWindowController>> list;
    return list;
}
