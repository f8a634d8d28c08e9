/*
 * Styles the annotation panel's controls and enforces the own user's right to annotate.
 * connectOutlets copies the settings window's buttons, cells, labels and palette swatches into
 * guarded pointers, so it must run before the first showing for viewWillAppear to find anything.
 * Each showing then repaints the swatches and cells, restyles the text, sends the allow choice to
 * the hub and raises the tool window. The first showing also subscribes to user-list updates, and
 * an update that denies the right closes both windows.
 */
#include "annotation/ui/AnnotationToolsViewController.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "logging/Message.h"
#include "ui/Stylizer.h"

#include <QLabel>

namespace {

const QString kClass = QStringLiteral("AnnotationToolsViewController");
// Font name passed to every stylize call below, at size 14 for the clear button and 12 for the
// rest.
const QString kRegular = QStringLiteral("ZorvoClear-Regular");

}  // namespace

AnnotationToolsViewController::AnnotationToolsViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AnnotationToolsViewController"));
}

AnnotationToolsViewController::~AnnotationToolsViewController() = default;

void AnnotationToolsViewController::connectOutlets(AnnotationToolsWindow* toolsWindow, AnnotationSettingsWindow* settingsWindow)
{
    annotationToolsWindow = toolsWindow;
    annotationSettingsWindow = settingsWindow;
    annotationFadingButton = settingsWindow->AnnotationFadingButton;
    annotationFadingButtonCell = settingsWindow->AnnotationFadingButtonCell;
    annotationPersistentButton = settingsWindow->AnnotationPersistentButton;
    annotationPersistentButtonCell = settingsWindow->AnnotationPersistentButtonCell;
    annotationRemoteONButton = settingsWindow->AnnotationAllowON;
    annotationRemoteONButtonCell = settingsWindow->AnnotationAllowONCell;
    annotationRemoteOFFButton = settingsWindow->AnnotationAllowOFF;
    annotationRemoteOFFButtonCell = settingsWindow->AnnotationAllowOFFCell;
    annotationSelectedColorButtonCell = settingsWindow->AnnotationCurrentColorCell;
    CurrentColorLabel = settingsWindow->CurrentColorLabel;
    markerTypeLabel = settingsWindow->markerTypeLabel;
    markerColorLabel = settingsWindow->markerColorLabel;
    allowRemoteLabel = settingsWindow->allowRemoteLabel;
    // Only markers listed in the palette get a swatch; any other slot of m_swatches stays null,
    // and swatch() then returns null.
    for (const PaletteSwatch& entry : annotationPalette()) {
        m_swatches[static_cast<std::size_t>(entry.marker)] = settingsWindow->swatch(entry.marker);
    }
}

AnnotationColorButton* AnnotationToolsViewController::swatch(MarkerColor marker) const
{
    // The marker's value indexes the array without a check, so it must be below kMarkerColorCount.
    return m_swatches[static_cast<std::size_t>(marker)];
}

ButtonCell* AnnotationToolsViewController::swatchCell(MarkerColor marker) const
{
    const AnnotationColorButton* button = swatch(marker);
    // A missing or already destroyed swatch gives nullptr rather than a cell.
    return button ? button->cell() : nullptr;
}

void AnnotationToolsViewController::showEvent(QShowEvent* event)
{
    // Runs before the base handler, so the controls are styled by the time this widget is shown,
    // and again on every later showing.
    viewWillAppear();
    QWidget::showEvent(event);
}

void AnnotationToolsViewController::viewWillAppear()
{
    if (annotationSelectedColorButtonCell) {
        annotationSelectedColorButtonCell->setBackgroundColor(defaultAnnotationColor());
    }
    // Table order: each hue light to dark, then white and the greys.
    for (const PaletteSwatch& entry : annotationPalette()) {
        if (AnnotationColorButton* button = swatch(entry.marker)) {
            button->setColor(entry.color);
            button->cell()->setBackgroundColor(entry.color);
        }
    }
    // Each showing marks fading selected and persistent unselected; both cells must exist for
    // either to change.
    if (annotationFadingButtonCell && annotationPersistentButtonCell) {
        annotationFadingButtonCell->setBackgroundColor(selectedCellColor());
        annotationPersistentButtonCell->setBackgroundColor(unselectedCellColor());
    }
    // The allow or forbid choice in force, allow when none was made.
    const bool allowed = AnnotationChoices::shared().viewersAllowed;
    // Exactly one of the two allow cells shows selected: with allowed true, ON gets the selected
    // colour and OFF the unselected one.
    if (annotationRemoteONButtonCell && annotationRemoteOFFButtonCell) {
        annotationRemoteONButtonCell->setBackgroundColor(allowed ? selectedCellColor() : unselectedCellColor());
        annotationRemoteOFFButtonCell->setBackgroundColor(allowed ? unselectedCellColor() : selectedCellColor());
    }

    Stylizer& stylizer = Stylizer::sharedStylizer();
    if (annotationClearButton) {
        stylizer.stylizeButton(annotationClearButton, kRegular, 14, sharedWhiteColor());
    }
    for (CellButton* button : {annotationFadingButton.data(), annotationPersistentButton.data(),
                               annotationRemoteONButton.data(), annotationRemoteOFFButton.data()}) {
        if (button) {
            stylizer.stylizeAnnotationButton(button, kRegular, 12, sharedWhiteColor());
        }
    }
    for (QLabel* label : {CurrentColorLabel.data(), markerTypeLabel.data(), markerColorLabel.data(), allowRemoteLabel.data()}) {
        if (label) {
            stylizer.stylizeTextField(label, kRegular, 12, sharedWhiteColor());
        }
    }

    // The hub hears the choice on every showing, not only when it changes.
    AnnotationHub::sendAllowAnnotation(allowed);
    if (annotationToolsWindow) {
        annotationToolsWindow->raise();
        annotationToolsWindow->activateWindow();
    }

    // The flag keeps later showings from connecting the signal again, which would run
    // streamUsersUpdatedEvent once per connection; the second signal argument is ignored.
    if (!m_listening) {
        m_listening = true;
        connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamUsersUpdatedEvent, this,
                [this](const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>&) {
                    streamUsersUpdatedEvent(users);
                });
    }
}

void AnnotationToolsViewController::streamUsersUpdatedEvent(const ConnectedUserList& users)
{
    // Permission depends on the hub's major version, the updated list and the own user ID; when it
    // is granted nothing changes.
    if (AnnotationRules::mayAnnotateLocally(AnnotationHub::hubVersionMajor(), users, AnnotationHub::ownUserID())) {
        return;
    }
    ZP_LOG(1, kClass, QStringLiteral("Annotating is not permitted for this user: the annotation tools close"));
    if (annotationToolsWindow) {
        // The pen goes off before the window closes, so the overlay lets the mouse through and the
        // annotate menu item clears.
        annotationToolsWindow->switchPenOff();
        annotationToolsWindow->close();
    }
    if (annotationSettingsWindow) {
        annotationSettingsWindow->close();
    }
}
