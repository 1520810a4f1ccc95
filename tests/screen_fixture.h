// Fixtures with the display service open on SDL's dummy video driver: real pages and a real
// event queue, no window. Shared by the tests of the pages, the frame loop and the keys. In
// the web build, under Node, there is no canvas to open: the frame loop's tests draw on two
// pages of the web's pixels (bluePixel) made here, with no service behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

class DummyScreen : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__EMSCRIPTEN__)
        display.width = FieldConfig{}.screenWidth;
        display.height = FieldConfig{}.screenHeight;
        for (std::vector<uint32_t>& page : webPages) {
            page.assign(static_cast<std::size_t>(display.width) * display.height, blackPixel);
        }
        display.pages[0] = webPages[0].data();
        display.pages[1] = webPages[1].data();
#else
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
        setPages(display, 0, 1);
        // Each page must be memory of its own here, or a check of one page against the
        // other could not fail.
        ASSERT_NE(display.pages[0], display.pages[1]) << "the dummy driver's pages are one memory";
#endif
    }
    void TearDown() override {
#if !defined(__EMSCRIPTEN__)
        closeScreen(display);
#endif
    }

    uint32_t pixel(int32_t page, int32_t column, int32_t row) const {
        return display.pages[page][row * display.width + column];
    }
    int64_t litPixels(int32_t page) const {
        int64_t lit = 0;
        for (int32_t k = 0; k < display.width * display.height; ++k) {
            lit += display.pages[page][k] != blackPixel ? 1 : 0;
        }
        return lit;
    }

    DisplayService display;
#if defined(__EMSCRIPTEN__)
    std::vector<uint32_t> webPages[2];
#endif
    // Room for the pixels of every particle of the program's field.
    DrawnPixels drawn = makeDrawnPixels(FieldConfig{}.particleCount);
};
