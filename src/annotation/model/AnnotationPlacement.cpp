/*
 * Picks the screen to annotate and derives the overlay, tool and settings window frames from its
 * geometry. Every frame goes through topInset, so a screen whose available geometry is invalid
 * puts each window at the very top of the screen.
 */
#include "annotation/model/AnnotationPlacement.h"

#include <algorithm>

namespace AnnotationPlacement {

qsizetype targetScreenIndex(const QList<Screen>& screens, qint64 displaySelectedForSharing)
{
    if (screens.isEmpty()) {
        return -1;
    }
    if (displaySelectedForSharing != -1) {
        for (qsizetype i = 0; i < screens.size(); ++i) {
            if (screens[i].number == displaySelectedForSharing) {
                return i;
            }
        }
    }
    const auto primary = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
    // With no primary screen either, the first screen is used.
    return primary == screens.end() ? 0 : primary - screens.begin();
}

int topInset(const Screen& screen)
{
    if (!screen.availableGeometry.isValid()) {
        return 0;
    }
    // Held to 0..screen height; for example, a screen top of 0 and an available top of 25 give a
    // 25-pixel strip.
    return std::clamp(screen.availableGeometry.top() - screen.geometry.top(), 0, std::max(0, screen.geometry.height()));
}

QRect overlayFrame(const Screen& screen)
{
    const int inset = topInset(screen);
    const QRect& g = screen.geometry;
    return QRect(g.x(), g.y() + inset, g.width(), g.height() - inset);
}

QRect toolWindowFrame(const Screen& screen)
{
    // For a 1920-wide screen at x 0 the settings frame of tool size starts at 1920 - 64 - 64 =
    // 1792; moved by 64 it spans 1856..1920, against the right edge.
    return settingsWindowFrame(screen, QSize(kToolWindowWidth, kToolWindowHeight)).translated(kToolWindowWidth, 0);
}

QRect settingsWindowFrame(const Screen& screen, const QSize& size)
{
    const QRect& g = screen.geometry;
    const int right = g.x() + g.width();
    // The window ends one tool width short of the screen's right edge, which leaves room for the
    // tool window.
    return QRect(right - size.width() - kToolWindowWidth, g.y() + topInset(screen), size.width(), size.height());
}

}  // namespace AnnotationPlacement
