// A fixture with the display service open on SDL's dummy video driver: real pages and a
// real event queue, no window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/display_service.h"

class DummyScreen : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
        setPages(display, 0, 1);
    }
    void TearDown() override { closeScreen(display); }

    DisplayService display;
};
