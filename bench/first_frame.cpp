// first_frame LAUNCHES PROGRAM...: exec -> first frame with particles on the screen, measured
// from outside. Starts each PROGRAM in turn, LAUNCHES times each, alternating, on $DISPLAY,
// watches through its own X connection for a window named "attractor" showing any lit pixel,
// then ends it with SIGTERM. Prints each time and each program's median. Alternating keeps
// programs compared side by side under the same load. Each look is a round trip to the X
// server of well under a millisecond, which is the resolution.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window findNamed(Display* x, Window parent, const char* name) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, parent, &root, &up, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int k = 0; k < count && found == 0; ++k) {
        char* title = nullptr;
        if (XFetchName(x, children[k], &title) != 0 && title != nullptr) {
            if (std::strcmp(title, name) == 0) {
                found = children[k];
            }
            XFree(title);
        }
        if (found == 0) {
            found = findNamed(x, children[k], name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // the window may go while we look

bool showsLitPixel(Display* x, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(x, w, &a) == 0 || a.map_state != IsViewable) {
        return false;
    }
    // The first frame lights pixels in the top rows (particle 0 sits at the corner); reading
    // only those keeps each look cheap for the server being measured.
    const unsigned rows = a.height < 8 ? static_cast<unsigned>(a.height) : 8u;
    XImage* image = XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width), rows, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool lit = false;
    for (int row = 0; row < image->height && !lit; ++row) {
        for (int column = 0; column < image->width && !lit; ++column) {
            lit = XGetPixel(image, column, row) != 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

// Exec to the first lit frame of program in milliseconds, or -1 when none came within 10 s.
double launchOnce(Display* x, const char* program) {
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    double took = -1;
    while (std::chrono::duration<double>(Clock::now() - start).count() < 10) {
        const Window w = findNamed(x, DefaultRootWindow(x), "attractor");
        if (w != 0 && showsLitPixel(x, w)) {
            took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            return -1;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const int launches = argc > 2 ? std::atoi(argv[1]) : 0;
    if (launches <= 0) {
        std::fprintf(stderr, "usage: first_frame LAUNCHES PROGRAM...\n");
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        std::fprintf(stderr, "first_frame: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const int programs = argc - 2;
    std::vector<std::vector<double>> ms(static_cast<std::size_t>(programs));
    for (int run = 0; run < launches; ++run) {
        for (int k = 0; k < programs; ++k) {
            const char* program = argv[2 + k];
            const double took = launchOnce(x, program);
            if (took < 0) {
                std::fprintf(stderr, "first_frame: %s, launch %d, showed no lit pixel\n", program, run + 1);
                return 1;
            }
            ms[static_cast<std::size_t>(k)].push_back(took);
            std::printf("%s, launch %d: %.1f ms\n", program, run + 1, took);
        }
    }
    for (int k = 0; k < programs; ++k) {
        std::vector<double>& m = ms[static_cast<std::size_t>(k)];
        std::sort(m.begin(), m.end());
        std::printf("exec to first frame, %s: median %.1f ms (min %.1f, max %.1f, %d launches)\n", argv[2 + k],
                    m[m.size() / 2], m.front(), m.back(), launches);
    }
    XCloseDisplay(x);
    return 0;
}
