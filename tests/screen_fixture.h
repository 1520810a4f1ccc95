// Fixtures with the display service open on SDL's dummy video driver: real pages and a real
// event queue, no window. Shared by the tests of the pages, the frame loop and the keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

class DummyScreen : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
        setPages(display, 0, 1);
        // Each page must be memory of its own here, or a check of one page against the
        // other could not fail.
        ASSERT_NE(display.pages[0], display.pages[1]) << "the dummy driver's pages are one memory";
    }
    void TearDown() override { closeScreen(display); }

    uint32_t pixel(int32_t page, int32_t column, int32_t row) const {
        return display.pages[page][row * display.width + column];
    }
    int64_t litPixels(int32_t page) const {
        int64_t lit = 0;
        for (int32_t k = 0; k < display.width * display.height; ++k) {
            lit += display.pages[page][k] != 0 ? 1 : 0;
        }
        return lit;
    }

    DisplayService display;
    // Room for the pixels of every particle of the program's field.
    DrawnPixels drawn = makeDrawnPixels(FieldConfig{}.particleCount);
};
