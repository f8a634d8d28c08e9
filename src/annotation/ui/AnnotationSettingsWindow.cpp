/*
 * Builds the settings window's controls at fixed positions, wires each toggle to its action, and
 * carries out those actions. A choice flows from the control's toggled signal to its action, which
 * updates the partner control without signals, the presenter overlay's canvas, the hub, the menu
 * ticks and the remembered AnnotationChoices. States the window sets itself go through
 * setStateQuietly so no action reruns. replayRememberedChoices later feeds the remembered controls
 * back through the same actions: colour first, then marking, then viewer permission.
 */
#include "annotation/ui/AnnotationSettingsWindow.h"

#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationMenuItems.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/ColorButtons.h"
#include "platform/NamedImages.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalBlocker>

namespace {

// The swatch grid: 28-pixel swatches every 36 pixels, seven to a row, from (18, 140); the frame
// reaches 4 pixels past a swatch on each side.
constexpr int kSwatchSize = 28;
constexpr int kSwatchStep = 36;
constexpr QPoint kGridOrigin(18, 140);
constexpr int kFrameInset = 4;

// Null without a presenter overlay, and every canvas update below is then skipped.
AnnotationView* presenterCanvas()
{
    AnnotationWindow* overlay = AnnotationWindow::presenterOverlay();
    return overlay ? overlay->annotationView() : nullptr;
}

// A null button counts as off, as the pen toggle does before the controller sets it.
bool isOn(const QAbstractButton* button)
{
    return button && button->isChecked();
}

// The controls act on every change of state (a click, the keyboard or a screen reader's Toggle);
// a state the window sets itself must not run an action again.
void setStateQuietly(QAbstractButton* button, bool on)
{
    // The blocker lifts itself when it goes out of scope, after the state is set.
    const QSignalBlocker quiet(button);
    button->setChecked(on);
}

QLabel* caption(const QString& text, const QString& name, const QRect& geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, sharedWhiteColor());
    label->setPalette(palette);
    return label;
}

// A checkable cell button with white text; its cell is named after it with "Cell" appended, as in
// AnnotationFadingButtonCell.
CellButton* toggle(const QString& text, const QString& name, const QString& accessibleName, const QRect& geometry,
                   QWidget* parent)
{
    auto* button = new CellButton(text, parent);
    button->setObjectName(name);
    button->cell()->setObjectName(name + QStringLiteral("Cell"));
    button->setCheckable(true);
    button->setAccessibleName(accessibleName);
    button->setGeometry(geometry);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, sharedWhiteColor());
    button->setPalette(palette);
    return button;
}

}  // namespace

AnnotationSettingsWindow::AnnotationSettingsWindow(QWidget* parent)
    : FloatingAnnotationWindow(AnnotationDesktop::hasCompositingManager(), parent)
{
    setWindowTitle(tr("Annotation Settings"));
    setAccessibleName(tr("Annotation Settings"));
    build();
    setIgnoresMouseEvents(true);  // hidden until the settings toggle opens it
    // Only the size of this rectangle counts: the position comes from the presented display's
    // screen.
    moveWindow(QRect(0, 0, kWidth, kHeight));
}

AnnotationSettingsWindow::~AnnotationSettingsWindow() = default;

void AnnotationSettingsWindow::build()
{
    resize(kWidth, kHeight);
    // Fixed, so the absolute geometry given to every control below stays valid.
    setFixedSize(kWidth, kHeight);

    CurrentColorLabel = caption(tr("Current Color"), QStringLiteral("CurrentColorLabel"), QRect(16, 14, 180, 24), this);
    AnnotationCurrentColor = new CellButton(this);
    AnnotationCurrentColor->setObjectName(QStringLiteral("AnnotationCurrentColor"));
    AnnotationCurrentColor->setAccessibleName(tr("Current Color"));
    AnnotationCurrentColor->setFocusPolicy(Qt::NoFocus);
    // A display only: it takes neither focus nor clicks.
    AnnotationCurrentColor->setAttribute(Qt::WA_TransparentForMouseEvents);
    AnnotationCurrentColor->setGeometry(216, 12, 48, 28);
    AnnotationCurrentColorCell = AnnotationCurrentColor->cell();
    AnnotationCurrentColorCell->setObjectName(QStringLiteral("AnnotationCurrentColorCell"));
    AnnotationCurrentColorCell->setBackgroundColor(defaultAnnotationColor());

    markerTypeLabel = caption(tr("Marker Type"), QStringLiteral("markerTypeLabel"), QRect(16, 50, 248, 20), this);
    AnnotationFadingButton = toggle(tr("Fading"), QStringLiteral("AnnotationFadingButton"), tr("Fading"),
                                    QRect(16, 74, 120, 28), this);
    AnnotationPersistentButton = toggle(tr("Persistent"), QStringLiteral("AnnotationPersistentButton"), tr("Persistent"),
                                        QRect(144, 74, 120, 28), this);
    AnnotationFadingButtonCell = AnnotationFadingButton->cell();
    AnnotationPersistentButtonCell = AnnotationPersistentButton->cell();
    // Initial states are set before the toggled signals are connected at the end of build, so they
    // run no action, send nothing to the hub and remember nothing.
    AnnotationFadingButton->setChecked(true);
    AnnotationFadingButtonCell->setBackgroundColor(selectedCellColor());
    AnnotationPersistentButtonCell->setBackgroundColor(unselectedCellColor());

    markerColorLabel = caption(tr("Marker Color"), QStringLiteral("markerColorLabel"), QRect(16, 114, 248, 20), this);
    const auto& order = swatchFieldOrder();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const PaletteSwatch& entry = paletteSwatch(order[i]);
        auto* button = new AnnotationColorButton(this);
        button->setObjectName(entry.swatchOutlet);
        button->cell()->setObjectName(entry.swatchOutlet + QStringLiteral("Cell"));
        button->setAccessibleName(entry.name);
        button->setToolTip(entry.name);
        // Seven columns: the tenth swatch (i = 9) lands in column 2, row 1, at (90, 176); the 21
        // swatches fill three rows.
        const int column = static_cast<int>(i % 7);
        const int row = static_cast<int>(i / 7);
        button->setGeometry(kGridOrigin.x() + column * kSwatchStep, kGridOrigin.y() + row * kSwatchStep, kSwatchSize,
                            kSwatchSize);
        // Connected at once, so the first swatch's initial check below has to be quiet.
        connect(button, &QAbstractButton::toggled, this, [this, button] { AnnotationSelectColor(button); });
        // Indexed by marker, so swatch(MarkerColor) finds a button whatever its place in field
        // order.
        m_swatches[static_cast<std::size_t>(entry.marker)] = button;
    }
    auto* frame = new QLabel(this);
    frame->setObjectName(QStringLiteral("AnnotationColorFrame"));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setPixmap(platform::NamedImages::pixmap(QStringLiteral("AnnotationColorFrame"),
                                                   QSizeF(kSwatchSize + 2 * kFrameInset, kSwatchSize + 2 * kFrameInset),
                                                   devicePixelRatioF()));
    // Starts around the light yellow swatch, 4 pixels up and left of it, 36 by 36 pixels.
    frame->setGeometry(QRect(swatch(MarkerColor::LightYellow)->pos() - QPoint(kFrameInset, kFrameInset),
                             QSize(kSwatchSize + 2 * kFrameInset, kSwatchSize + 2 * kFrameInset)));
    // Raised above the swatches made before it, so the frame is drawn on top.
    frame->raise();
    AnnotationColorFrame = frame;
    // Quietly, so this default is neither remembered in AnnotationChoices nor applied to a canvas.
    setStateQuietly(swatch(MarkerColor::LightYellow), true);
    m_frameAnimation = new QPropertyAnimation(frame, "pos", this);
    m_frameAnimation->setDuration(250);
    m_frameAnimation->setEasingCurve(QEasingCurve::OutCubic);

    allowRemoteLabel = caption(tr("Allow Participants to Annotate"), QStringLiteral("allowRemoteLabel"),
                               QRect(16, 252, 248, 20), this);
    AnnotationAllowON = toggle(tr("On"), QStringLiteral("AnnotationAllowON"), tr("Participant annotation on"),
                               QRect(16, 276, 120, 28), this);
    AnnotationAllowOFF = toggle(tr("Off"), QStringLiteral("AnnotationAllowOFF"), tr("Participant annotation off"),
                                QRect(144, 276, 120, 28), this);
    AnnotationAllowONCell = AnnotationAllowON->cell();
    AnnotationAllowOFFCell = AnnotationAllowOFF->cell();
    AnnotationAllowON->setChecked(true);
    AnnotationAllowONCell->setBackgroundColor(selectedCellColor());
    AnnotationAllowOFFCell->setBackgroundColor(unselectedCellColor());

    currentColor = new ColorButton(this);
    currentColor->hide();

    // Each toggle passes itself as the sender; the actions run on every change, a check or an
    // uncheck.
    connect(AnnotationFadingButton, &QAbstractButton::toggled, this, [this] { AnnotationFadingAction(AnnotationFadingButton); });
    connect(AnnotationPersistentButton, &QAbstractButton::toggled, this,
            [this] { AnnotationPersistentAction(AnnotationPersistentButton); });
    connect(AnnotationAllowON, &QAbstractButton::toggled, this, [this] { AnnotationAllowONAction(AnnotationAllowON); });
    connect(AnnotationAllowOFF, &QAbstractButton::toggled, this, [this] { AnnotationAllowOFFAction(AnnotationAllowOFF); });
}

AnnotationColorButton* AnnotationSettingsWindow::swatch(MarkerColor marker) const
{
    return m_swatches[static_cast<std::size_t>(marker)];
}

AnnotationColorButton* AnnotationSettingsWindow::swatch(const QString& outletName) const
{
    // A linear search of the palette by outlet name; the first match wins.
    for (const PaletteSwatch& entry : annotationPalette()) {
        if (entry.swatchOutlet == outletName) {
            return swatch(entry.marker);
        }
    }
    return nullptr;
}

void AnnotationSettingsWindow::moveWindow(const QRect& frame)
{
    const QRect placed = AnnotationPlacement::settingsWindowFrame(AnnotationDesktop::targetScreen(), frame.size());
    // An invalid placement leaves the geometry as it was; the window is repainted either way.
    if (placed.isValid()) {
        setGeometry(placed);
    }
    update();
}

void AnnotationSettingsWindow::AnnotationSaveButtons()
{
    // Each swatch is checked against the list first, so a second call adds nothing.
    for (const MarkerColor marker : swatchFieldOrder()) {
        AnnotationColorButton* button = swatch(marker);
        const bool listed = std::any_of(colorButtons.begin(), colorButtons.end(),
                                        [button](const QPointer<AnnotationColorButton>& b) { return b == button; });
        if (!listed) {
            colorButtons.append(button);
        }
    }
}

void AnnotationSettingsWindow::AnnotationSelectColor(AnnotationColorButton* sender)
{
    if (!sender) {
        return;
    }
    // Filled lazily on the first colour choice.
    if (colorButtons.isEmpty()) {
        AnnotationSaveButtons();
    }
    setStateQuietly(sender, true);  // unchecking the chosen swatch keeps it chosen
    for (const QPointer<AnnotationColorButton>& button : colorButtons) {
        // Swatches of the sender's colour keep their state and all others are cleared, so only
        // those can stay checked.
        if (button && button->Color() != sender->Color()) {
            setStateQuietly(button, false);
        }
    }
    if (AnnotationColorFrame) {
        const QPoint from = AnnotationColorFrame->pos();
        // The end point is the sender's position less the inset: moving from the swatch at (18,
        // 140), frame at (14, 136), to the one at (54, 140) ends at (50, 136).
        const QPoint offset = sender->pos() - from - QPoint(kFrameInset, kFrameInset);
        // Stopping first lets a choice made mid-move start from where the frame is now.
        m_frameAnimation->stop();
        m_frameAnimation->setStartValue(from);
        m_frameAnimation->setEndValue(from + offset);
        m_frameAnimation->start();
    }
    // Remembered even without a canvas, so replay can apply it later.
    AnnotationChoices::shared().annotationSelectedColor = sender;
    AnnotationCurrentColorCell->setBackgroundColor(sender->Color());
    AnnotationView* canvas = presenterCanvas();
    if (canvas) {
        canvas->setColor(sender->Color());
    }
    // The pen toggle shows the colour only while it is on.
    if (!isOn(AnnotationButton)) {
        return;
    }
    // With a canvas, its colour is read back rather than the swatch's.
    const QColor color = canvas ? canvas->Color() : sender->Color();
    if (AnnotationButtonCell) {
        AnnotationButtonCell->setBackgroundColor(color);
    }
    AnnotationButton->setCurrentColor(color);
}

void AnnotationSettingsWindow::AnnotationFadingAction(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    // Only a check applies fading; an uncheck changes nothing but the menu tick below.
    if (sender->isChecked()) {
        AnnotationChoices& choices = AnnotationChoices::shared();
        choices.annotationSelectedFading = sender;
        // Both controls are remembered, so replay reads which of the pair was checked last.
        choices.annotationSelectedPersistent = AnnotationPersistentButton.data();
        setStateQuietly(AnnotationPersistentButton, false);
        if (AnnotationView* canvas = presenterCanvas()) {
            canvas->setIsPersistent(false);
            // Runs only on the switch to fading, not on the switch to persistent.
            canvas->cleanUp();
        }
        AnnotationFadingButtonCell->setBackgroundColor(selectedCellColor());
        AnnotationPersistentButtonCell->setBackgroundColor(unselectedCellColor());
    }
    // The menu's persistent tick is cleared on every change of this toggle, checked or not.
    AnnotationMenuItems::setMarkerPersistantMenuItem(false);
}

void AnnotationSettingsWindow::AnnotationPersistentAction(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    if (sender->isChecked()) {
        AnnotationChoices& choices = AnnotationChoices::shared();
        choices.annotationSelectedPersistent = sender;
        choices.annotationSelectedFading = AnnotationFadingButton.data();
        setStateQuietly(AnnotationFadingButton, false);
        if (AnnotationView* canvas = presenterCanvas()) {
            canvas->setIsPersistent(true);
        }
        AnnotationFadingButtonCell->setBackgroundColor(unselectedCellColor());
        AnnotationPersistentButtonCell->setBackgroundColor(selectedCellColor());
    }
    // The menu's persistent tick is set on every change of this toggle, checked or not.
    AnnotationMenuItems::setMarkerPersistantMenuItem(true);
}

void AnnotationSettingsWindow::AnnotationAllowONAction(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    AnnotationChoices& choices = AnnotationChoices::shared();
    // Recorded on every change, before the state is looked at.
    choices.annotationSelectedRemoteOn = sender;
    AnnotationWindow* overlay = AnnotationWindow::presenterOverlay();
    AnnotationView* canvas = presenterCanvas();
    if (canvas) {
        // On any change the canvas's persistence follows the persistent toggle's current state.
        canvas->setIsPersistent(isOn(AnnotationPersistentButton));
    }
    if (sender->isChecked()) {
        setStateQuietly(AnnotationAllowOFF, false);
        choices.annotationSelectedRemoteOff = AnnotationAllowOFF.data();
        choices.viewersAllowed = true;
        choices.remoteChoiceMade = true;
        // Queued for the hub; without a connection it goes nowhere, while the local state above
        // still changes.
        AnnotationHub::sendAllowAnnotation(true);
        AnnotationAllowONCell->setBackgroundColor(selectedCellColor());
        AnnotationAllowOFFCell->setBackgroundColor(unselectedCellColor());
        if (overlay) {
            overlay->makeKeyAndOrderFront();
        }
        if (canvas) {
            canvas->setAllowAnnotation(true);
            // Empty while there is no authentication reply.
            canvas->setUUID(AnnotationHub::ownUserID());
            canvas->setIsFullScreen(true);
        }
        if (overlay) {
            // The overlay passes clicks through unless the presenter's pen toggle is on; a pen
            // toggle not yet set counts as off.
            overlay->setIgnoresMouseEvents(!isOn(AnnotationButton));
        }
    }
    // The forbid-viewers tick is cleared on every change of this toggle.
    AnnotationMenuItems::setDisableAnnotationMenuItem(false);
}

void AnnotationSettingsWindow::AnnotationAllowOFFAction(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    AnnotationChoices& choices = AnnotationChoices::shared();
    choices.annotationSelectedRemoteOff = sender;
    if (AnnotationView* canvas = presenterCanvas()) {
        canvas->setIsPersistent(isOn(AnnotationPersistentButton));
    }
    // Unlike allowing, forbidding leaves the overlay and the canvas's allow flag as they are.
    if (sender->isChecked()) {
        setStateQuietly(AnnotationAllowON, false);
        choices.annotationSelectedRemoteOn = AnnotationAllowON.data();
        choices.viewersAllowed = false;
        choices.remoteChoiceMade = true;
        AnnotationHub::sendAllowAnnotation(false);
        AnnotationAllowONCell->setBackgroundColor(unselectedCellColor());
        AnnotationAllowOFFCell->setBackgroundColor(selectedCellColor());
    }
    // The forbid-viewers tick is set on every change of this toggle.
    AnnotationMenuItems::setDisableAnnotationMenuItem(true);
}

void AnnotationSettingsWindow::replayRememberedChoices()
{
    // Each remembered control is read as its turn comes: an earlier action may have replaced it.
    const AnnotationChoices& remembered = AnnotationChoices::shared();
    // Before anything is remembered every entry is null and each action returns at once, so replay
    // changes nothing; a remembered control that is unchecked runs only its action's unconditional
    // steps, such as the menu tick.
    AnnotationSelectColor(remembered.annotationSelectedColor);
    AnnotationFadingAction(remembered.annotationSelectedFading);
    AnnotationPersistentAction(remembered.annotationSelectedPersistent);
    AnnotationAllowONAction(remembered.annotationSelectedRemoteOn);
    AnnotationAllowOFFAction(remembered.annotationSelectedRemoteOff);
}
