// display_lost.cpp - telling, mid-run, that the display has gone away.
//
// On X11, Xlib finds out inside whichever call meets the broken connection, and its I/O error
// handler must not return: the one installed here, before SDL connects, writes the program's
// one line and ends the process with status 1 (Xlib's own writes two lines and does the
// same). SDL 2.26's Wayland backend instead turns a broken connection into SDL_QUIT, the
// event the last window's close also gives: there libwayland is asked whether the connection
// still holds. But SDL's own GL path may hang or crash on a dead connection before that quit
// comes, so for the whole run on Wayland a thread waits for the compositor to hang up, and a
// fault once it has is taken for SDL's: either ends the process with the one line.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The Wayland guard: its thread, the line it writes, and what wakes it to stop. The line is
// made before the connection can break, so the crash handler formats nothing.
std::thread guardThread;
int guardWakeFd = -1;
wl_display* guardedDisplay = nullptr;
// The crash handler reads these two, on whichever thread faults: volatile sig_atomic_t, the
// only plain type a handler may read. The characters it writes are in place before the handler
// is.
volatile sig_atomic_t guardedFd = -1;  // SDL's connection
volatile sig_atomic_t waylandLostPrefix = 0;  // the length of the line up to its reason
char waylandLostLine[1024];
char brokenPipe[128];  // strerror(EPIPE), which a signal handler may not call
std::atomic<bool> waylandLineClaimed{false};
struct sigaction previousSegv {};

bool compositorHungUp(int fd) {
    pollfd peer{fd, POLLRDHUP, 0};
    return poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Writes the line with reason, once for the whole process, and ends it with status 1. A second
// caller (the crash handler and the thread at once) waits for the first's exit.
[[noreturn]] void endWaylandRun(const char* reason) {
    if (waylandLineClaimed.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    auto length = static_cast<std::size_t>(waylandLostPrefix);
    for (const char* c = reason; *c != '\0' && length < sizeof waylandLostLine - 1; ++c) {
        waylandLostLine[length++] = *c;
    }
    waylandLostLine[length++] = '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, waylandLostLine, length);
    _exit(1);
}

// SDL 2's GL and libdecor code can crash on the dead connection before the guard's thread is
// scheduled: a fault once the compositor has hung up is that, and ends the run with the line.
// Any other fault goes to the handler that was there before (the default, or a sanitizer's).
void onSegv(int signal, siginfo_t* info, void* context) {
    if (guardedFd >= 0 && compositorHungUp(guardedFd)) {
        endWaylandRun(brokenPipe);
    }
    sigaction(SIGSEGV, &previousSegv, nullptr);  // the fault comes again on return, to it
    (void)signal;
    (void)info;
    (void)context;
}

void guardWayland() {
    pollfd watched[2] = {{guardedFd, POLLRDHUP, 0}, {guardWakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((watched[1].revents & POLLIN) != 0 || (watched[0].revents & POLLNVAL) != 0) {
            return;
        }
        if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            // The main thread is inside SDL, which may never come back: the compositor is gone.
            const int error = wl_display_get_error(guardedDisplay);
            endWaylandRun(std::strerror(error != 0 ? error : EPIPE));
        }
    }
}

}  // namespace

void guardWaylandConnection(SDL_Window* window, const char* programName) {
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
    guardWakeFd = eventfd(0, EFD_CLOEXEC);
    if (guardWakeFd < 0) {
        return;  // unguarded: the loop still finds the broken connection, only SDL may not let it
    }
    const std::size_t prefix = std::min(line.size(), sizeof waylandLostLine - 2);
    std::memcpy(waylandLostLine, line.data(), prefix);
    waylandLostPrefix = static_cast<sig_atomic_t>(prefix);
    std::snprintf(brokenPipe, sizeof brokenPipe, "%s", std::strerror(EPIPE));
    guardedDisplay = wm.info.wl.display;
    guardedFd = wl_display_get_fd(guardedDisplay);
    struct sigaction onFault {};
    onFault.sa_sigaction = onSegv;
    onFault.sa_flags = SA_SIGINFO;
    sigemptyset(&onFault.sa_mask);
    sigaction(SIGSEGV, &onFault, &previousSegv);
    guardThread = std::thread(guardWayland);
}

void unguardWaylandConnection() {
    if (guardThread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(guardWakeFd, &one, sizeof one);
        guardThread.join();
        sigaction(SIGSEGV, &previousSegv, nullptr);
        guardedFd = -1;
        guardedDisplay = nullptr;
        close(guardWakeFd);
        guardWakeFd = -1;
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
