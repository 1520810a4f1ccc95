// The display service's decisions that need no window: which events end the run, and the
// frame pacer's schedule on an injected clock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "display/picture_fit.h"
#include "field/field_model.h"
#include "screen_fixture.h"

namespace {

SDL_Event keyDown(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event ofType(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event windowEvent(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

TEST(KeystrokeFromEvent, KeysCloseAndQuitEndTheRunModifiersDoNot) {
    struct Case {
        const char* name;
        SDL_Event event;
        std::optional<KeystrokeKind> kind;
    };
    const Case cases[] = {
        {"letter", keyDown(SDLK_a), KeystrokeKind::Key},
        {"Enter", keyDown(SDLK_RETURN), KeystrokeKind::Key},
        {"Escape", keyDown(SDLK_ESCAPE), KeystrokeKind::Key},
        {"arrow", keyDown(SDLK_LEFT), KeystrokeKind::Key},
        {"function key", keyDown(SDLK_F5), KeystrokeKind::Key},
        {"space", keyDown(SDLK_SPACE), KeystrokeKind::Key},
        {"unknown key", keyDown(SDLK_UNKNOWN), KeystrokeKind::Key},
        {"left Shift", keyDown(SDLK_LSHIFT), std::nullopt},
        {"right Shift", keyDown(SDLK_RSHIFT), std::nullopt},
        {"Ctrl", keyDown(SDLK_LCTRL), std::nullopt},
        {"right Ctrl", keyDown(SDLK_RCTRL), std::nullopt},
        {"Alt", keyDown(SDLK_LALT), std::nullopt},
        {"AltGr as right Alt", keyDown(SDLK_RALT), std::nullopt},
        {"AltGr as mode switch", keyDown(SDLK_MODE), std::nullopt},
        {"Super", keyDown(SDLK_LGUI), std::nullopt},
        {"right Super", keyDown(SDLK_RGUI), std::nullopt},
        {"Caps Lock", keyDown(SDLK_CAPSLOCK), std::nullopt},
        {"Num Lock", keyDown(SDLK_NUMLOCKCLEAR), std::nullopt},
        {"Scroll Lock", keyDown(SDLK_SCROLLLOCK), std::nullopt},
        {"key release", ofType(SDL_KEYUP), std::nullopt},
        {"text input", ofType(SDL_TEXTINPUT), std::nullopt},
        {"mouse motion", ofType(SDL_MOUSEMOTION), std::nullopt},
        {"quit (close button, SIGINT, SIGTERM)", ofType(SDL_QUIT), KeystrokeKind::CloseRequest},
        {"window close", windowEvent(SDL_WINDOWEVENT_CLOSE), KeystrokeKind::CloseRequest},
        {"window exposed", windowEvent(SDL_WINDOWEVENT_EXPOSED), std::nullopt},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Keystroke> got = keystrokeFromEvent(c.event);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->kind, *c.kind) << c.name;
        }
    }
    EXPECT_EQ(keystrokeFromEvent(keyDown(SDLK_q))->key, SDLK_q);
}

constexpr int64_t ms = 1'000'000;

TEST(FramePacer, SleepsToEachDeadlineAndReanchorsAfterAStall) {
    struct Step {
        const char* name;
        int64_t now;
        int64_t delay;
    };
    // Period 16 ms, first wait at t = 100 ms.
    const Step steps[] = {
        {"first frame shows at once", 100 * ms, 0},
        {"quick frame sleeps the rest", 103 * ms, 13 * ms},
        {"deadlines do not drift with oversleep", 116 * ms + 300'000, 15'700'000},
        {"a late frame does not sleep", 150 * ms, 0},  // deadline 148
        {"and the schedule catches up", 151 * ms, 13 * ms},  // deadline 164
        {"a long stall re-anchors", 400 * ms, 0},
        {"counting from the stall", 401 * ms, 15 * ms},
    };
    FramePacer pacer;
    pacer.periodNs = 16 * ms;
    for (const Step& s : steps) {
        EXPECT_EQ(pacerDelayNs(pacer, s.now), s.delay) << s.name << " at " << s.now;
    }
}

TEST(FramePacer, APresentThatWaitsForTheRetraceStopsTheSleep) {
    FramePacer pacer;
    pacer.periodNs = 16 * ms;
    EXPECT_EQ(pacerDelayNs(pacer, 0), 0);
    EXPECT_EQ(pacerDelayNs(pacer, 2 * ms), 14 * ms);
    for (int k = 0; k < 8; ++k) {
        pacerObservePresent(pacer, 15 * ms);  // real vsync: the present blocks most of a period
    }
    ASSERT_TRUE(pacer.presentPaces);
    EXPECT_EQ(pacerDelayNs(pacer, 40 * ms), 0) << "no frame may wait twice";
    pacerObservePresent(pacer, 10 * ms);  // in between: keeps its mind
    EXPECT_TRUE(pacer.presentPaces);
    for (int k = 0; k < 8; ++k) {
        pacerObservePresent(pacer, 100'000);  // hidden window: presents return at once
    }
    ASSERT_FALSE(pacer.presentPaces);
    EXPECT_EQ(pacerDelayNs(pacer, 500 * ms), 0);
    EXPECT_EQ(pacerDelayNs(pacer, 501 * ms), 15 * ms) << "sleeps again, from a fresh anchor";
}

}  // namespace

namespace {

// The loop with SDL's dummy driver: real event queue, no window.
class QueuedEvents : public DummyScreen {
protected:
    ParticleField field = initField(FieldConfig{});
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
};

TEST_F(QueuedEvents, ThousandsOfKeysEndTheRunAfterOneFrame) {
    for (int k = 0; k < 5000; ++k) {
        SDL_Event e = keyDown(SDLK_a);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << "event " << k;
    }
    EXPECT_TRUE(runFrame(display, field, drawn));
}

TEST_F(QueuedEvents, ModifiersSynthesisedOnFocusDoNotEndTheRun) {
    SDL_Event focus = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_PushEvent(&focus);
    for (SDL_Keycode sym : {SDLK_LSHIFT, SDLK_LCTRL, SDLK_LALT, SDLK_RALT, SDLK_LGUI, SDLK_NUMLOCKCLEAR}) {
        SDL_Event e = keyDown(sym);
        SDL_PushEvent(&e);
    }
    EXPECT_FALSE(runFrame(display, field, drawn));
    EXPECT_FALSE(runFrame(display, field, drawn));
    SDL_Event key = keyDown(SDLK_SPACE);
    SDL_PushEvent(&key);
    EXPECT_TRUE(runFrame(display, field, drawn));
}

TEST_F(QueuedEvents, TheOldestKeystrokeComesFirstAndTheRestStayQueued) {
    for (SDL_Keycode sym : {SDLK_LSHIFT, SDLK_x, SDLK_y}) {
        SDL_Event e = keyDown(sym);
        SDL_PushEvent(&e);
    }
    EXPECT_EQ(pollKey(display)->key, SDLK_x);
    EXPECT_EQ(pollKey(display)->key, SDLK_y);
    EXPECT_FALSE(pollKey(display).has_value());
}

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
