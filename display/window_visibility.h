// window_visibility.h - whether anyone can see the window, from what the window system says.
//
// A window that is hidden, minimised, on a workspace not shown, or fully covered gets no
// frames: the loop neither steps nor draws, and waits in the window system's event wait
// instead, woken only by the window system or a stop signal. Each window system says it its own way, and each
// way is one change here: SDL's window events (X11's unmap and _NET_WM_STATE_HIDDEN), X11's
// VisibilityNotify, and on Wayland the compositor's frame callbacks, which a surface it does
// not show stops receiving (xdg_toplevel's suspended state among them). Pure, and declared
// without SDL's headers, so tests can feed it made-up events.
#pragma once

#include <cstdint>
#include <optional>

union SDL_Event;

enum class VisibilityChange {
    Shown,       // mapped
    Hidden,      // unmapped
    Minimised,   // iconified
    Restored,    // neither minimised nor iconified any more (restored or maximised)
    Exposed,     // some of it must be drawn again: something of it can be seen
    Covered,     // X11: fully obscured
    Uncovered,   // X11: partly or not at all obscured
    FramesHeld,  // Wayland: the compositor's frame callback has not come for a while
    FrameDone,   // Wayland: it came
    Resized,     // a compositor that resizes a window waits for a frame of the new size
};

struct WindowVisibility {
    bool mapped = true;  // the window is shown before the first frame
    bool minimised = false;
    bool covered = false;
    bool framesHeld = false;
};

// The most the loop sleeps in the event wait of a window no one sees, in milliseconds, where
// that wait cannot also wait on the stop signals; where it can, it sleeps until the window
// system or a signal wakes it.
inline constexpr int32_t unseenWakeMs = 1000;

void noteVisibility(WindowVisibility& visibility, VisibilityChange change);

// Whether frames are worth drawing: the window is mapped, not minimised, not covered, and
// the compositor (where it paces frames) asks for them.
bool windowSeen(const WindowVisibility& visibility);

// The change an SDL window event tells, if any.
std::optional<VisibilityChange> visibilityChangeFromEvent(const SDL_Event& event);

// The change an X11 VisibilityNotify of that state tells (VisibilityUnobscured,
// VisibilityPartiallyObscured or VisibilityFullyObscured).
std::optional<VisibilityChange> visibilityChangeFromX11(int32_t state);
