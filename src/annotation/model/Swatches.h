#pragma once

#include <array>

// The names of the 21 annotation colour swatches, in palette order (light to dark yellow, orange,
// red, purple, blue and green, then white, gray and black). The annotation settings window and
// the viewer window name their swatch buttons so; the menu's colour items press them by name.
inline constexpr std::array<const char*, 21> kSwatchNames = {
    "yellow1Button", "yellow2button", "yellow3button", "orange1button", "orange2button", "orange3button",
    "red1button",    "red2button",    "red3button",    "purple1button", "purple2button", "purple3button",
    "blue1button",   "blue2button",   "blue3button",   "green1button",  "green2button",  "green3button",
    "whiteButton",   "gray1button",   "gray2button",
};
