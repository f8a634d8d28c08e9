#pragma once

#include <QString>

namespace viewer {

// A double as the shortest decimal text that reads back as the same value, with at least one
// digit after the point when it is written without an exponent: 1.0, 1.25, 0.6, 1920.0, 1e-05.
QString decimalText(double value);

}  // namespace viewer
