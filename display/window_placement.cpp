// window_placement.cpp - the window's size and place before it is first shown: the scale the
// desktop asks for, the room its screen has, the frame the window manager puts around it.
//
// Everything is settled while the window is still hidden, so the user never sees it jump. On
// X11 the window manager's frame is only known once asked for: EWMH's
// _NET_REQUEST_FRAME_EXTENTS makes the manager state it on the unmapped window, and the answer
// is awaited briefly, only where the manager says it supports the request. SDL 2.26 scales
// nothing on X11 (its HiDPI flag is for Wayland and macOS), so the desktop's scale is read
// from Xft.dpi, which desktops set to 192 at 200 %. Where SDL 2 moves a window's frame to the
// place asked, SDL 3 underneath the SDL 2 API moves its client area there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "display/display_platform.h"
#include "display/window_size.h"
#include "display/window_system.h"

namespace {

struct Frame {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

// The longest wait for a window manager's answer; openbox answers within a millisecond.
constexpr auto frameAnswerLimit = std::chrono::milliseconds(200);

bool x11Window(SDL_Window* window, Display*& x, Window& w) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        return false;
    }
    x = wm.info.x11.display;
    w = wm.info.x11.window;
    return true;
}

// A property of 32-bit items (Xlib hands them out as longs), at most `most` of them; empty
// where the window has none of that type.
std::vector<long> property32(Display* x, Window w, Atom name, Atom type, long most) {
    Atom gotType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(x, w, name, 0, most, False, type, &gotType, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

bool managerSupports(Display* x, Atom feature) {
    const Atom supported = XInternAtom(x, "_NET_SUPPORTED", True);
    if (supported == None || feature == None) {
        return false;
    }
    const std::vector<long> atoms = property32(x, DefaultRootWindow(x), supported, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(feature)) != atoms.end();
}

bool readFrameExtents(Display* x, Window w, Atom extents, Frame& frame) {
    const std::vector<long> v = property32(x, w, extents, XA_CARDINAL, 4);
    if (v.size() != 4) {
        return false;
    }
    frame = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
             static_cast<int32_t>(v[3])};
    return true;
}

Frame x11Frame(Display* x, Window w) {
    Frame frame;
    const Atom request = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", True);
    if (!managerSupports(x, request)) {
        return frame;  // no window manager, or one that cannot tell: no frame assumed
    }
    const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    const auto limit = std::chrono::steady_clock::now() + frameAnswerLimit;
    while (!readFrameExtents(x, w, extents, frame) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frame;
}

double x11Dpi(Display* x) {
    const char* resources = XResourceManagerString(x);  // as the server had it at connection
    if (resources == nullptr) {
        return 0.0;
    }
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0.0;
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True &&
        value.addr != nullptr) {
        dpi = std::strtod(value.addr, nullptr);
    }
    if (database != nullptr) {
        XrmDestroyDatabase(database);
    }
    return dpi;
}

// SDL 3 run through sdl2-compat, which numbers itself 2.x.50 and up (SDL 2's own releases stay
// below). The library run with decides, not the headers built against.
bool movesClientArea() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    return linked.major > 2 || linked.patch >= 50;
}

}  // namespace

int32_t desktopScale(SDL_Window* window) {
    Display* x = nullptr;
    Window w = 0;
    return x11Window(window, x, w) ? scaleForDpi(x11Dpi(x)) : 1;
}

void placeWindow(SDL_Window* window, int32_t pageWidth, int32_t pageHeight, int32_t scale) {
    Display* x = nullptr;
    Window w = 0;
    Frame frame;
    if (x11Window(window, x, w)) {
        frame = x11Frame(x, w);
    } else {
        int top = 0, left = 0, bottom = 0, right = 0;  // where SDL knows it (not on Wayland)
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
            frame = {left, right, top, bottom};
        }
    }
    SDL_Rect usable{};
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        usable = {0, 0, 0, 0};  // unknown: the size as asked, the place SDL chose
    }
    const int32_t roomWidth = usable.w - frame.left - frame.right;
    const int32_t roomHeight = usable.h - frame.top - frame.bottom;
    const WindowSize size = chooseWindowSize(pageWidth, pageHeight, scale, usable.w > 0 ? roomWidth : 0,
                                             usable.h > 0 ? roomHeight : 0);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (size.width != width || size.height != height) {
        SDL_SetWindowSize(window, size.width, size.height);
    }
    if (usable.w > 0) {
        // Centred in the usable area, frame included: where the window is as large as the room
        // the frame's top-left is the area's, title bar and its buttons on the screen. SDL 2
        // knows no frame yet, so the place it moves the window to is where the frame goes
        // (the managers' default, north-west gravity); SDL 3 is given the client area's.
        const int32_t outerWidth = size.width + frame.left + frame.right;
        const int32_t outerHeight = size.height + frame.top + frame.bottom;
        int32_t left = usable.x + std::max(0, (usable.w - outerWidth) / 2);
        int32_t top = usable.y + std::max(0, (usable.h - outerHeight) / 2);
        if (movesClientArea()) {
            left += frame.left;
            top += frame.top;
        }
        SDL_SetWindowPosition(window, left, top);
    }
}
