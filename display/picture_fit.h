// picture_fit.h - where the page's picture goes in a window of any size.
//
// In device pixels: the page at the largest whole scale that fits the output, centred, the
// rest black bars, so every page pixel is a square of whole pixels (1:1 in a window a little
// larger than the page, 2:1 in one twice its size or a little more). Where not even 1:1
// fits, the largest rectangle of the page's shape that does, scaled down. Pure, for tests.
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
    const int32_t scale = outWidth / pageWidth < outHeight / pageHeight ? outWidth / pageWidth : outHeight / pageHeight;
    if (scale >= 1) {
        const int64_t width = int64_t{pageWidth} * scale;
        const int64_t height = int64_t{pageHeight} * scale;
        return {static_cast<int32_t>((outWidth - width) / 2), static_cast<int32_t>((outHeight - height) / 2),
                static_cast<int32_t>(width), static_cast<int32_t>(height)};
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
