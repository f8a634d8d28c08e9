#pragma once

#include "annotation/model/MarkerColor.h"
#include "annotation/ui/FloatingAnnotationWindow.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <array>

class AnnotationColorButton;
class AnnotationMenuButton;
class ButtonCell;
class CellButton;
class ColorButton;
class QAbstractButton;
class QLabel;
class QPropertyAnimation;

// The presenter's annotation settings: the stroke colour from 21 swatches, fading or persistent
// marking, and whether viewers may annotate. It floats beside the tool window at the top right of
// the presented display, opened and closed by the tool window's settings toggle. Each choice takes
// effect at once on the presenter's canvas (the presenter overlay's), on the hub (allow or forbid),
// on the menu's ticks, and is remembered (AnnotationChoices) to be replayed when presenting starts.
//
// The shared tool-window controller makes it; its controls are named as the outlets below (the
// swatches by their PaletteSwatch::swatchOutlet). Main thread only.
class AnnotationSettingsWindow : public FloatingAnnotationWindow {
    Q_OBJECT
public:
    explicit AnnotationSettingsWindow(QWidget* parent = nullptr);
    ~AnnotationSettingsWindow() override;

    static constexpr int kWidth = 280;
    static constexpr int kHeight = 326;

    // The pen toggle of the tool window and its cell (set by the controller).
    QPointer<AnnotationMenuButton> AnnotationButton;
    QPointer<ButtonCell> AnnotationButtonCell;
    // The current colour, shown in a cell.
    QPointer<CellButton> AnnotationCurrentColor;
    QPointer<ButtonCell> AnnotationCurrentColorCell;
    QPointer<CellButton> AnnotationFadingButton;
    QPointer<ButtonCell> AnnotationFadingButtonCell;
    QPointer<CellButton> AnnotationPersistentButton;
    QPointer<ButtonCell> AnnotationPersistentButtonCell;
    QPointer<CellButton> AnnotationAllowON;
    QPointer<ButtonCell> AnnotationAllowONCell;
    QPointer<CellButton> AnnotationAllowOFF;
    QPointer<ButtonCell> AnnotationAllowOFFCell;
    // The frame drawn around the chosen swatch.
    QPointer<QWidget> AnnotationColorFrame;
    // Captions.
    QPointer<QLabel> CurrentColorLabel;
    QPointer<QLabel> markerTypeLabel;
    QPointer<QLabel> markerColorLabel;
    QPointer<QLabel> allowRemoteLabel;
    // A record of the current colour; nothing here reads it.
    ColorButton* currentColor = nullptr;
    // The swatches in field order (swatchFieldOrder); empty until the first colour choice.
    QList<QPointer<AnnotationColorButton>> colorButtons;

    AnnotationColorButton* swatch(MarkerColor marker) const;
    // By outlet name ("yellow1Button" ... "gray2button"); null for another name.
    AnnotationColorButton* swatch(const QString& outletName) const;

    // Places the window by the presented display: to the left of the tool window, at the top.
    // Only the rectangle's size is used.
    void moveWindow(const QRect& frame);
    // Fills colorButtons with the swatches in field order, each once.
    void AnnotationSaveButtons();

    // The actions of the controls; each takes the sending control and does nothing without one.
    void AnnotationSelectColor(AnnotationColorButton* sender);
    void AnnotationFadingAction(QAbstractButton* sender);
    void AnnotationPersistentAction(QAbstractButton* sender);
    void AnnotationAllowONAction(QAbstractButton* sender);
    void AnnotationAllowOFFAction(QAbstractButton* sender);

    // When presenting starts: the remembered colour, marking and allow choices, in that order.
    void replayRememberedChoices();

    // The running (or last) move of the colour frame.
    QPropertyAnimation* colorFrameAnimation() const { return m_frameAnimation; }

private:
    void build();

    std::array<AnnotationColorButton*, kMarkerColorCount> m_swatches{};  // MarkerColor order
    QPropertyAnimation* m_frameAnimation = nullptr;

protected:
    QString windowsMenuTitle() const override { return tr("Annotation Settings", "Annotation Settings Window Title Text"); }
};
