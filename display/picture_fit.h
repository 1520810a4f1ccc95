// picture_fit.h - where the page's picture goes in a window of any size.
//
// The largest rectangle of the page's shape that fits the output, centred, the rest black
// bars: 1:1 at the page's own size, exactly 2:1 at twice it. Pure, for tests.
#pragma once

#include <cstdint>

struct PictureRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

inline PictureRect fitPicture(int32_t outWidth, int32_t outHeight, int32_t pageWidth, int32_t pageHeight) {
    if (outWidth <= 0 || outHeight <= 0 || pageWidth <= 0 || pageHeight <= 0) {
        return {0, 0, 0, 0};
    }
    // Compare outWidth / pageWidth with outHeight / pageHeight without rounding.
    int64_t width = outWidth;
    int64_t height = outHeight;
    if (int64_t{outWidth} * pageHeight > int64_t{outHeight} * pageWidth) {
        width = int64_t{outHeight} * pageWidth / pageHeight;  // too wide: bars left and right
    } else {
        height = int64_t{outWidth} * pageHeight / pageWidth;  // too tall: bars above and below
    }
    return {static_cast<int32_t>((outWidth - width) / 2), static_cast<int32_t>((outHeight - height) / 2),
            static_cast<int32_t>(width), static_cast<int32_t>(height)};
}
