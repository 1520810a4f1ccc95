// window_visibility.cpp - the decision whether the window is seen.
#include "display/window_visibility.h"

#include <SDL.h>
#if !defined(_WIN32)
#include <X11/X.h>
#endif

void noteVisibility(WindowVisibility& visibility, VisibilityChange change) {
    switch (change) {
        case VisibilityChange::Shown:
            visibility.mapped = true;
            break;
        case VisibilityChange::Hidden:
            visibility.mapped = false;
            break;
        case VisibilityChange::Minimised:
            visibility.minimised = true;
            break;
        case VisibilityChange::Restored:
            visibility.minimised = false;
            break;
        case VisibilityChange::Exposed:
            // Only a viewable window is exposed: a window manager that keeps an iconified
            // window mapped, or says nothing when it restores one, still gets frames again.
            visibility.minimised = false;
            visibility.covered = false;
            break;
        case VisibilityChange::Covered:
            visibility.covered = true;
            break;
        case VisibilityChange::Uncovered:
            visibility.covered = false;
            break;
        case VisibilityChange::FramesHeld:
            visibility.framesHeld = true;
            break;
        case VisibilityChange::FrameDone:
        case VisibilityChange::Resized:
            // A compositor may hold its frame callbacks until the window has committed a
            // frame at the size it was given: one frame goes, and the wait begins again.
            visibility.framesHeld = false;
            break;
    }
}

bool windowSeen(const WindowVisibility& visibility) {
    return visibility.mapped && !visibility.minimised && !visibility.covered && !visibility.framesHeld;
}

std::optional<VisibilityChange> visibilityChangeFromEvent(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) {
        return std::nullopt;
    }
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
            return VisibilityChange::Shown;
        case SDL_WINDOWEVENT_HIDDEN:
            return VisibilityChange::Hidden;
        case SDL_WINDOWEVENT_MINIMIZED:
            return VisibilityChange::Minimised;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            return VisibilityChange::Restored;
        case SDL_WINDOWEVENT_EXPOSED:
            return VisibilityChange::Exposed;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return VisibilityChange::Resized;
        default:
            return std::nullopt;
    }
}

#if !defined(_WIN32)  // X11 alone reports how much of a window is covered
std::optional<VisibilityChange> visibilityChangeFromX11(int32_t state) {
    switch (state) {
        case VisibilityFullyObscured:
            return VisibilityChange::Covered;
        case VisibilityUnobscured:
        case VisibilityPartiallyObscured:
            return VisibilityChange::Uncovered;
        default:
            return std::nullopt;
    }
}
#endif
