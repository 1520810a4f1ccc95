// Where a window of any size shows the page: the rectangle the picture is scaled into.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/picture_fit.h"

namespace {

// Where a window of any size shows the 800 x 600 picture: at the largest whole scale that
// fits, centred; below 1:1 the largest 4:3 rectangle, centred.
TEST(FitPicture, LargestWholeScaleCentredElseLargestFourByThree) {
    struct Case {
        int32_t width;
        int32_t height;
        PictureRect expected;
    };
    const Case cases[] = {
        {800, 600, {0, 0, 800, 600}},       // the page's own size: 1:1
        {1600, 1200, {0, 0, 1600, 1200}},   // exactly twice
        {1920, 1080, {560, 240, 800, 600}}, // full HD: 1:1, as 1080 has room for only 1.8 times
        {1000, 700, {100, 50, 800, 600}},   // room for 1.17 times: 1:1, bars all round
        {1272, 970, {236, 185, 800, 600}},  // scale 2's 636 x 485 units: 1:1, not scaled down
        {2399, 1800, {399, 300, 1600, 1200}}, // one pixel short of 3 wide: 2, centred
        {2400, 1800, {0, 0, 2400, 1800}},   // exactly three times
        {800, 1000, {0, 200, 800, 600}},    // too tall: bars above and below
        {799, 600, {0, 0, 799, 599}},       // one pixel short of 1:1: scaled down, 4:3
        {640, 480, {0, 0, 640, 480}},       // smaller than the page
        {600, 800, {0, 175, 600, 450}},     // narrow and tall: bars above and below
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
