#include "plugins/ui/DisclosureButton.h"

#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "ui/BackingScale.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace {

const QString kClass = QStringLiteral("DisclosureButton");
const QString kDown = QStringLiteral("Down");
const QString kUp = QStringLiteral("Up");

}  // namespace

DisclosureButton::DisclosureButton(QWidget* parent) : ImageButton(parent)
{
    setObjectName(QStringLiteral("disclosureButton"));
    setFocusPolicy(Qt::StrongFocus);
    setImages(QStringLiteral("DisclosureDown"), QStringLiteral("DisclosureDownDepressed"));
    // Space or Enter on the focused button is the keyboard action; mouse clicks go through the timer.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_inMouseRelease) {
            processDisclosureAction();
        }
    });
}

void DisclosureButton::setImages(const QString& image, const QString& alternate)
{
    m_imageName = image;
    m_alternateName = alternate;
    setAccessibleName(currentState == kDown ? QCoreApplication::translate("Plugins", "Hide plug-ins")
                                            : QCoreApplication::translate("Plugins", "Show plug-ins"));
    applyImages();
}

void DisclosureButton::applyImages()
{
    if (size().isEmpty()) {
        return;
    }
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    setImage(platform::NamedImages::image(m_imageName, size(), ratio));
    setAlternateImage(platform::NamedImages::image(m_alternateName, size(), ratio));
}

void DisclosureButton::resizeEvent(QResizeEvent* event)
{
    ImageButton::resizeEvent(event);
    applyImages();
}

void DisclosureButton::enterEvent(QEnterEvent* event)
{
    mouseDidExit = false;
    ImageButton::enterEvent(event);
}

void DisclosureButton::leaveEvent(QEvent* event)
{
    mouseDidExit = true;
    ImageButton::leaveEvent(event);
}

void DisclosureButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_inMouseRelease = true;
    ImageButton::mouseReleaseEvent(event);
    m_inMouseRelease = false;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A timer per press; earlier ones keep running, so two quick presses toggle twice.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_toggleInterval);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        if (!mouseDidExit) {
            processDisclosureAction();
        }
    });
    disclosureActionTimer = timer;
    timer->start();
}

void DisclosureButton::processDisclosureAction()
{
    Message::stackTrace(kClass, QStringLiteral("processDisclosureAction"));
    const QList<const TopConstraint*> all{&leftScrollButtonTopConstraint, &pluginScrollViewTopConstraint,
                                          &fileTransferViewTopConstraint, &rightScrollButtonTopConstraint};
    if (currentState == kDown) {
        currentState = kUp;
        setImages(QStringLiteral("DisclosureUp"), QStringLiteral("DisclosureUpDepressed"));
        moveTo(all, kFoldedPosition);
    } else {
        currentState = kDown;
        setImages(QStringLiteral("DisclosureDown"), QStringLiteral("DisclosureDownDepressed"));
        moveTo(all, kOpenPosition);
    }
}

void DisclosureButton::showPlugins()
{
    Message::stackTrace(kClass, QStringLiteral("showPlugins"));
    setBarShown(true);
}

void DisclosureButton::hidePlugins()
{
    Message::stackTrace(kClass, QStringLiteral("hidePlugins"));
    setBarShown(false);
}

// Shows or hides this button and the bar; the state, the images and the file-transfer view's
// position stay as they are. A folded bar that is shown again stays folded, so that the button's
// state and the bar agree (the connected screen shows the bar on every users update).
void DisclosureButton::setBarShown(bool shown)
{
    for (QWidget* view : {static_cast<QWidget*>(this), leftScrollButton.data(), pluginScrollView.data(),
                          rightScrollButton.data()}) {
        if (view) {
            view->setVisible(shown);
        }
    }
    moveTo({&leftScrollButtonTopConstraint, &pluginScrollViewTopConstraint, &rightScrollButtonTopConstraint},
           shown ? (currentState == kUp ? kFoldedPosition : kOpenPosition) : kHiddenPosition);
}

void DisclosureButton::moveTo(const QList<const TopConstraint*>& constraints, qreal position)
{
    for (const TopConstraint* constraint : constraints) {
        if (!constraint->target || constraint->property.isEmpty()) {
            continue;
        }
        // A newer move of the same position replaces one still running.
        QPointer<QPropertyAnimation>& slot = m_animations[{constraint->target.data(), constraint->property}];
        delete slot.data();
        auto* animation = new QPropertyAnimation(constraint->target, constraint->property, this);
        animation->setDuration(m_animationDuration);
        animation->setEndValue(position);
        slot = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
