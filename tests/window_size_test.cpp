// The size the window opens at for the desktop's scale and the room the screen leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "display/window_size.h"

namespace {

// The size the window opens at: the page times the desktop's scale where it fits the room
// (the usable area less the frame), a smaller whole scale where that fits, else the largest
// 4:3 size that does.
TEST(ChooseWindowSize, WholeScalesWhereTheyFitTheLargestFourByThreeElsewhere) {
    struct Case {
        const char* name;
        int32_t scale;
        int32_t roomWidth;
        int32_t roomHeight;
        WindowSize expected;
    };
    const Case cases[] = {
        {"a desktop with room", 1, 1022, 743, {800, 600}},
        {"exactly the page's size", 1, 800, 600, {800, 600}},
        {"room unknown", 1, 0, 0, {800, 600}},
        {"room unknown at 200 %", 2, 0, 0, {1600, 1200}},
        {"200 % with room", 2, 3838, 2131, {1600, 1200}},
        {"200 % on a screen too low for it", 2, 1918, 1055, {800, 600}},
        {"300 % where only twice fits", 3, 2558, 1415, {1600, 1200}},
        {"1024 x 600 under a frame of 1, 1, 20, 5", 1, 1022, 575, {764, 573}},
        {"640 x 480 under the same frame", 1, 638, 455, {604, 453}},
        {"a screen narrower than the page", 1, 700, 900, {700, 525}},
        {"200 % on a small screen", 2, 638, 455, {604, 453}},
        {"one pixel short", 1, 800, 599, {796, 597}},
        {"no room at all", 1, 2, 2, {4, 3}},
        {"a scale beyond the maximum", 1000, 0, 0, {800 * maxDesktopScale, 600 * maxDesktopScale}},
        {"no scale", 0, 1022, 743, {800, 600}},
    };
    for (const Case& c : cases) {
        const WindowSize got = chooseWindowSize(800, 600, c.scale, c.roomWidth, c.roomHeight);
        EXPECT_TRUE(got.width == c.expected.width && got.height == c.expected.height)
            << c.name << ": scale " << c.scale << ", room " << c.roomWidth << "x" << c.roomHeight << ": expected "
            << c.expected.width << "x" << c.expected.height << ", got " << got.width << "x" << got.height;
    }
}

TEST(ScaleForDpi, WholeTimesNinetySixRoundedDownAtLeastOne) {
    struct Case {
        double dpi;
        int32_t expected;
    };
    const Case cases[] = {
        {96, 1}, {120, 1}, {144, 1}, {191.9, 1}, {192, 2}, {288, 3}, {0, 1}, {-192, 1}, {1e9, maxDesktopScale},
        {std::nan(""), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaleForDpi(c.dpi), c.expected) << "Xft.dpi " << c.dpi;
    }
}

}  // namespace
