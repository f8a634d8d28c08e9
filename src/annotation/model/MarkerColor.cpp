/*
 * Builds the marker palette on demand. Each accessor keeps a function-local static, so its value
 * is built once, on the first call, and the same object is returned afterwards. annotationPalette
 * ties every MarkerColor case to its names and to a colour, taking light yellow and white from the
 * shared colours and the other nineteen, in list order, from annotationPaletteColors.
 * paletteSwatch looks a swatch up by the enum's value, so the table has to follow MarkerColor
 * order. swatchFieldOrder is a separate arrangement of the same cases for the 7 x 3 grid.
 */
#include "annotation/model/MarkerColor.h"

namespace {

QColor rgb(float red, float green, float blue)
{
    // Every palette and shared colour is built here, so all of them are fully opaque.
    return QColor::fromRgbF(red, green, blue, 1.0f);
}

PaletteSwatch swatch(MarkerColor marker, const char* name, const char* outlet, const char* toolsOutlet,
                     const char* toolsCell, QColor color)
{
    // The case name comes from caseName for the marker; the other names are the Latin-1 texts
    // passed in.
    return PaletteSwatch{marker,
                         caseName(marker),
                         QString::fromLatin1(name),
                         QString::fromLatin1(outlet),
                         QString::fromLatin1(toolsOutlet),
                         QString::fromLatin1(toolsCell),
                         color};
}

}  // namespace

QColor defaultAnnotationColor()
{
    // Built once and returned by value, so callers get their own copy.
    static const QColor color = rgb(1.0f, 0.862f, 0.25f);
    return color;
}

QColor sharedWhiteColor()
{
    static const QColor color = rgb(1.0f, 1.0f, 1.0f);
    return color;
}

QColor selectedCellColor()
{
    static const QColor color = rgb(0.042f, 0.355f, 0.722f);
    return color;
}

QColor unselectedCellColor()
{
    static const QColor color = rgb(0.686f, 0.686f, 0.686f);
    return color;
}

const QList<QColor>& annotationPaletteColors()
{
    // The nineteen entries are read by index in annotationPalette (c[0] to c[18]), so inserting or
    // removing one shifts every later swatch's colour.
    static const QList<QColor> colors = {
        rgb(0.89f, 0.752f, 0.133f),  rgb(0.76f, 0.568f, 0.09f),   // yellow 2, 3
        rgb(1.0f, 0.596f, 0.188f),   rgb(0.89f, 0.427f, 0.141f),  rgb(0.737f, 0.356f, 0.113f),  // orange
        rgb(1.0f, 0.4f, 0.388f),     rgb(0.811f, 0.168f, 0.098f), rgb(0.65f, 0.082f, 0.05f),    // red
        rgb(0.776f, 0.486f, 0.968f), rgb(0.498f, 0.286f, 0.65f),  rgb(0.368f, 0.203f, 0.478f),  // purple
        rgb(0.349f, 0.686f, 1.0f),   rgb(0.07f, 0.435f, 0.8f),    rgb(0.101f, 0.313f, 0.517f),  // blue
        rgb(0.537f, 0.901f, 0.341f), rgb(0.07f, 0.58f, 0.215f),   rgb(0.07f, 0.4f, 0.121f),     // green
        rgb(0.36f, 0.36f, 0.36f),    rgb(0.18f, 0.18f, 0.18f),                                  // grey 1, 2
    };
    return colors;
}

const std::array<PaletteSwatch, kMarkerColorCount>& annotationPalette()
{
    // The lambda runs once, on the first call; it calls annotationPaletteColors, which builds that
    // list first if it does not exist yet.
    static const std::array<PaletteSwatch, kMarkerColorCount> palette = [] {
        const QList<QColor>& c = annotationPaletteColors();
        using M = MarkerColor;
        // The entries must stay in MarkerColor order because paletteSwatch indexes this array by
        // the enum's value; only the first and the White entry take shared colours instead of list
        // entries.
        return std::array<PaletteSwatch, kMarkerColorCount>{
            swatch(M::LightYellow, "Light Yellow", "yellow1Button", "Yellow1Button", "Yellow1ButtonCell",
                   defaultAnnotationColor()),
            swatch(M::Yellow, "Yellow", "yellow2button", "Yellow2Button", "Yellow2ButtonCell", c[0]),
            swatch(M::DarkYellow, "Dark Yellow", "yellow3button", "Yellow3Button", "Yellow3ButtonCell", c[1]),
            swatch(M::LightOrange, "Light Orange", "orange1button", "Orange1Button", "Orange1ButtonCell", c[2]),
            swatch(M::Orange, "Orange", "orange2button", "Orange2button", "Orange2ButtonCell", c[3]),
            swatch(M::DarkOrange, "Dark Orange", "orange3button", "Orange3Button", "Orange3ButtonCell", c[4]),
            swatch(M::LightRed, "Light Red", "red1button", "Red1Button", "Red1ButtonCell", c[5]),
            swatch(M::Red, "Red", "red2button", "Red2Button", "Red2ButtonCell", c[6]),
            swatch(M::DarkRed, "Dark Red", "red3button", "Red3Button", "Red3ButtonCell", c[7]),
            swatch(M::LightPurple, "Light Purple", "purple1button", "Purple1Button", "Purple1ButtonCell", c[8]),
            swatch(M::Purple, "Purple", "purple2button", "Purple2Button", "Purple2ButtonCell", c[9]),
            swatch(M::DarkPurple, "Dark Purple", "purple3button", "Purple3Button", "Purple3ButtonCell", c[10]),
            swatch(M::LightBlue, "Light Blue", "blue1button", "Blue1Button", "Blue1ButtonCell", c[11]),
            swatch(M::Blue, "Blue", "blue2button", "Blue2Button", "Blue2ButtonCell", c[12]),
            swatch(M::DarkBlue, "Dark Blue", "blue3button", "Blue3Button", "Blue3ButtonCell", c[13]),
            swatch(M::LightGreen, "Light Green", "green1button", "Green1Button", "Green1ButtonCell", c[14]),
            swatch(M::Green, "Green", "green2button", "Green2Button", "Green2ButtonCell", c[15]),
            swatch(M::DarkGreen, "Dark Green", "green3button", "Green3Button", "Green3ButtonCell", c[16]),
            swatch(M::White, "White", "whiteButton", "White1Button", "WhiteButtonCell", sharedWhiteColor()),
            swatch(M::Gray, "Gray", "gray1button", "Gray1Button", "Gray1ButtonCell", c[17]),
            swatch(M::Black, "Black", "gray2button", "Gray2Button", "Gray2ButtonCell", c[18]),
        };
    }();
    return palette;
}

const PaletteSwatch& paletteSwatch(MarkerColor marker)
{
    // marker must be one of the kMarkerColorCount cases; std::array's [] does no bounds check.
    return annotationPalette()[static_cast<std::size_t>(marker)];
}

const std::array<MarkerColor, kMarkerColorCount>& swatchFieldOrder()
{
    using M = MarkerColor;
    // Position i is row i / 7 and column i % 7 of the grid; for example, index 7 is Yellow, the
    // first swatch of the middle row, and index 20 is Black.
    static const std::array<MarkerColor, kMarkerColorCount> order = {
        M::LightYellow, M::LightOrange, M::LightRed, M::LightPurple, M::LightBlue, M::LightGreen, M::White,
        M::Yellow,      M::Orange,      M::Red,      M::Purple,      M::Blue,      M::Green,      M::Gray,
        M::DarkYellow,  M::DarkOrange,  M::DarkRed,  M::DarkPurple,  M::DarkBlue,  M::DarkGreen,  M::Black,
    };
    return order;
}
