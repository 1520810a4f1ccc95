// display_lost.cpp - telling, mid-run, that the display has gone away.
//
// On X11, Xlib finds out inside whichever call meets the broken connection, and its I/O error
// handler must not return: the one installed here, before SDL connects, writes the program's
// one line and ends the process with status 1 (Xlib's own writes two lines and does the
// same). SDL 2.26's Wayland backend instead turns a broken connection into SDL_QUIT, the
// event the last window's close also gives: there libwayland is asked whether the connection
// still holds.
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "display/display_platform.h"
#include "display/utf8_text.h"
#include "display/window_system.h"

namespace {

// Written before the connection can break: the handler formats nothing. xcb also gives up on
// a connection when it cannot allocate (errno ENOMEM), which is no lost display.
char x11LostLine[1024];
char x11MemoryLine[512];
XIOErrorHandler previousHandler = nullptr;
bool watching = false;

void formatLine(char (&line)[sizeof x11LostLine], const char* programName, const char* server) {
    if (std::snprintf(line, sizeof line, "%s: lost the display: the connection to the X server%s%s broke\n", programName,
                      server[0] != '\0' ? " on " : "", server) >= static_cast<int>(sizeof line)) {
        line[sizeof line - 2] = '\n';
    }
}

int x11ConnectionLost(Display* /*x*/) {
    const char* const line = errno == ENOMEM ? x11MemoryLine : x11LostLine;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
    std::exit(1);
}

// The Wayland guard's thread, and what tells it to stop.
std::thread guardThread;
std::mutex guardMutex;
std::condition_variable guardWake;
bool guardStop = false;

void guardWayland(wl_display* display, std::string line) {
    std::unique_lock<std::mutex> lock(guardMutex);
    while (!guardStop) {
        guardWake.wait_for(lock, std::chrono::milliseconds(20));
        const int error = wl_display_get_error(display);
        if (error != 0 && !guardStop) {
            line += std::strerror(error);
            line += '\n';
            [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
            _exit(1);  // the main thread is inside SDL, which will not come back
        }
    }
}

}  // namespace

void guardWaylandWaits(SDL_Window* window, const char* programName) {
    SDL_SysWMinfo wm;
    if (guardThread.joinable() || !windowSystemInfo(window, SDL_SYSWM_WAYLAND, wm)) {
        return;
    }
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about a sum of these strings.
    std::string line = programName;
    line += ": lost the display: the connection to the Wayland compositor";
    if (name != nullptr && name[0] != '\0') {
        line += ' ';
        line += escapedText(name);
    }
    line += " broke: ";
    guardStop = false;
    guardThread = std::thread(guardWayland, wm.info.wl.display, std::move(line));
}

void unguardWaylandWaits() {
    if (guardThread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(guardMutex);
            guardStop = true;
        }
        guardWake.notify_one();
        guardThread.join();
    }
}

void watchDisplayConnection(const char* programName) {
    if (watching) {
        return;
    }
    formatLine(x11LostLine, programName, "");
    if (std::snprintf(x11MemoryLine, sizeof x11MemoryLine, "%s: not enough memory\n", programName) >=
        static_cast<int>(sizeof x11MemoryLine)) {
        x11MemoryLine[sizeof x11MemoryLine - 2] = '\n';
    }
    previousHandler = XSetIOErrorHandler(x11ConnectionLost);
    watching = true;
}

void nameWatchedDisplay(SDL_Window* window, const char* programName) {
    SDL_SysWMinfo wm;
    if (watching && windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        // DISPLAY may hold anything: shown escaped, on the one line.
        formatLine(x11LostLine, programName, escapedText(DisplayString(wm.info.x11.display)).c_str());
    }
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
    reason = waylandLostReason(error);
    return true;
}

std::string waylandLostReason(int error) {
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    return std::string("the connection to the Wayland compositor") +
           (name != nullptr && name[0] != '\0' ? std::string(" ") + name : std::string()) + " broke: " +
           std::strerror(error);
}
