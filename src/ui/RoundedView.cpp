/*
 * Draws a yellow filled ellipse and keeps it directly beneath a badge widget. placeUnder creates
 * the oval in the host and filters the badge's events. Whenever the badge moves, resizes, shows,
 * hides or changes parent, follow() copies its geometry, stacking and visibility.
 */
#include "ui/RoundedView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

RoundedView::RoundedView(QWidget* parent) : QWidget(parent)
{
    // Clicks and hovers pass through the oval to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundedView::paintEvent(QPaintEvent*)
{
    // The whole view's ellipse, whatever part is redrawn, so that a partial redraw matches a full one.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(yellow());
    painter.drawEllipse(QRectF(rect()));
}

RoundedView* RoundedView::placeUnder(QWidget* badge, QWidget* host)
{
    if (!badge || !host) {
        return nullptr;
    }
    auto* oval = new RoundedView(host);
    oval->setObjectName(badge->objectName().isEmpty() ? QStringLiteral("roundedView")
                                                      : badge->objectName() + QStringLiteral("Ground"));
    oval->m_badge = badge;
    badge->installEventFilter(oval);
    oval->follow();
    return oval;
}

bool RoundedView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (watched == m_badge) {
            follow();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void RoundedView::follow()
{
    // Geometries only line up while the badge shares the oval's parent, so the oval hides whenever
    // the badge is elsewhere or gone.
    const bool inHost = m_badge && m_badge->parent() == parent();
    if (!inHost) {
        hide();
        return;
    }
    setGeometry(m_badge->geometry());
    stackUnder(m_badge);
    setVisible(!m_badge->isHidden());
}
