/*
 * Lets screen readers speak short messages. announce puts the text into a one-pixel label on a
 * window and raises name-changed and alert accessibility events on it. setAnnouncementWindow picks
 * that window ahead of time.
 */
#include "ui/VoiceOver.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace {
// QPointer turns null when the window is destroyed, so announce then falls back to the active
// window.
QPointer<QWidget> g_window;
}

void VoiceOver::setAnnouncementWindow(QWidget* window)
{
    g_window = window;
}

void VoiceOver::announce(const QString& text)
{
    QWidget* window = g_window ? g_window.data() : QApplication::activeWindow();
    if (!window) {
        return;  // nothing on screen to speak from
    }
    // The label is created once per window and is found again by its object name, among direct
    // children only.
    auto* label = window->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QStringLiteral("voiceOverLiveRegion"));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(0, 0, 1, 1);  // present for assistive technology, too small to see
        label->show();
    }
    label->setText(text);
    label->setAccessibleName(text);
    // The accessible name is updated before the alert, so the alert carries the new text.
    QAccessibleEvent nameChanged(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
