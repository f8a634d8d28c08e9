#pragma once

#include <QColor>

// Program-wide interface colours for texts, frames and backgrounds, each made once on first use.
const QColor& uiBlue();
const QColor& uiWhite();
const QColor& uiGray();
const QColor& uiLightGray();
const QColor& uiLightBlue();
