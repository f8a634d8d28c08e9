/*
 * Steps a zoom level up or down a fixed ladder, works out the magnification that fits a picture
 * into a view, maps a device pixel ratio to whole screen pixels per picture pixel, and builds the
 * printed lines of the zoom actions.
 */
#include "viewer/model/ZoomRules.h"

#include "viewer/model/DecimalText.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ZoomRules {

std::optional<double> zoomInLevel(double z)
{
    if (z < kMinimumLevel) {
        return kMinimumLevel;
    }
    // The comparison is strict, so a level on a rung moves to the next one: 1.0 gives 1.25, and
    // 0.6 gives 0.75.
    for (const double level : kLadder) {
        if (level > z) {
            return level;
        }
    }
    return std::nullopt;
}

std::optional<double> zoomOutLevel(double z)
{
    if (z > kMaximumLevel) {
        return kMaximumLevel;
    }
    // Walks the ladder from the top down: 1.1 gives 1.0, and 0.25 finds no lower rung.
    for (auto it = std::rbegin(kLadder); it != std::rend(kLadder); ++it) {
        if (*it < z) {
            return *it;
        }
    }
    return std::nullopt;
}

double magnificationForWindowSize(qint64 width, qint64 height, QSizeF view)
{
    // Either side of zero would divide by zero. As an example, a 1920 x 1080 picture in a 960 x
    // 720 view gives ratios 0.5 and 0.667, so 0.5 is returned.
    if (height == 0 || width == 0) {
        return 1.0;
    }
    const double h = view.height() / static_cast<double>(height);
    const double w = view.width() / static_cast<double>(width);
    return w < h ? w : h;
}

std::optional<double> fitMagnification(QSizeF content, QSizeF view)
{
    if (content.width() <= 0 || content.height() <= 0 || view.width() <= 0 || view.height() <= 0) {
        return std::nullopt;
    }
    return std::min(view.width() / content.width(), view.height() / content.height());
}

double screenPixelsPerPicturePixel(double devicePixelRatio)
{
    // A NaN or infinite ratio counts as 1. Halves round away from zero, so 1.5 gives 2 and 0.75
    // gives 1; the max keeps the result at 1 or more.
    return std::isfinite(devicePixelRatio) ? std::max(1.0, std::round(devicePixelRatio)) : 1.0;
}

double pictureUnit(double devicePixelRatio)
{
    // Zero, negative and NaN ratios give 1.0. At a ratio of 1.5 the result is 2 / 1.5 = 1.333
    // logical pixels, which is exactly 2 device pixels per picture pixel.
    if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) {
        return 1.0;
    }
    return screenPixelsPerPicturePixel(devicePixelRatio) / devicePixelRatio;
}

QString zoomInLine(double level)
{
    return QStringLiteral("-=-=-=-=-=-=-=-=- Zooming in: Zoomlevel: ") + viewer::decimalText(level) +
           QStringLiteral(" -=-=-=-=-=-=-=-=-=-=-");
}

QString zoomOutLine(double level)
{
    return QStringLiteral("+=+=+=+=+=+=+=+=+=+ Zooming out: Zoomlevel: ") + viewer::decimalText(level) +
           QStringLiteral(" +=+=+=+=+=+=+=+=+=+=+");
}

QString zoomFitLine(double level)
{
    return QStringLiteral("================= Zoom fit: ") + viewer::decimalText(level) +
           QStringLiteral(" =====================");
}

}  // namespace ZoomRules
