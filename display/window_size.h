// window_size.h - the size the window opens at: what the desktop's scale asks for, within the
// room the desktop has for it.
//
// Pure, for tests. The room is the usable area of the screen less the window manager's frame.
// The page's size times the desktop's whole-number scale where that fits, else the largest
// smaller whole scale that does, so pixels stay whole; where not even the page's own size
// fits, the largest size of the page's shape that does, the picture scaled down as in a
// resized window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

struct WindowSize {
    int32_t width;
    int32_t height;
};

// The most the scale goes to: far beyond any screen, small enough that sizes stay in range.
constexpr int32_t maxDesktopScale = 16;

// The whole-number scale a desktop's font resolution (X's Xft.dpi, 96 at 100 %) asks for:
// rounded down, at least 1; 1 where the resolution is not a number.
inline int32_t scaleForDpi(double dpi) {
    if (!(dpi >= 96.0)) {
        return 1;  // also NaN
    }
    const double scale = std::floor(dpi / 96.0);
    return scale < maxDesktopScale ? static_cast<int32_t>(scale) : maxDesktopScale;
}

// roomWidth or roomHeight <= 0: the room is unknown, and the scale is taken as asked.
inline WindowSize chooseWindowSize(int32_t pageWidth, int32_t pageHeight, int32_t scale, int32_t roomWidth,
                                   int32_t roomHeight) {
    scale = scale < 1 ? 1 : (scale > maxDesktopScale ? maxDesktopScale : scale);
    if (roomWidth <= 0 || roomHeight <= 0) {
        return {pageWidth * scale, pageHeight * scale};
    }
    for (int32_t s = scale; s >= 1; --s) {
        if (int64_t{pageWidth} * s <= roomWidth && int64_t{pageHeight} * s <= roomHeight) {
            return {pageWidth * s, pageHeight * s};
        }
    }
    // Whole multiples of the shape's smallest step (4 x 3 for 800 x 600), so the window has
    // the page's shape exactly and the picture fills it without bars.
    const int32_t step = std::gcd(pageWidth, pageHeight);
    const int32_t unitWidth = pageWidth / step;
    const int32_t unitHeight = pageHeight / step;
    int32_t units = std::min(roomWidth / unitWidth, roomHeight / unitHeight);
    units = units < 1 ? 1 : units;
    return {unitWidth * units, unitHeight * units};
}
