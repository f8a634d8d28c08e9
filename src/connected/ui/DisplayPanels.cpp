/*
 * Builds the display panels: image buttons whose titles wrap or elide, a row that lines buttons up
 * left to right, the single-display column of thumbnail, status, buttons and audio-mode controls,
 * a two-panel variant, and a timer-driven spinner. SingleDisplayView creates all its children in
 * its constructor and hands the present buttons to two ButtonRows. It then places everything with
 * fromBottom offsets measured up from its lower edge, and repeats that on every resize. ButtonRow
 * filters its buttons' events, so showing, hiding or resizing one reflows the row. DualDisplayView
 * pins two fixed-size SingleDisplayViews to its lower corners.
 */
#include "connected/ui/DisplayPanels.h"

#include "connected/ui/ConnectedServices.h"
#include "platform/Fonts.h"
#include "platform/NamedImages.h"
#include "ui/BackingScale.h"
#include "ui/Colors.h"
#include "ui/ImageTool.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "ui/Look.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QSlider>
#include <QTextLayout>
#include <QTimerEvent>

#include <cmath>

using platform::NamedImages;

namespace {

// Width of the centred column each panel lays its controls in; PanelButton's size hint and both
// button rows use it too.
constexpr qreal kColumnWidth = 160;

QColor darkBlue()
{
    return uiDarkBlueColor();
}

// Body texts of the panels.
QColor bodyGray()
{
    return QColor::fromRgbF(0.109f, 0.109f, 0.109f, 1.0f);
}

// A rectangle given from the parent's lower edge (y growing upward) in Qt's terms.
QRect fromBottom(qreal x, qreal bottom, qreal width, qreal height, qreal parentHeight)
{
    // Converts a bottom-up offset to Qt's top-down y. Example: parentHeight 273, bottom 26 and
    // height 40 give y = 273 - 26 - 40 = 207, so the rectangle ends 26 points above the lower
    // edge. toRect rounds fractional values such as 162.5.
    return QRectF(x, parentHeight - bottom - height, width, height).toRect();
}

// A named child label that shows its text literally, so text that looks like markup is never read
// as rich text.
QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PanelButton

PanelButton::PanelButton(QWidget* parent) : QAbstractButton(parent) {}

void PanelButton::setImageNames(const QString& image, const QString& alternate)
{
    // The same pair of names skips reloading the images and repainting.
    if (image == m_imageName && alternate == m_alternateName) {
        return;
    }
    m_imageName = image;
    m_alternateName = alternate;
    reloadImages();
}

void PanelButton::reloadImages()
{
    // Images are loaded at the highest backing scale among the screens, so they stay sharp on the
    // densest one. An empty name yields a null image, which paintEvent skips.
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    m_image = m_imageName.isEmpty() ? QImage() : NamedImages::image(m_imageName, QSizeF(), ratio);
    m_alternate = m_alternateName.isEmpty() ? QImage() : NamedImages::image(m_alternateName, QSizeF(), ratio);
    update();
}

void PanelButton::setWordWrap(bool on)
{
    if (m_wordWrap != on) {
        m_wordWrap = on;
        update();
    }
}

QRect PanelButton::titleBox() const
{
    return rect().adjusted(4, 0, -4, 0);
}

QStringList PanelButton::titleLines() const
{
    // The same layout that painting uses, without asking whether anything was elided.
    return layOutTitle(nullptr);
}

QStringList PanelButton::layOutTitle(bool* elided) const
{
    const QRect box = titleBox();
    const QFontMetrics metrics = fontMetrics();
    // Single-line mode elides the raw text at the right to the box width, measuring mnemonic
    // ampersands as they are painted, and reports whether anything was dropped.
    if (!m_wordWrap) {
        const QString line = metrics.elidedText(text(), Qt::ElideRight, box.width(), Qt::TextShowMnemonic);
        if (elided) {
            *elided = line != text();
        }
        return {line};
    }
    // The blank lines and blanks a title may carry around its words only place it in a taller
    // button: the words are laid out from the first to the last, breaking between words (inside
    // a word only when the word alone is wider than the button).
    const QString title = text().simplified();
    // How many lines fit in the box height, at least one. Example: a box 40 high with line spacing
    // 17 holds 2 lines; a box shorter than one line still gets 1.
    const int most = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(title, font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    bool cut = false;
    layout.beginLayout();
    // Each new line is given the box width and QTextLayout decides where it ends; lines before the
    // last one that fits are copied and trimmed of the blank left at their break.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        // With most equal to 1 this branch is taken on the very first line, so the whole title is
        // elided onto it.
        if (lines.size() == most - 1) {
            // The last line the button holds takes the rest of the title, elided.
            const QString rest = title.mid(line.textStart());
            lines.append(metrics.elidedText(rest, Qt::ElideRight, box.width(), Qt::TextShowMnemonic));
            cut = lines.last() != rest;
            break;
        }
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (elided) {
        *elided = cut;
    }
    return lines;
}

void PanelButton::setGroundImageName(const QString& name)
{
    // There is no empty-name or unchanged-name check here, so each call reloads the ground image.
    m_ground = NamedImages::image(name, QSizeF(), BackingScale::maxBackingScaleFactor());
    update();
}

void PanelButton::setTitleColors(const QColor& normal, const QColor& pressed)
{
    m_titleColor = normal;
    m_pressedColor = pressed;
    // The palette carries the title colours too, for whatever reads a control's colours.
    QPalette p = palette();
    // Disabled titles use the footer colour, the same colour paintEvent draws for a disabled
    // button.
    p.setColor(QPalette::Active, QPalette::ButtonText, normal);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, normal);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, look::footer());
    setPalette(p);
    update();
}

QSize PanelButton::sizeHint() const
{
    // One column wide and one row high, 160 by 40.
    return QSize(static_cast<int>(kColumnWidth), 40);
}

void PanelButton::changeEvent(QEvent* event)
{
    // A font change alters the title layout and an enable change alters the veil and title colour,
    // so both repaint.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A checked button draws as pressed too, so a checkable button shows its alternate image while
    // on.
    const bool pressed = isDown() || isChecked();
    // Falls back to the normal image when no alternate is loaded.
    const QImage& shown = (pressed && !m_alternate.isNull()) ? m_alternate : m_image;
    // Each layer paints over the last: ground, button image, the veil, title, then focus ring.
    if (!m_ground.isNull()) {
        painter.drawImage(rect(), m_ground);
    }
    if (!shown.isNull()) {
        painter.drawImage(rect(), shown);
    }
    // A disabled button is veiled in white; its title goes above the veil in the dark footer blue,
    // which reads on the veiled ground where white would not. The title keeps to one line and is
    // elided (the whole title in the tool tip) when the Part's width cannot hold it.
    if (!isEnabled()) {
        painter.fillRect(rect(), QColor(255, 255, 255, 110));
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(!isEnabled() ? look::footer() : pressed ? m_pressedColor : m_titleColor);
        bool elided = false;
        const QStringList lines = layOutTitle(&elided);
        painter.drawText(titleBox(), Qt::AlignCenter | Qt::TextShowMnemonic, lines.join(QLatin1Char('\n')));
        // The tool tip holds the full title only while it is elided and is cleared otherwise;
        // comparing first avoids setting it on every paint.
        const QString tip = elided ? text() : QString();
        if (toolTip() != tip) {
            setToolTip(tip);
        }
    }
    // The focus ring is 2 points wide and inset by one, so the pen stays inside the button.
    if (hasFocus()) {
        painter.setPen(QPen(uiLightBlue(), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------
// ButtonRow

ButtonRow::ButtonRow(QWidget* parent) : QWidget(parent) {}

void ButtonRow::addButton(QWidget* button)
{
    // The row adopts the button and watches its events, so later showing, hiding and resizing
    // reflow the row.
    button->setParent(this);
    button->installEventFilter(this);
    // Kept as a QPointer, so a button deleted elsewhere becomes null and relayout skips it.
    m_items.append(button);
    relayout();
}

void ButtonRow::relayout()
{
    int x = 0;
    for (const QPointer<QWidget>& item : std::as_const(m_items)) {
        if (!item || item->isHidden()) {
            continue;
        }
        // Vertical centring uses integer division; x then advances by the width plus a 2-point
        // gap. Example: widths 100 and 26 put the second button at x 102 and a third at 130.
        item->move(x, (height() - item->height()) / 2);
        x += item->width() + 2;
    }
}

bool ButtonRow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // These events come from the watched buttons: one shown, hidden or resized reflows the whole
    // row.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Resize:
        relayout();
        break;
    default:
        break;
    }
    // The event is never consumed and always continues to the button.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// SingleDisplayView

SingleDisplayView::SingleDisplayView(const QSize& size, bool advancedAudio, QWidget* parent)
    : QWidget(parent), shiftAmount(advancedAudio ? 40 : 0),
      mySingleDisplay(NamedImages::image(QStringLiteral("DisplayReady"), QSizeF(kColumnWidth, 107),
                                         BackingScale::maxBackingScaleFactor())),
      myDisplayImageView(plainLabel(this, QStringLiteral("myDisplayImageView"))),
      myStatusText(plainLabel(this, QStringLiteral("myStatusText"))),
      myViewPresentationProgressIndicator(new ProgressSpinner(this)),
      myViewPresentationButton(new QPushButton(this)),
      myShareButton(new PanelButton),
      myShareMoreButton(new PanelButton),
      myPresentAppButton(new PanelButton),
      myPresentAppMoreButton(new PanelButton),
      myTakeOverButton(new QPushButton(this)),
      myMuteButton(ImageTool::muteButton(QRect(320, 73, 30, 40))),
      myAdvancedAudioControls(generateAdvancedAudioView(this)),
      m_upperRow(new ButtonRow(this)),
      m_lowerRow(new ButtonRow(this))
{
    // Resizing first gives height() its final value before any fromBottom placement below.
    resize(size);
    const QColor blue = uiBlue();

    // Records the thumbnail's name and shows the ready image, refreshing mySingleDisplay with it.
    setDisplayImage(QStringLiteral("DisplayReady"));
    myDisplayImageView->setAlignment(Qt::AlignCenter);

    // Two leading newlines push the status words down within the 66-point-high label.
    myStatusText->setText(QStringLiteral("\n\n") + tr("Ready to Present", "Ready to Present display status"));
    Stylizer::sharedStylizer().stylizeTextField(myStatusText, QStringLiteral("ZorvoClear-Regular"), 12, bodyGray(),
                                                Qt::AlignCenter, 14, 16);
    // Clicks pass through the status text to the widgets beneath it.
    myStatusText->setAttribute(Qt::WA_TransparentForMouseEvents);

    myViewPresentationButton->setObjectName(QStringLiteral("myViewPresentationButton"));
    myViewPresentationButton->setText(tr("View", "View Button"));
    myViewPresentationButton->setFlat(true);
    myViewPresentationButton->hide();
    Stylizer::sharedStylizer().stylizeTextButton(myViewPresentationButton, QStringLiteral("ZorvoClear-Regular"), 14, blue,
                                                 uiWhite(), darkBlue());

    myViewPresentationProgressIndicator->setObjectName(QStringLiteral("myViewPresentationProgressIndicator"));
    // Placed again in layoutControls; this first placement uses the starting height.
    myViewPresentationProgressIndicator->setGeometry(fromBottom(138, 142, 16, 16, height()));

    myShareButton->setObjectName(QStringLiteral("myShareButton"));
    myShareButton->setText(tr("Present Display", "Present Display Button"));
    myShareButton->setImageNames(QStringLiteral("ShareButton"), QStringLiteral("ShareButtonDepressed"));
    myShareButton->setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14));
    // Its title wraps between words onto a second line where one line is too narrow for it.
    myShareButton->setWordWrap(true);
    // With the 26-point more button, the 30-point mute button and two 2-point gaps, the upper row
    // fills exactly the column: 100 + 2 + 26 + 2 + 30 = 160.
    myShareButton->resize(100, 40);

    myShareMoreButton->setObjectName(QStringLiteral("myShareMoreButton"));
    myShareMoreButton->setAccessibleName(tr("Present - More", "Present - More Button"));
    myShareMoreButton->setImageNames(QStringLiteral("ShareMoreButton"), QStringLiteral("ShareMoreButtonDepressed"));
    // The ground image paints the share button's face under the more button's own image.
    myShareMoreButton->setGroundImageName(QStringLiteral("ShareButton"));
    myShareMoreButton->resize(26, 40);

    myPresentAppButton->setObjectName(QStringLiteral("myPresentAppButton"));
    myPresentAppButton->setText(tr("Present Application", "Present Application Button"));
    myPresentAppButton->setImageNames(QStringLiteral("ShareExtraWidthButton"),
                                      QStringLiteral("ShareExtraWidthButtonDepressed"));
    myPresentAppButton->setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14));
    // On its own it fills the whole 160-point lower row, since the more button beside it starts
    // hidden and takes no room.
    myPresentAppButton->resize(160, 40);

    myPresentAppMoreButton->setObjectName(QStringLiteral("myPresentAppMoreButton"));
    myPresentAppMoreButton->setAccessibleName(tr("Present Application - More", "Present Application - More Button"));
    myPresentAppMoreButton->setImageNames(QStringLiteral("ShareMoreButtonOn"),
                                          QStringLiteral("ShareMoreButtonOnDepressed"));
    myPresentAppMoreButton->setGroundImageName(QStringLiteral("ShareButton"));
    myPresentAppMoreButton->resize(26, 40);
    myPresentAppMoreButton->hide();

    myTakeOverButton->setObjectName(QStringLiteral("myTakeOverButton"));
    myTakeOverButton->setText(tr("Take Over", "Take Over Button"));
    myTakeOverButton->setFlat(true);
    myTakeOverButton->hide();
    Stylizer::sharedStylizer().stylizeTextButton(myTakeOverButton, QStringLiteral("ZorvoClear-Regular"), 14, blue,
                                                 uiWhite(), darkBlue());

    myMuteButton->setObjectName(QStringLiteral("myMuteButton"));
    myMuteButton->setAccessibleName(tr("Present - Mute", "Present - Mute Button"));
    // Checkable, so it keeps its state between clicks.
    myMuteButton->setCheckable(true);
    myMuteButton->resize(30, 40);

    m_upperRow->setObjectName(QStringLiteral("upperRow"));
    m_lowerRow->setObjectName(QStringLiteral("lowerRow"));
    m_upperRow->resize(static_cast<int>(kColumnWidth), 40);
    m_lowerRow->resize(static_cast<int>(kColumnWidth), 40);
    // The four PanelButtons were made without a parent; addButton reparents each into its row, in
    // left-to-right order.
    m_lowerRow->addButton(myPresentAppButton);
    m_lowerRow->addButton(myPresentAppMoreButton);
    m_upperRow->addButton(myShareButton);
    m_upperRow->addButton(myShareMoreButton);
    m_upperRow->addButton(myMuteButton);

    // First placement; resizeEvent repeats it whenever the panel's size changes.
    layoutControls();
}

void SingleDisplayView::setDisplayImage(const QString& name)
{
    m_displayImageName = name;
    const QImage image =
        NamedImages::image(name, QSizeF(kColumnWidth, 107), BackingScale::maxBackingScaleFactor());
    // Only the ready image is kept in mySingleDisplay, so the dual view's accessor keeps returning
    // it while another thumbnail is shown.
    if (name == QStringLiteral("DisplayReady")) {
        mySingleDisplay = image;
    }
    myDisplayImageView->setPixmap(QPixmap::fromImage(image));
    // An image that fails to load leaves the thumbnail without an accessible name.
    myDisplayImageView->setAccessibleName(image.isNull() ? QString() : tr("Display", "Display Image"));
}

void SingleDisplayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void SingleDisplayView::layoutControls()
{
    const qreal h = height();
    // Centres the column. Example: width 160 gives x0 = 0, width 320 gives 80.
    const qreal x0 = (width() - kColumnWidth) / 2;
    const qreal s = shiftAmount;
    // Stacked from the bottom: Take Over 0 to 21, lower row 26 to 66, upper row 76 to 116, audio
    // controls 121 to 161, then the thumbnail from 126 + s. With s = 40 and height 300 the
    // thumbnail spans 166 to 273 (y = 300 - 166 - 107 = 27), above the audio strip.
    myTakeOverButton->setGeometry(fromBottom(x0, 0, kColumnWidth, 21, h));
    m_lowerRow->setGeometry(fromBottom(x0, 26, kColumnWidth, 40, h));
    m_upperRow->setGeometry(fromBottom(x0, 76, kColumnWidth, 40, h));
    myAdvancedAudioControls->setGeometry(fromBottom(x0, 121, kColumnWidth, 40, h));
    myDisplayImageView->setGeometry(fromBottom(x0, 126 + s, kColumnWidth, 107, h));
    myStatusText->setGeometry(fromBottom(x0 + 2, 162.5 + s, 156, 66, h));
    myViewPresentationButton->setGeometry(fromBottom(x0 + 2, 138 + s, 156, 18, h));
    myViewPresentationProgressIndicator->setGeometry(fromBottom(138, 142, 16, 16, h));
    // The thumbnail lies under its texts and buttons.
    myDisplayImageView->lower();
    // A row's own resize does not reach its event filter, which only watches the buttons, so the
    // buttons are recentred here.
    m_upperRow->relayout();
    m_lowerRow->relayout();
}

QWidget* SingleDisplayView::generateAdvancedAudioView(QWidget* parent)
{
    // Static, so the constructor's initialiser list can call it; every child is parented to view.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("myAdvancedAudioControls"));
    view->resize(static_cast<int>(kColumnWidth), 40);

    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("advancedAudioIcon"));
    icon->setAccessibleName(tr("A/V Mode", "A/V Mode"));
    const QImage mute = NamedImages::image(QStringLiteral("ShareMuteIcon"), QSizeF(20, 20),
                                           BackingScale::maxBackingScaleFactor());
    const QImage tinted = ImageTool::tintedImage(mute, uiLightBlue());
    // Falls back to the untinted icon when tinting yields a null image.
    icon->setPixmap(QPixmap::fromImage(tinted.isNull() ? mute : tinted));
    icon->setGeometry(0, 10, 20, 20);

    const QFont face = platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 12);
    auto* mac = plainLabel(view, QStringLiteral("advancedAudioMacLabel"));
    mac->setText(tr("Mac", "Mac advanced audio title"));
    mac->setAccessibleName(tr("A/V Mode Mac Label", "A/V Mode Mac Label"));
    Stylizer::sharedStylizer().stylizeTextField(mac, QStringLiteral("ZorvoClear-Regular"), 12, bodyGray(),
                                                Qt::AlignLeft | Qt::AlignVCenter, 14, 16);
    auto* presentation = plainLabel(view, QStringLiteral("advancedAudioPresentationLabel"));
    presentation->setText(tr("Presentation", "Mac advanced audio title"));
    presentation->setAccessibleName(tr("A/V Mode Presentation Label", "A/V Mode Presentation Label"));
    Stylizer::sharedStylizer().stylizeTextField(presentation, QStringLiteral("ZorvoClear-Regular"), 12, bodyGray(),
                                                Qt::AlignRight | Qt::AlignVCenter, 14, 16);
    const QFontMetrics metrics(face);
    // Each label is exactly as wide as its text plus 2 points, so its place follows the translated
    // text.
    const int macWidth = metrics.horizontalAdvance(mac->text()) + 2;
    const int presentationWidth = metrics.horizontalAdvance(presentation->text()) + 2;
    // Labels centred 12 points below the view's centre, the slider 8 above it.
    mac->setGeometry(24, 24, macWidth, 16);
    // The right label ends at the column's right edge.
    presentation->setGeometry(static_cast<int>(kColumnWidth) - presentationWidth, 24, presentationWidth, 16);

    auto* slider = new QSlider(Qt::Horizontal, view);
    slider->setObjectName(QStringLiteral("advancedAudioSlider"));
    slider->setAccessibleName(tr("A/V Mode: 0% is Mac, 100% is Presentation", "A/V Mode: 0% is Mac, 100% is Presentation"));
    // Only two positions, 0 and 1, and a page step moves a whole step.
    slider->setRange(0, 1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setPageStep(1);
    slider->setProperty("tag", 377);
    // The slider's ends lie 12 points past the centres of the two labels. Example: label widths 30
    // and 80 give left 24 + 15 - 12 = 27 and right 160 - 40 + 12 = 132, a slider 105 wide.
    const int sliderLeft = 24 + macWidth / 2 - 12;
    const int sliderRight = static_cast<int>(kColumnWidth) - presentationWidth / 2 + 12;
    slider->setGeometry(sliderLeft, 2, sliderRight - sliderLeft, 20);
    // Presentation, without telling anyone: only the user's move changes the audio.
    slider->setValue(1);
    // The lambda captures nothing and calls the static handler; the slider is the context, so the
    // connection ends with it.
    QObject::connect(slider, &QSlider::valueChanged, slider, [](int value) { sliderAdjusted(value); });
    return view;
}

void SingleDisplayView::sliderAdjusted(int value)
{
    const auto& services = ConnectedServices::current();
    if (services.setAudioState) {
        // Value 0 sends 3 and value 1 sends 2; without a registered audio setter nothing happens.
        services.setAudioState(value < 0.5 ? 3 : 2);
    }
}

// ---------------------------------------------------------------------------------------------
// DualDisplayView

DualDisplayView::DualDisplayView(const QSize& size, bool advancedAudio, QWidget* parent)
    : QWidget(parent), myViewHeight(advancedAudio ? 300 : 273),
      leftDisplayView(new SingleDisplayView(QSize(160, advancedAudio ? 300 : 273), advancedAudio, this)),
      rightDisplayView(new SingleDisplayView(QSize(160, advancedAudio ? 300 : 273), advancedAudio, this))
{
    // Each half is built at 160 wide and 300 or 273 high, the same height as myViewHeight.
    leftDisplayView->setObjectName(QStringLiteral("leftDisplayView"));
    rightDisplayView->setObjectName(QStringLiteral("rightDisplayView"));
    resize(size);
    placeHalves();
}

void DualDisplayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHalves();
}

void DualDisplayView::placeHalves()
{
    // The halves keep their fixed size whatever the dual view's size; extra height stays empty
    // above them. Example: 400 by 320 with advanced audio puts the left half at 0, 20 and the
    // right at 240, 20.
    const int w = static_cast<int>(myViewWidth);
    const int h = static_cast<int>(myViewHeight);
    leftDisplayView->setGeometry(0, height() - h, w, h);
    rightDisplayView->setGeometry(width() - w, height() - h, w, h);
}

// ---------------------------------------------------------------------------------------------
// The spinner

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Opening the display", "View progress"));
    hide();
}

void ProgressSpinner::startAnimation()
{
    // Starting twice keeps a single timer; each 80 ms tick moves the spinner a twelfth, a full
    // turn in 960 ms.
    if (m_timerId == 0) {
        m_timerId = startTimer(80);
    }
    show();
    // Raised so it stays above the thumbnail and labels it overlaps.
    raise();
}

void ProgressSpinner::stopAnimation()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    hide();
}

void ProgressSpinner::timerEvent(QTimerEvent* event)
{
    // Other timers are ignored; m_step cycles from 0 to 11.
    if (event->timerId() == m_timerId) {
        m_step = (m_step + 1) % 12;
        update();
    }
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = bodyGray();
        // Spoke i gets opacity ((i - step) mod 12 + 1) / 12. With step 3, spoke 3 is faintest at
        // 1/12 and spoke 2 fully opaque at 12/12, so the bright end moves one spoke each tick.
        spoke.setAlphaF(static_cast<float>(((i + 12 - m_step) % 12 + 1) / 12.0));
        painter.setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Spokes run from 45% to 90% of the radius; twelve 30-degree turns bring the painter back
        // to its start.
        painter.drawLine(QPointF(0, radius * 0.45), QPointF(0, radius * 0.9));
        painter.rotate(30);
    }
}
