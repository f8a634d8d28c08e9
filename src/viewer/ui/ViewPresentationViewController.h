#pragma once

#include "annotation/model/MarkerColor.h"

#include <QMetaObject>
#include <QWidget>

#include <array>

class AnnotationColorButton;
class AnnotationMenuButton;
class AnnotationView;
class AvatarButton;
class ButtonCell;
class CellButton;
class QFrame;
class QLabel;
class ViewerImageView;
class ViewPresentationScrollView;
class ZoomButton;

// The content of a viewer window. It builds the window's controls (the picture's scroll view, the
// notices, the toolbar with avatars, zoom and annotation buttons, the annotation settings box with
// its 21 swatches) and hands them to the window as its outlets. Each time it is shown it puts the
// palette colours on the swatches and their cells; the first time it also styles its texts and
// starts listening for user-list changes, on which its window brings its annotation controls up
// to date. The window stops that listening when it closes. Main thread only.
class ViewPresentationViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewPresentationViewController(QWidget* parent = nullptr);

    bool viewAlreadyLoadedOnce = false;

    // Outlets (objectName is the outlet's name).
    QLabel* noOneSharingText = nullptr;
    QLabel* yourePresentingText = nullptr;
    AnnotationMenuButton* annotationMoreButton = nullptr;  // the settings button
    AnnotationMenuButton* annotationButton = nullptr;      // the pen toggle
    ButtonCell* annotationSelectedColorButtonCell = nullptr;
    QLabel* annotationCurrentColorLabel = nullptr;
    QLabel* annotationMarkerColorLabel = nullptr;
    // The swatch of a colour (outlet "Yellow1Button" ... "Gray2Button") and its cell.
    AnnotationColorButton* swatchButton(MarkerColor color) const;
    ButtonCell* swatchCell(MarkerColor color) const;

    // The rest of the window's controls, built here.
    QWidget* rootView = nullptr;
    QWidget* toolbarView = nullptr;
    ViewPresentationScrollView* scrollView = nullptr;
    ViewerImageView* imageView = nullptr;
    AnnotationView* canvas = nullptr;
    std::array<AvatarButton*, 4> avatarButtons{};
    ZoomButton* zoomIn = nullptr;
    ZoomButton* zoomFit = nullptr;
    ZoomButton* zoomOut = nullptr;
    ZoomButton* zoomButton = nullptr;
    QFrame* annotationSettings = nullptr;
    QFrame* colorFrame = nullptr;
    CellButton* currentColorSwatch = nullptr;

    // Colours the swatches; styles the texts and starts listening on the first call.
    void viewWillAppear();
    // Stops listening for user-list changes.
    void stopListening();
    bool isListening() const { return bool(m_usersConnection); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbar();
    void buildSettingsBox();
    void usersUpdated();

    std::array<AnnotationColorButton*, kMarkerColorCount> m_swatches{};
    QMetaObject::Connection m_usersConnection;
};
