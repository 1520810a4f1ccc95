// The display service's two pages: plots that stay inside the work page, and a copy that
// shows the work page whole, on SDL's dummy video driver (no window).
#include <gtest/gtest.h>
#include <unistd.h>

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

// Pages start black without anything clearing them, and the one the presenter does not use
// (page 1 here lives in SDL's surface) never takes memory: one pixel drawn is one memory page.
TEST_F(Pages, OwnPagesTakeMemoryOnlyWhereTouched) {
    EXPECT_EQ(residentPageBytes(display), 0u) << "opening the screen wrote or read a page that starts black";
    plotPixel(display, 799, 599, 0xff);
    const std::size_t memoryPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(residentPageBytes(display), memoryPage);
    clearWorkPage(display);
    const std::size_t pageBytes = static_cast<std::size_t>(display.width) * static_cast<std::size_t>(display.height) * 4;
    EXPECT_EQ(residentPageBytes(display), (pageBytes + memoryPage - 1) / memoryPage * memoryPage)
        << "clearing the work page should touch it whole, and the other page not at all";
}

}  // namespace
