// The display service's decisions that need no window: which events end the run, the frame
// pacer's schedule on an injected clock, the window's size for the desktop's scale and room,
// and the program's name as the window's title.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/program_name.h"
#include "display/display_service.h"
#include "display/frame_loop.h"
#include "display/picture_fit.h"
#include "display/window_size.h"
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

// The window's title and the start of every message: the file name without folder and
// extension, control characters and malformed UTF-8 replaced by U+FFFD.
TEST(ProgramName, FileNameWithoutFolderOrExtensionAndNoControlCharacters) {
    struct Case {
        const char* argv0;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/bin/attractor", "attractor"},
        {"./build/attractor.exe", "attractor"},
        {"attractor", "attractor"},
        {"/opt/.hidden", ".hidden"},
        {"", "attractor"},
        {nullptr, "attractor"},
        {"/tmp/dir/", "attractor"},
        {"/tmp/a\nb", "a\xEF\xBF\xBD" "b"},              // a newline
        {"/tmp/tab\there", "tab\xEF\xBF\xBDhere"},        // a tab
        {"/tmp/esc\x1b[31m", "esc\xEF\xBF\xBD[31m"},       // a terminal's escape
        {"/tmp/del\x7f", "del\xEF\xBF\xBD"},
        {"/tmp/c1\xC2\x85", "c1\xEF\xBF\xBD"},            // NEL, a C1 control
        {"/tmp/caf\xC3\xA9", "caf\xC3\xA9"},               // valid UTF-8 stays
        {"/tmp/\xE7\xB2\x92\xF0\x9F\x8C\x80", "\xE7\xB2\x92\xF0\x9F\x8C\x80"},
        {"/tmp/latin1\xE9", "latin1\xEF\xBF\xBD"},          // a lone byte that is not UTF-8
        {"/tmp/cut\xE7\xB2", "cut\xEF\xBF\xBD\xEF\xBF\xBD"}, // a sequence cut short
        {"/tmp/long\xC0\xAF", "long\xEF\xBF\xBD\xEF\xBF\xBD"}, // an overlong '/'
        {"/tmp/half\xED\xA0\x80", "half\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
    };
    for (const Case& c : cases) {
        const std::string got = programName(c.argv0);
        EXPECT_EQ(got, c.expected) << "argv[0] " << ::testing::PrintToString(std::string(c.argv0 ? c.argv0 : "(null)"));
    }
}

}  // namespace
