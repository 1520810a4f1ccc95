// Where a window of any size shows the page: the rectangle the picture is scaled into.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/picture_fit.h"

namespace {

// Where a window of any size shows the 800 x 600 picture: the largest 4:3 rectangle, centred.
TEST(FitPicture, LargestFourByThreeRectangleCentred) {
    struct Case {
        int32_t width;
        int32_t height;
        PictureRect expected;
    };
    const Case cases[] = {
        {800, 600, {0, 0, 800, 600}},       // the page's own size: 1:1
        {1600, 1200, {0, 0, 1600, 1200}},   // exactly twice
        {1920, 1080, {240, 0, 1440, 1080}}, // full HD: bars left and right
        {1000, 700, {33, 0, 933, 700}},     // 933.3 wide, rounded down, centred
        {800, 1000, {0, 200, 800, 600}},    // too tall: bars above and below
        {640, 480, {0, 0, 640, 480}},       // smaller than the page
        {3, 1, {1, 0, 1, 1}},               // tiny: one pixel, centred
        {0, 600, {0, 0, 0, 0}},             // minimised: nothing to draw
    };
    for (const Case& c : cases) {
        const PictureRect got = fitPicture(c.width, c.height, 800, 600);
        EXPECT_TRUE(got.x == c.expected.x && got.y == c.expected.y && got.width == c.expected.width &&
                    got.height == c.expected.height)
            << c.width << "x" << c.height << ": expected " << c.expected.width << "x" << c.expected.height << " at "
            << c.expected.x << "," << c.expected.y << ", got " << got.width << "x" << got.height << " at " << got.x
            << "," << got.y;
    }
}

}  // namespace
