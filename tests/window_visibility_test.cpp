// Whether the window is seen: the changes each window system reports, in the orders they
// come, and the window events and X11 visibility states that make them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/X.h>

#include <initializer_list>
#include <optional>

#include "display/window_visibility.h"
#include "sdl_events.h"

namespace {

using C = VisibilityChange;

TEST(WindowVisibility, SeenOnlyMappedUnminimisedUncoveredAndAskedForFrames) {
    struct Case {
        const char* name;
        std::initializer_list<VisibilityChange> changes;
        bool seen;
    };
    const Case cases[] = {
        {"as opened", {}, true},
        {"unmapped", {C::Hidden}, false},
        {"mapped again", {C::Hidden, C::Shown}, true},
        // X11 under a window manager: unmapped and _NET_WM_STATE_HIDDEN, in either order.
        {"iconified", {C::Hidden, C::Minimised}, false},
        {"iconified, state first", {C::Minimised, C::Hidden}, false},
        {"mapped, still iconified", {C::Hidden, C::Minimised, C::Shown}, false},
        {"restored", {C::Hidden, C::Minimised, C::Shown, C::Restored}, true},
        {"restored, state first", {C::Minimised, C::Hidden, C::Restored, C::Shown}, true},
        {"restored but not mapped", {C::Hidden, C::Minimised, C::Restored}, false},
        // A window manager that keeps an iconified window mapped, or restores it silently:
        // an expose means part of it is on the screen.
        {"minimised, then exposed", {C::Minimised, C::Exposed}, true},
        {"covered", {C::Covered}, false},
        {"partly uncovered", {C::Covered, C::Uncovered}, true},
        {"covered, then exposed", {C::Covered, C::Exposed}, true},
        {"an expose does not map", {C::Hidden, C::Exposed}, false},
        {"uncovered while minimised", {C::Minimised, C::Covered, C::Uncovered}, false},
        // Wayland: only the compositor's frame callback says so.
        {"frames held", {C::FramesHeld}, false},
        {"frame done", {C::FramesHeld, C::FrameDone}, true},
        {"an expose is no frame callback", {C::FramesHeld, C::Exposed}, false},
        {"frame done while unmapped", {C::FramesHeld, C::Hidden, C::FrameDone}, false},
        // A compositor may hold its callbacks until a frame of the new size comes.
        {"resized while frames are held", {C::FramesHeld, C::Resized}, true},
        {"resized while iconified", {C::Hidden, C::Minimised, C::Resized}, false},
    };
    for (const Case& c : cases) {
        WindowVisibility visibility;
        for (const VisibilityChange change : c.changes) {
            noteVisibility(visibility, change);
        }
        EXPECT_EQ(windowSeen(visibility), c.seen) << c.name;
    }
}

TEST(WindowVisibility, FromWindowEventsAndX11States) {
    struct Case {
        const char* name;
        std::optional<VisibilityChange> got;
        std::optional<VisibilityChange> expected;
    };
    const SDL_Event key = ofType(SDL_KEYDOWN);
    const Case cases[] = {
        {"shown", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_SHOWN)), C::Shown},
        {"hidden", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_HIDDEN)), C::Hidden},
        {"minimised", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED)), C::Minimised},
        {"restored", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_RESTORED)), C::Restored},
        {"maximised", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_MAXIMIZED)), C::Restored},
        {"exposed", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_EXPOSED)), C::Exposed},
        {"resized", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)), C::Resized},
        {"moved", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_MOVED)), std::nullopt},
        {"focus lost", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)), std::nullopt},
        {"close", visibilityChangeFromEvent(windowEvent(SDL_WINDOWEVENT_CLOSE)), std::nullopt},
        {"a key", visibilityChangeFromEvent(key), std::nullopt},
        {"fully obscured", visibilityChangeFromX11(VisibilityFullyObscured), C::Covered},
        {"partly obscured", visibilityChangeFromX11(VisibilityPartiallyObscured), C::Uncovered},
        {"unobscured", visibilityChangeFromX11(VisibilityUnobscured), C::Uncovered},
        {"no such state", visibilityChangeFromX11(7), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

}  // namespace
