#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

// The viewer's zoom: a ladder of eight levels that the zoom buttons step along, the rule that
// enables them, and the magnification that fits a picture into a view. Pure functions.
namespace ZoomRules {

inline constexpr double kMinimumLevel = 0.25;
inline constexpr double kMaximumLevel = 2.0;
inline constexpr double kLadder[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

// The level one step up from z: 0.25 below the ladder, nothing at 2.0 or above.
std::optional<double> zoomInLevel(double z);
// The level one step down from z: 2.0 above the ladder, nothing at 0.25 or below.
std::optional<double> zoomOutLevel(double z);

inline bool zoomInEnabled(double z)
{
    return z < kMaximumLevel;
}
inline bool zoomOutEnabled(double z)
{
    return z > kMinimumLevel;
}

// The magnification at which a picture of width x height fits into a view of `view`: the
// smaller of the two ratios; 1.0 while the picture has no size.
double magnificationForWindowSize(qint64 width, qint64 height, QSizeF view);

// The magnification at which `content` fits into `view` (the smaller ratio); nothing for an
// empty content or view.
std::optional<double> fitMagnification(QSizeF content, QSizeF view);

// The screen pixels one picture pixel covers at magnification 1.0 on a screen of this device pixel
// ratio: the ratio rounded, at least one. So a picture at 1.0 meets whole screen pixels where the
// desktop's resolution makes the ratio fractional (98 dpi gives 1.02), and a picture pixel keeps
// the size of a logical pixel at whole ratios.
double screenPixelsPerPicturePixel(double devicePixelRatio);
// The same in logical pixels.
double pictureUnit(double devicePixelRatio);

// The printed lines of the three zoom actions.
QString zoomInLine(double level);
QString zoomOutLine(double level);
QString zoomFitLine(double level);

}  // namespace ZoomRules
