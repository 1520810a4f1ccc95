// x11_visibility.cpp - X11's VisibilityNotify, which tells a window that is mapped but fully
// covered by others, and the wait of a window no one sees on X11. SDL selects no such events
// on its window and translates none, so they are asked for here, on SDL's own connection,
// and read from SDL as SDL_SYSWMEVENT. Under a compositing manager every window counts as
// uncovered, and frames go on as before.
#include <X11/Xlib.h>
#include <poll.h>

#include "display/display_platform.h"
#include "display/window_system.h"

unsigned long watchX11Visibility(SDL_Window* window) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        return 0;
    }
    Display* display = wm.info.x11.display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, wm.info.x11.window, &attributes) == 0) {
        return 0;
    }
    // The mask is this connection's, SDL's own: what SDL asked for stays asked for.
    XSelectInput(display, wm.info.x11.window, attributes.your_event_mask | VisibilityChangeMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return wm.info.x11.window;
}

std::optional<VisibilityChange> x11VisibilityChange(const SDL_Event& event, unsigned long x11Window) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != VisibilityNotify || x.xvisibility.window != x11Window) {
        return std::nullopt;
    }
    return visibilityChangeFromX11(x.xvisibility.state);
}

bool waitX11(SDL_Window* window, int stopFd, int timeoutMs) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        return false;
    }
    Display* display = wm.info.x11.display;
    // Events Xlib has read already wake nothing: they are SDL's to take at once.
    if (XEventsQueued(display, QueuedAfterFlush) > 0) {
        return true;
    }
    pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopFd, POLLIN, 0}};
    poll(ready, stopFd >= 0 ? 2 : 1, timeoutMs);  // EINTR too: the caller looks again
    return true;
}
