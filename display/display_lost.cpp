// display_lost.cpp - telling, mid-run, that the display has gone away.
//
// On X11, Xlib finds out inside whichever call meets the broken connection, and its I/O error
// handler must not return: the one installed here writes the program's one line and ends the
// process with status 1 (Xlib's own writes its line and does the same). SDL 2.26's Wayland
// backend instead turns a broken connection into SDL_QUIT, the event a SIGTERM or the last
// window's close also gives: there libwayland is asked whether the connection still holds.
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_platform.h"
#include "display/window_system.h"

namespace {

// Written before the connection can break: the handler formats nothing.
char x11LostLine[512];
XIOErrorHandler previousHandler = nullptr;
bool watching = false;

int x11ConnectionLost(Display* /*x*/) {
    const std::size_t length = std::strlen(x11LostLine);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, x11LostLine, length);
    std::exit(1);
}

}  // namespace

void watchDisplayConnection(SDL_Window* window, const char* programName) {
    SDL_SysWMinfo wm;
    if (watching || !windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        return;
    }
    std::snprintf(x11LostLine, sizeof x11LostLine, "%s: lost the display: the connection to the X server on %s broke\n",
                  programName, DisplayString(wm.info.x11.display));
    previousHandler = XSetIOErrorHandler(x11ConnectionLost);
    watching = true;
}

void unwatchDisplayConnection() {
    if (watching) {
        XSetIOErrorHandler(previousHandler);
        previousHandler = nullptr;
        watching = false;
    }
}

bool displayConnectionLost(SDL_Window* window, std::string& reason) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_WAYLAND, wm)) {
        return false;
    }
    const int error = wl_display_get_error(wm.info.wl.display);
    if (error == 0) {
        return false;
    }
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    reason = std::string("the connection to the Wayland compositor") +
             (name != nullptr && name[0] != '\0' ? std::string(" ") + name : std::string()) +
             " broke: " + std::strerror(error);
    return true;
}
