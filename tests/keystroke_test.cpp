// Which events end the run: each kind of event as the display service reads it, and the
// queue as the frame loop drains it, on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "display/keystroke.h"
#include "field/field_model.h"
#include "screen_fixture.h"
#include "sdl_events.h"

namespace {

// An empty kind marks an event that must yield no keystroke, so the run goes on past it.
// SDLK_UNKNOWN still counts as a key: a key press ends the run unless it is one of the modifiers
// or locks, whether or not SDL can name it.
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
        {"quit (the last window closed, a Wayland connection gone)", ofType(SDL_QUIT), KeystrokeKind::CloseRequest},
        {"window close", windowEvent(SDL_WINDOWEVENT_CLOSE), KeystrokeKind::CloseRequest},
        {"window exposed", windowEvent(SDL_WINDOWEVENT_EXPOSED), std::nullopt},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Keystroke> got = keystrokeFromEvent(c.event);
        // Stops the test on a mismatch, so that below a value in got guarantees one in c.kind and
        // both may be dereferenced.
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->kind, *c.kind) << c.name;
        }
    }
    // The table compares only kinds; this checks that the keycode is carried through as well.
    EXPECT_EQ(keystrokeFromEvent(keyDown(SDLK_q))->key, SDLK_q);
}

// The loop with SDL's dummy driver: real event queue, no window.
class QueuedEvents : public DummyScreen {
protected:
    // Built anew for each test, since GoogleTest constructs a fresh fixture object every time.
    ParticleField field = initField(FieldConfig{});
};

TEST_F(QueuedEvents, ThousandsOfKeysEndTheRunAfterOneFrame) {
    for (int k = 0; k < 5000; ++k) {
        SDL_Event e = keyDown(SDLK_a);
        // SDL_PushEvent returns 1 only when the event was queued (0 if filtered, negative on
        // failure), so all 5000 presses are known to be waiting before the frame runs.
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
    // The first frame meets the focus event and six modifier presses, the second whatever the
    // first left behind; neither may end the run. The space afterwards shows that keys are still
    // being read.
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
    // This first call has to pass over the Shift press to reach x, and must leave y for the next
    // call.
    EXPECT_EQ(pollKey(display)->key, SDLK_x);
    EXPECT_EQ(pollKey(display)->key, SDLK_y);
    EXPECT_FALSE(pollKey(display).has_value());
}

// SIGINT and SIGTERM once the screen is open: a close request the loop reads (were they left
// to their default action, this test's process would end here). Closing the screen gives
// back the default action, and a signal the process had ignored stays ignored throughout.
TEST(StopSignals, AreCloseRequestsWhileTheScreenIsOpen) {
    // SDL reads the variable when its video system starts, so it must be set before openScreen;
    // the 1 overwrites a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const auto handler = [](int signal) {
        struct sigaction now {};
        // With a null new action, sigaction only reports the current one, so looking does not
        // disturb what is being tested.
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    // Each pass opens and closes its own screen, so the second also covers opening again after a
    // close.
    for (const int signal : {SIGINT, SIGTERM}) {
        DisplayService display;
        std::string error;
        ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
        // The queue is shown to hold no keystroke first, so the close request found below can only
        // stem from the signal.
        EXPECT_FALSE(pollKey(display).has_value()) << "signal " << signal;
        // In this thread raise returns only after a handler has run, so the next poll can expect
        // the request without waiting.
        ASSERT_EQ(raise(signal), 0);
        const std::optional<Keystroke> key = pollKey(display);
        ASSERT_TRUE(key.has_value()) << "signal " << signal;
        EXPECT_EQ(key->kind, KeystrokeKind::CloseRequest) << "signal " << signal;
        closeScreen(display);
        EXPECT_EQ(handler(signal), SIG_DFL) << "signal " << signal << " after closeScreen";
    }
    // Ignored before the screen opens, because openScreen has to find that setting and leave it
    // alone.
    ASSERT_NE(signal(SIGINT, SIG_IGN), SIG_ERR);
    DisplayService display;
    std::string error;
    ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
    EXPECT_EQ(handler(SIGINT), SIG_IGN);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_FALSE(pollKey(display).has_value()) << "an ignored SIGINT asked the loop to end";
    closeScreen(display);
    EXPECT_EQ(handler(SIGINT), SIG_IGN);
    // Signal actions belong to the whole process and would outlast this test.
    signal(SIGINT, SIG_DFL);
}

}  // namespace
