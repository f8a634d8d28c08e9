/*
 * Builds the viewer window's content in code. In the picture area the scroll view, the two notices
 * and the annotation colour box stack in one grid cell, beside a fixed-width toolbar of avatar,
 * zoom and annotation buttons. Widgets carry object names so they can be found by name. Each show
 * repaints the swatch colours; only the first show also styles the text and subscribes to
 * user-list updates, and stopListening ends that subscription.
 */
#include "viewer/ui/ViewPresentationViewController.h"

#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/CellButton.h"
#include "annotation/ui/ColorButtons.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "platform/NamedImages.h"
#include "ui/Colors.h"
#include "ui/Stylizer.h"
#include "viewer/ui/AvatarButton.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ZoomButton.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// These sizes are in logical pixels; the frame margin is the gap between the chosen swatch and its
// outline.
constexpr int kToolbarWidth = 80;
constexpr int kSwatchSide = 24;
constexpr int kColorFrameMargin = 4;

// Returns its argument, so a widget can be created and named in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

ZoomButton* toolButton(const char* name, const QString& accessibleName, const QString& image, QWidget* parent)
{
    auto* button = named(new ZoomButton(parent), name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFixedSize(34, 34);
    // Only a normal image is set; the buttons that need a pressed look set both names afterwards.
    button->setImageNames(image, QString());
    return button;
}

AnnotationMenuButton* annotationToolButton(const char* name, const QString& accessibleName, const QString& image,
                                           QWidget* parent)
{
    auto* button = named(new AnnotationMenuButton(parent), name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFixedSize(34, 34);
    button->setIcon(platform::NamedImages::icon(image));
    // A 24-point icon inside the 34-point button.
    button->setIconSize(QSize(24, 24));
    return button;
}

QLabel* notice(const char* name, const QString& text, QWidget* parent)
{
    auto* label = named(new QLabel(text, parent), name);
    // Plain text, so the notice text is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Clicks pass through to the scroll view beneath in the same grid cell; the notice starts
    // hidden.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

}  // namespace

ViewPresentationViewController::ViewPresentationViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewPresentationViewController"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    rootView = named(new QWidget(this), "rootView");
    auto* rootLayout = new QGridLayout(rootView);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // The scroll view starts hidden.
    scrollView = named(new ViewPresentationScrollView(rootView), "screenshotFullSizeScrollView");
    scrollView->hide();
    // Created without a parent; setDocumentView makes it a child of the clip view.
    imageView = named(new ViewerImageView, "screenshotFullSizeImageView");
    scrollView->setDocumentView(imageView);
    // The canvas is a child of the viewport (the clip view), so it lies over the picture, which
    // was lowered beneath it.
    canvas = named(new AnnotationView(scrollView->viewport()), "annotationView");
    canvas->setAccessibleName(tr("Annotation canvas"));
    canvas->hide();
    rootLayout->addWidget(scrollView, 0, 0);
    noOneSharingText = notice("noOneSharingText", tr("No one is presenting to this display"), rootView);
    yourePresentingText = notice("yourePresentingText", QString(), rootView);
    // Both notices share cell (0, 0), centred over the scroll view.
    rootLayout->addWidget(noOneSharingText, 0, 0, Qt::AlignCenter);
    rootLayout->addWidget(yourePresentingText, 0, 0, Qt::AlignCenter);
    layout->addWidget(rootView, 1);

    toolbarView = named(new QWidget(this), "toolbarView");
    toolbarView->setFixedWidth(kToolbarWidth);
    layout->addWidget(toolbarView);
    // The settings box is built after the toolbar, and it must exist before the next line places
    // it top-right over the picture.
    buildToolbar();
    buildSettingsBox();
    rootLayout->addWidget(annotationSettings, 0, 0, Qt::AlignTop | Qt::AlignRight);
}

void ViewPresentationViewController::buildToolbar()
{
    auto* column = new QVBoxLayout(toolbarView);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    const char* avatarNames[] = {"user1Button", "user2Button", "user3Button", "user4Button"};
    for (std::size_t i = 0; i < avatarButtons.size(); ++i) {
        avatarButtons[i] = named(new AvatarButton(toolbarView), avatarNames[i]);
        // Each avatar button starts free and hidden.
        avatarButtons[i]->hide();
        column->addWidget(avatarButtons[i], 0, Qt::AlignHCenter);
    }
    // The stretch pushes the zoom and annotation grid to the bottom of the toolbar.
    column->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    zoomIn = toolButton("zoomIn", tr("Zoom In"), QStringLiteral("ZoomIn"), toolbarView);
    zoomOut = toolButton("zoomOut", tr("Zoom Out"), QStringLiteral("ZoomOut"), toolbarView);
    zoomFit = toolButton("zoomFit", tr("Fit to Window"), QStringLiteral("ZoomScale"), toolbarView);
    // The fit button gets a pressed image over the one that toolButton set.
    zoomFit->setImageNames(QStringLiteral("ZoomScale"), QStringLiteral("ZoomScaleDepressed"));
    zoomButton = toolButton("zoomButton", tr("Reload Picture"), QStringLiteral("ZoomScale"), toolbarView);
    zoomButton->setImageNames(QStringLiteral("ZoomScale"), QStringLiteral("ZoomScaleDepressed"));
    annotationButton = annotationToolButton("AnnotationONOFFButton", tr("Annotate"), QStringLiteral("AnnotationPen"),
                                            toolbarView);
    annotationButton->setCheckable(true);
    annotationButton->cell()->setObjectName(QStringLiteral("AnnotationButtonCell"));
    annotationMoreButton = annotationToolButton("AnnotationSettingsButton", tr("Annotation Colors"),
                                                QStringLiteral("AnnotationSettings"), toolbarView);
    annotationMoreButton->cell()->setObjectName(QStringLiteral("AnnotationMenuButtonCell"));
    annotationMoreButton->cell()->setBackgroundColor(uiLightGray());
    annotationButton->cell()->setBackgroundColor(uiLightGray());
    // Both annotation buttons start hidden.
    annotationButton->hide();
    annotationMoreButton->hide();
    // Three rows of two: zoom in and out, fit and reload, annotate and colours.
    grid->addWidget(zoomIn, 0, 0);
    grid->addWidget(zoomOut, 0, 1);
    grid->addWidget(zoomFit, 1, 0);
    grid->addWidget(zoomButton, 1, 1);
    grid->addWidget(annotationButton, 2, 0);
    grid->addWidget(annotationMoreButton, 2, 1);
    column->addLayout(grid);
}

void ViewPresentationViewController::buildSettingsBox()
{
    annotationSettings = named(new QFrame(rootView), "annotationSettings");
    annotationSettings->setFrameShape(QFrame::StyledPanel);
    annotationSettings->setAutoFillBackground(true);
    // The blue Window colour paints the box only because auto-fill is on.
    QPalette ground = annotationSettings->palette();
    ground.setColor(QPalette::Window, uiBlue());
    annotationSettings->setPalette(ground);
    auto* box = new QVBoxLayout(annotationSettings);
    box->setContentsMargins(10, 10, 10, 10);
    annotationMarkerColorLabel = named(new QLabel(tr("Marker Color"), annotationSettings), "annotationMarkerColorLabel");
    annotationMarkerColorLabel->setTextFormat(Qt::PlainText);
    box->addWidget(annotationMarkerColorLabel);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const auto& order = swatchFieldOrder();
    // Seven swatches per row: index 9 goes to row 1, column 2.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const PaletteSwatch& swatch = paletteSwatch(order[i]);
        auto* button = new AnnotationColorButton(annotationSettings);
        // The window's outlet name: the menu's colour items find the swatches by it.
        button->setObjectName(swatch.swatchOutlet);
        button->setAccessibleName(swatch.name);
        button->setToolTip(swatch.name);
        button->setCheckable(true);
        button->setFixedSize(kSwatchSide, kSwatchSide);
        button->cell()->setObjectName(swatch.toolsCell);
        // Stored by marker value, not by grid position, so a colour finds its button whatever the
        // order.
        m_swatches[static_cast<std::size_t>(swatch.marker)] = button;
        grid->addWidget(button, int(i) / 7, int(i) % 7);
    }
    box->addLayout(grid);

    auto* current = new QHBoxLayout;
    annotationCurrentColorLabel =
        named(new QLabel(tr("Current Color"), annotationSettings), "annotationCurrentColorLabel");
    annotationCurrentColorLabel->setTextFormat(Qt::PlainText);
    currentColorSwatch = named(new CellButton(annotationSettings), "AnnotationCurrentColorSwatch");
    currentColorSwatch->setFixedSize(kSwatchSide, kSwatchSide);
    currentColorSwatch->setFocusPolicy(Qt::NoFocus);
    currentColorSwatch->setAccessibleName(tr("Current Color"));
    // The cell of the current-colour swatch is kept so its colour can be set on each show.
    annotationSelectedColorButtonCell = currentColorSwatch->cell();
    annotationSelectedColorButtonCell->setObjectName(QStringLiteral("AnnotationCurrentColorCell"));
    current->addWidget(annotationCurrentColorLabel);
    current->addStretch(1);
    current->addWidget(currentColorSwatch);
    box->addLayout(current);

    // The outline around the chosen swatch; placed by hand, over the grid.
    colorFrame = named(new QFrame(annotationSettings), "AnnotationColorFrame");
    colorFrame->setFrameShape(QFrame::Box);
    colorFrame->setLineWidth(2);
    colorFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 24 + 2 x 4 = 32 points square, leaving a 4-point gap around the swatch.
    colorFrame->resize(kSwatchSide + 2 * kColorFrameMargin, kSwatchSide + 2 * kColorFrameMargin);
    // The whole settings box starts hidden.
    annotationSettings->hide();
}

AnnotationColorButton* ViewPresentationViewController::swatchButton(MarkerColor color) const
{
    return m_swatches[static_cast<std::size_t>(color)];
}

ButtonCell* ViewPresentationViewController::swatchCell(MarkerColor color) const
{
    const AnnotationColorButton* button = swatchButton(color);
    // Null when no button is stored for that colour.
    return button ? button->cell() : nullptr;
}

void ViewPresentationViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the base handler has shown the widget.
    viewWillAppear();
}

void ViewPresentationViewController::viewWillAppear()
{
    // The colours are set again on every show, so palette changes appear after the next show.
    annotationSelectedColorButtonCell->setBackgroundColor(defaultAnnotationColor());
    for (const PaletteSwatch& swatch : annotationPalette()) {
        AnnotationColorButton* button = swatchButton(swatch.marker);
        // Both the button's colour and its cell's background are set.
        button->setColor(swatch.color);
        button->cell()->setBackgroundColor(swatch.color);
    }
    // Runs once, so repeated shows never connect a second time and usersUpdated runs once for each
    // event.
    if (!viewAlreadyLoadedOnce) {
        Stylizer& stylizer = Stylizer::sharedStylizer();
        const QString face = QStringLiteral("ZorvoClear-Regular");
        stylizer.stylizeTextField(noOneSharingText, face, 28, uiBlue());
        stylizer.stylizeTextField(yourePresentingText, face, 28, uiBlue());
        stylizer.stylizeTextField(annotationMarkerColorLabel, face, 12, uiWhite());
        stylizer.stylizeTextField(annotationCurrentColorLabel, face, 12, uiWhite());
        viewAlreadyLoadedOnce = true;
        m_usersConnection = connect(ConnectionEventBridge::getInstance().get(),
                                    &ConnectionEventBridge::streamUsersUpdatedEvent, this, [this] { usersUpdated(); });
    }
}

void ViewPresentationViewController::stopListening()
{
    disconnect(m_usersConnection);
    // Resetting the handle leaves an empty connection behind.
    m_usersConnection = {};
}

void ViewPresentationViewController::usersUpdated()
{
    // The top-level window may be of another type, and qobject_cast then gives null; a closed
    // viewer ignores user updates.
    if (auto* viewer = qobject_cast<ViewPresentationWindow*>(window())) {
        if (!viewer->isClosed()) {
            viewer->updateAnnotationConfiguration();
        }
    }
}
