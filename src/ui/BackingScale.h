#pragma once

#include <QtGlobal>

// The largest device pixel ratio of the screens seen during this run, and its inverse. Recorded
// at launch and whenever asked again; the maximum never decreases, even when its screen goes.
// Sizes in the interface are device-independent pixels; images are drawn at this ratio.
namespace BackingScale {

// Looks at every screen and raises the maximum when one has a larger ratio.
void getMainDisplayBackingRatio();
qreal maxBackingScaleFactor();
// 1.0 when the maximum is 1.0, else 1 / maximum.
qreal inverseBackingScaleFactor();
// Tests: set the maximum directly (and the inverse with it).
void setMaxBackingScaleFactorForTests(qreal factor);

}  // namespace BackingScale
