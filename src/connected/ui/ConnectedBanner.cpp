// Banners on the connected screen, and the session's lock status.

#include "connected/ui/BannerEffect.h"
#include "connected/ui/ConnectedViewController.h"

#include "files/ui/FileTransferViewController.h"
#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/SelectApplicationsViewController.h"
#include "ui/BackingScale.h"
#include "ui/ImageTool.h"
#include "ui/Stylizer.h"
#include "ui/VoiceOver.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTextBoundaryFinder>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");
// Count of user-perceived characters that still fits on one banner line; longer text is split at a
// space in its second half.
constexpr int kLongestOneLine = 37;
// Peak opacity the banner fades in to, holds at, and fades out from.
constexpr qreal kBannerOpacity = 0.85;

bool visible(const QWidget* w)
{
    return w && w->isVisible();
}

}  // namespace

// Returns the text unchanged when it already holds a line break or has at most kLongestOneLine
// grapheme clusters. Otherwise it replaces the first plain or no-break space found from the middle
// grapheme onward with a newline. With 50 graphemes the search starts at index 25; if grapheme 28
// is a space, that one becomes '\n'. With no space in the second half, the text stays on one line.
QString ConnectedViewController::bannerLines(const QString& text)
{
    if (text.contains(QLatin1Char('\n'))) {
        return text;
    }
    // User-perceived characters: their start positions in the text.
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    // toNextBoundary returns -1 past the end, and a boundary at text.size() also stops the loop.
    // So starts holds the offset of each grapheme, and a surrogate pair or combining sequence
    // counts as one character.
    while (position >= 0 && position < text.size()) {
        starts.append(position);
        position = finder.toNextBoundary();
    }
    const qsizetype n = starts.size();
    if (n <= kLongestOneLine) {
        return text;
    }
    for (qsizetype i = n / 2; i < n; ++i) {
        const qsizetype at = starts[i];
        // The grapheme runs up to the next one's start, or to the end of the text for the last
        // one.
        const qsizetype end = i + 1 < n ? starts[i + 1] : text.size();
        const QStringView character = QStringView(text).mid(at, end - at);
        // Only a whole grapheme equal to a single space matches; a space carrying a combining mark
        // is a different grapheme and is passed over.
        if (character == u" " || character == u"\u00A0") {
            QString result = text;
            result.replace(at, end - at, QStringLiteral("\n"));
            return result;
        }
    }
    return text;
}

// True while either connected-users sheet is visible, this controller's own or the window
// controller's.
bool ConnectedViewController::participantsPanelShowing() const
{
    // Only the sheet holds the banner back: over the popover the banner still shows.
    return visible(connectedUsersSheet) || (windowController && visible(windowController->connectedUsersSheet()));
}

void ConnectedViewController::animateBanner(const QString& text)
{
    Message::debug(0, kClass, QStringLiteral("animateBanner()"));
    // The announcement comes before every early return, so a screen reader still speaks the text
    // when the banner itself is held back.
    VoiceOver::announce(text);
    if (participantsPanelShowing()) {
        return;
    }
    if (windowController) {
        const FileTransferViewController* files = windowController->fileTransferViewController;
        const AttachedDisplaysViewController* chooser = windowController->attachedDisplaysViewController;
        const PluginSheetViewController* plugins = windowController->pluginSheetViewController;
        const SelectApplicationsViewController* applications = windowController->selectApplicationViewController;
        // Any of the four sheets being visible holds the banner back.
        if ((files && files->isSheetVisible()) || (chooser && visible(chooser->selectDisplaySheet)) ||
            (plugins && plugins->isSheetVisible()) || (applications && visible(applications->selectApplicationSheet))) {
            return;
        }
    }
    if (!bannerView || !bannerText || !headerView) {
        return;
    }

    const QString lines = bannerLines(text);
    const bool twoLines = lines.contains(QLatin1Char('\n'));
    bannerText->setText(lines);
    if (twoLines) {
        Stylizer::sharedStylizer().stylizeTextField(bannerText, QStringLiteral("ZorvoClear-Regular"), 18, Qt::white,
                                                    Qt::AlignCenter, 18, 24);
    } else {
        Stylizer::sharedStylizer().stylizeTextField(bannerText, QStringLiteral("ZorvoClear-Regular"), 18, Qt::white);
        bannerText->setAlignment(Qt::AlignCenter);
    }
    // The banner is resized in place to the height for its line count, and the text fills it from
    // its top-left corner.
    const int height = twoLines ? kBannerTwoLineHeight : kBannerOneLineHeight;
    bannerView->setGeometry(bannerView->x(), bannerView->y(), bannerView->width(), height);
    bannerText->setGeometry(0, 0, bannerView->width(), height);

    // Header: saturated and blurring in over 1.5 s; a timer starts the way back.
    if (m_headerAnimation) {
        m_headerAnimation->stop();
        delete m_headerAnimation;
    }
    // The header is enabled and saturated at once, then blurRadius climbs from 0 to 10 over 1500
    // ms.
    m_headerEffect->setEnabled(true);
    m_headerEffect->setSaturation(2.5);
    auto* blurIn = new QPropertyAnimation(m_headerEffect, "blurRadius", this);
    blurIn->setStartValue(0.0);
    blurIn->setEndValue(10.0);
    blurIn->setDuration(1500);
    m_headerAnimation = blurIn;
    blurIn->start(QAbstractAnimation::DeleteWhenStopped);
    m_blurReturn.start();

    // Banner: in over 1 s, 0.5 s held, out over 1 s; hidden afterwards.
    if (m_bannerFade) {
        m_bannerFade->stop();
        delete m_bannerFade;
    }
    auto* fade = new QSequentialAnimationGroup(this);
    // The steps get no parent; addAnimation hands them to the group, which owns and deletes them.
    auto* in = new QPropertyAnimation(m_bannerOpacity, "opacity");
    in->setStartValue(0.0);
    in->setEndValue(kBannerOpacity);
    in->setDuration(1000);
    in->setEasingCurve(QEasingCurve::InOutQuad);
    auto* hold = new QPropertyAnimation(m_bannerOpacity, "opacity");
    hold->setStartValue(kBannerOpacity);
    hold->setEndValue(kBannerOpacity);
    hold->setDuration(500);
    auto* out = new QPropertyAnimation(m_bannerOpacity, "opacity");
    out->setStartValue(kBannerOpacity);
    out->setEndValue(0.0);
    out->setDuration(1000);
    out->setEasingCurve(QEasingCurve::InOutQuad);
    fade->addAnimation(in);
    fade->addAnimation(hold);
    fade->addAnimation(out);
    // finished is emitted only when the sequence reaches its end, so a fade stopped early by a
    // newer banner does not hide that newer banner.
    connect(fade, &QAbstractAnimation::finished, bannerView, &QWidget::hide);
    m_bannerFade = fade;
    // Opacity is zeroed before show(), so the banner never flashes at the level an earlier fade
    // left behind; raise() keeps it above sibling widgets.
    m_bannerOpacity->setOpacity(0);
    bannerView->show();
    bannerView->raise();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Reverses the header's state: saturation drops to 1 at once, and blurRadius falls from 10 to 0
// over 1 s. Stopping m_blurReturn prevents a second return.
void ConnectedViewController::blurAnimationComplete()
{
    Message::debug(0, kClass, QStringLiteral("blurAnimationComplete()"));
    m_blurReturn.stop();
    if (m_headerAnimation) {
        m_headerAnimation->stop();
        delete m_headerAnimation;
    }
    m_headerEffect->setSaturation(1);
    auto* blurOut = new QPropertyAnimation(m_headerEffect, "blurRadius", this);
    blurOut->setStartValue(10.0);
    blurOut->setEndValue(0.0);
    blurOut->setDuration(1000);
    // If a new banner started during the fade-out, it has set saturation back to 2.5, so the
    // effect stays enabled for that banner.
    connect(blurOut, &QAbstractAnimation::finished, this, [this] {
        // At rest the header paints without the effect's extra pass.
        if (m_headerEffect->saturation() == 1) {
            m_headerEffect->setEnabled(false);
        }
    });
    m_headerAnimation = blurOut;
    blurOut->start(QAbstractAnimation::DeleteWhenStopped);
}

// Swaps the connected-users button's normal and pressed images to the locked or unlocked variants,
// then shows the banner. While the participants panel shows, the early return also skips
// animateBanner's VoiceOver announcement.
void ConnectedViewController::streamLockStatusChangeEvent(bool locked)
{
    Message::debug(0, kClass, QStringLiteral("streamLockStatusChangeEvent()"));
    if (ImageButton* button = windowController ? windowController->connectedUsersButton() : nullptr) {
        const QString image = locked ? QStringLiteral("ConnectedUsersLocked") : QStringLiteral("ConnectedUsers");
        const qreal ratio = BackingScale::maxBackingScaleFactor();
        button->setImage(platform::NamedImages::image(image, button->size(), ratio));
        button->setAlternateImage(platform::NamedImages::image(image + QStringLiteral("Depressed"), button->size(), ratio));
        // The imageName property records which named image the button currently shows.
        button->setProperty("imageName", image);
    }
    if (participantsPanelShowing()) {
        return;
    }
    animateBanner(locked ? tr("Your session is now locked", "Session locked banner")
                         : tr("Your session is now unlocked", "Session unlocked banner"));
}
