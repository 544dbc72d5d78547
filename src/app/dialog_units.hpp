#pragma once
// Dialog layouts are written in dialog units: horizontally a quarter of the dialog font's average
// character width, vertically an eighth of its height. Converting them the way the dialog toolkit of
// the layouts does keeps every control where, and as large as, its layout says, whatever the font.

namespace zelm::app {

// The dialog font's average character width and its height, in pixels.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

struct DluRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The average width as the toolkit measures it: the advance of the 52 letters A-Z a-z together,
// divided by 26 and then halved with rounding. The height is the font's ascent plus descent.
[[nodiscard]] DialogBaseUnits baseUnitsFromFont(int alphabetWidth, int height);

// a * b / c without intermediate overflow, rounded half away from zero; 0 when c is 0.
[[nodiscard]] int mulDiv(int a, int b, int c);

// Position and size are converted each on its own (not the right and bottom edges), so a control's
// size never depends on where it stands.
[[nodiscard]] inline int dluToPixelsX(int dlu, DialogBaseUnits base) { return mulDiv(dlu, base.x, 4); }
[[nodiscard]] inline int dluToPixelsY(int dlu, DialogBaseUnits base) { return mulDiv(dlu, base.y, 8); }
[[nodiscard]] inline PixelRect toPixels(DluRect r, DialogBaseUnits base) {
    return {dluToPixelsX(r.x, base), dluToPixelsY(r.y, base), dluToPixelsX(r.w, base), dluToPixelsY(r.h, base)};
}

}  // namespace zelm::app
