#pragma once

#include "annotation/model/MarkerColor.h"
#include "hub/connection/ClientDataStreamDelegate.h"

#include <QPointer>
#include <QWidget>

#include <array>

class AnnotationColorButton;
class AnnotationSettingsWindow;
class AnnotationToolsWindow;
class ButtonCell;
class CellButton;
class QLabel;

// The annotation panel's styling and rights: the content of the tool window, whose outlets also
// reach the controls of the settings window. Each time it is about to be shown it gives every
// swatch its colour, colours the mode and allow cells, sets fonts and text colours, tells the hub
// the allow or forbid choice in force (allow when none was made), brings the tool window forward
// and listens once for user-list updates. When an update takes the own user's right to annotate
// (hub 3 and later), it switches the pen off and closes the tool and settings windows.
// Main thread only.
class AnnotationToolsViewController : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationToolsViewController(QWidget* parent = nullptr);
    ~AnnotationToolsViewController() override;

    // Connects the outlets to the two windows' controls (the controller does this once).
    void connectOutlets(AnnotationToolsWindow* toolsWindow, AnnotationSettingsWindow* settingsWindow);

    QPointer<AnnotationToolsWindow> annotationToolsWindow;
    QPointer<AnnotationSettingsWindow> annotationSettingsWindow;
    QPointer<CellButton> annotationClearButton;
    QPointer<CellButton> annotationFadingButton;
    QPointer<ButtonCell> annotationFadingButtonCell;
    QPointer<CellButton> annotationPersistentButton;
    QPointer<ButtonCell> annotationPersistentButtonCell;
    QPointer<CellButton> annotationRemoteONButton;
    QPointer<ButtonCell> annotationRemoteONButtonCell;
    QPointer<CellButton> annotationRemoteOFFButton;
    QPointer<ButtonCell> annotationRemoteOFFButtonCell;
    QPointer<ButtonCell> annotationSelectedColorButtonCell;
    QPointer<QLabel> CurrentColorLabel;
    QPointer<QLabel> markerTypeLabel;
    QPointer<QLabel> markerColorLabel;
    QPointer<QLabel> allowRemoteLabel;

    // The swatches ("Yellow1Button" ...) and their cells ("Yellow1ButtonCell" ...), by colour.
    AnnotationColorButton* swatch(MarkerColor marker) const;
    ButtonCell* swatchCell(MarkerColor marker) const;

    // The steps before the view is shown.
    void viewWillAppear();
    // A user-list update: the own user's right to annotate.
    void streamUsersUpdatedEvent(const ConnectedUserList& users);

    bool isListening() const { return m_listening; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QPointer<AnnotationColorButton>, kMarkerColorCount> m_swatches;
    bool m_listening = false;
};
