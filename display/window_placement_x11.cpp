// window_placement_x11.cpp - what placing the window needs to know of an X11 desktop: the
// scale it asks for and the frame its window manager puts around the window.
//
// On X11 the window manager's frame is only known once asked for: EWMH's
// _NET_REQUEST_FRAME_EXTENTS makes the manager state it on the unmapped window, and the answer
// is awaited briefly, only where the manager says it supports the request. SDL 2.26 scales
// nothing on X11 (its HiDPI flag is for Wayland and macOS), so the desktop's scale is read
// from Xft.dpi, which desktops set to 192 at 200 %. Elsewhere (Wayland) the frame is what SDL
// knows of it, and the compositor scales a HiDPI window by itself.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "display/display_platform.h"
#include "display/window_frame.h"
#include "display/window_size.h"
#include "display/window_system.h"

namespace {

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

bool readFrameExtents(Display* x, Window w, Atom extents, WindowFrame& frame) {
    const std::vector<long> v = property32(x, w, extents, XA_CARDINAL, 4);
    if (v.size() != 4) {
        return false;
    }
    frame = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
             static_cast<int32_t>(v[3])};
    return true;
}

WindowFrame x11Frame(Display* x, Window w) {
    WindowFrame frame;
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

}  // namespace

int32_t desktopScale(SDL_Window* window) {
    Display* x = nullptr;
    Window w = 0;
    return x11Window(window, x, w) ? scaleForDpi(x11Dpi(x)) : 1;
}

WindowFrame windowFrame(SDL_Window* window) {
    Display* x = nullptr;
    Window w = 0;
    if (x11Window(window, x, w)) {
        return x11Frame(x, w);
    }
    return sdlWindowFrame(window);
}

bool placesClientArea() { return sdlPlacesClientArea(); }
