// The display service's two pages: plots that stay inside the work page, and a copy that
// shows the work page whole, on SDL's dummy video driver (no window).
#include <gtest/gtest.h>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "screen_fixture.h"

namespace {

using Pages = DummyScreen;

TEST_F(Pages, PlotOutsideThePageChangesNothing) {
    const ScreenPoint outside[] = {{-1, 0}, {0, -1}, {800, 0}, {0, 600}, {800, 600}, {-2147483647 - 1, 5}};
    for (const ScreenPoint& p : outside) {
        plotPixel(display, p.column, p.row, 0xff);
    }
    EXPECT_EQ(litPixels(0), 0);
    plotPixel(display, 799, 599, 0xff);
    EXPECT_EQ(pixel(0, 799, 599), 0xffu);
}

TEST_F(Pages, ClearAndCopyMakeTheWindowBlack) {
    plotPixel(display, 3, 4, 0x80);
    copyPage(display, 0, 1);
    EXPECT_EQ(pixel(1, 3, 4), 0x80u);
    clearWorkPage(display);
    copyPage(display, 0, 1);
    EXPECT_EQ(litPixels(0), 0);
    EXPECT_EQ(litPixels(1), 0);
}

}  // namespace
