// display_service.cpp - the display service on SDL2: the window, the pages, and the choice
// of presenter (openPresenter; the presenters are tables of display_platform.h's PresenterOps
// in surface_presenter.cpp, renderer_presenter.cpp and wayland_presenter.cpp, and call
// nothing here).
//
// Where a GPU draws, an accelerated renderer with vsync shows a streaming texture. Where GL
// would be software (llvmpipe and friends, as under Xvfb or in many virtual machines) that
// path burns far more CPU than the frame itself, so the window surface is used instead,
// unaccelerated, which on X11 is plain shared memory.
#include "display/display_service.h"

#include <SDL.h>
#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "display/display_platform.h"
#include "display/page_memory.h"
#include "display/stop_signals.h"
#if !defined(_WIN32)
#include "display/sdl_version.h"
#include "display/wayland_scale.h"
#endif

namespace {

bool contains(const char* haystack, const char* needle) {
    return haystack != nullptr && std::strstr(haystack, needle) != nullptr;
}

bool isSet(const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Started with stdout or stderr closed, the display connection would take descriptor 1 or 2,
// and a write meant for the terminal would go to the X server (or kill the program with
// SIGPIPE once the server is gone). Closed standard descriptors point at /dev/null instead.
void keepStandardDescriptorsOpen() {
#if !defined(_WIN32)  // Windows' standard handles are no numbers a connection could take
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);  // cannot happen: open returns the lowest free descriptor
            }
        }
    }
#endif
}

// A driver that shows nothing is acceptable only when asked for by name.
bool driverShowsNothing(const char* driver) {
    if (!contains(driver, "offscreen") && !contains(driver, "dummy")) {
        return false;
    }
    return !contains(SDL_getenv("SDL_VIDEODRIVER"), driver);
}

#if !defined(_WIN32)
// Where libdbus looks for the session bus when DBUS_SESSION_BUS_ADDRESS is unset. Without one
// libdbus, which SDL asks for a bus (for input methods), starts one of its own through
// dbus-launch: a daemon that outlives the program. Nothing here needs a bus that was not there,
// so an address of no known kind ("disabled:") makes libdbus give up at once; a bus found here
// needs no variable and stays reachable.
bool sessionBusInRuntimeDir() {
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return false;
    }
    struct stat bus {};
    return stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}
#endif

std::string noDisplayReason() {
    if (isSet("DISPLAY")) {
        return std::string("no display: cannot reach the X server that DISPLAY=") + SDL_getenv("DISPLAY") + " names";
    }
    if (isSet("WAYLAND_DISPLAY")) {
        return std::string("no display: cannot reach the Wayland compositor that WAYLAND_DISPLAY=") +
               SDL_getenv("WAYLAND_DISPLAY") + " names";
    }
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

void setWindowIcon(SDL_Window* window, const ScreenRequest& request) {
    if (request.iconRgba == nullptr || request.iconSize <= 0) {
        return;
    }
    // Handed over as 0xAARRGGBB words, the format X11's icon property holds: SDL then only
    // copies them, where from R, G, B, A bytes it would convert through its general blitter,
    // whose code would stay resident for the whole run for one 64 x 64 picture.
    const std::size_t pixels = static_cast<std::size_t>(request.iconSize) * static_cast<std::size_t>(request.iconSize);
    std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[pixels]);
    if (argb == nullptr) {
        return;  // a window without its icon is still the program
    }
    for (std::size_t k = 0; k < pixels; ++k) {
        const unsigned char* rgba = request.iconRgba + 4 * k;
        argb[k] = uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]};
    }
    // SDL copies the pixels into the window's icon property, so the surface can go at once.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(argb.get(), request.iconSize, request.iconSize, 32,
                                                           request.iconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

#if !defined(_WIN32)
// libwayland, asked to connect without an absolute XDG_RUNTIME_DIR or socket path, cannot,
// and says so on stderr even when SDL then takes another driver: that line would come
// before the program's own. Then SDL is given its drivers less Wayland, in its own order.
bool waylandUnreachable() {
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* socket = SDL_getenv("WAYLAND_DISPLAY");
    return !isSet("WAYLAND_SOCKET") && (runtime == nullptr || runtime[0] != '/') &&
           (socket == nullptr || socket[0] != '/');
}

void leaveOutWayland() {
    std::string drivers;
    for (int k = 0; k < SDL_GetNumVideoDrivers(); ++k) {
        const char* name = SDL_GetVideoDriver(k);
        if (name != nullptr && SDL_strcmp(name, "wayland") != 0) {
            if (!drivers.empty()) {
                drivers += ',';
            }
            drivers += name;
        }
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}
#endif

// What a presenter left of its state past its close, or a failed open, is kept for its
// release once SDL has destroyed the window.
void keepPastWindow(DisplayPlatform& p, const PresenterOps& ops) {
    if (p.presenterState == nullptr) {
        return;
    }
    assert(ops.release != nullptr && "a presenter without release leaves no state behind");
    assert(p.outlasting == nullptr && "one presenter's state outlasts its close");
    p.outlasting = p.presenterState;
    p.outlastingPresenter = &ops;
    p.presenterState = nullptr;
}

// Opens one presenter for the window; on failure the reason is in error and none is open.
bool tryPresenter(DisplayService& display, const PresenterOps& ops, std::string& error) {
    DisplayPlatform& p = *display.platform;
    if (!ops.open(display, error)) {
        keepPastWindow(p, ops);
        return false;
    }
    p.presenter = &ops;
    return true;
}

// The one place a presenter is chosen.
bool openPresenter(DisplayService& display, Presenter choice, std::string& error) {
    DisplayPlatform& p = *display.platform;
    p.acceptSoftwareGl = true;
    switch (choice) {
        case Presenter::WindowSurface:
            return tryPresenter(display, windowSurfacePresenter, error);
        case Presenter::Renderer:
            return tryPresenter(display, rendererPresenter, error);
        case Presenter::Automatic:
            break;
    }
    // On Wayland buffers of the program's own cost least with or without a GPU; where they
    // cannot start, what follows, silently.
    std::string ignored;
#if !defined(_WIN32)
    if (contains(SDL_GetCurrentVideoDriver(), "wayland") && tryPresenter(display, waylandShmPresenter, ignored)) {
        return true;
    }
#endif
    p.acceptSoftwareGl = false;
    if (gpuMayDraw(p.window) && tryPresenter(display, rendererPresenter, ignored)) {
        return true;
    }
    if (tryPresenter(display, windowSurfacePresenter, error)) {
        return true;
    }
    // No surface SDL can give for this screen (a 30-bit visual, say): any renderer will do,
    // even a software one, rather than no picture. An 8-bit screen has neither.
    std::string rendererError;
    p.acceptSoftwareGl = true;
    if (tryPresenter(display, rendererPresenter, rendererError)) {
        return true;
    }
    error += "; nor through OpenGL (" + rendererError + ")";
    return false;
}

// Shows the visible page whole, in the window as it is now; see PresenterOps for redraw.
void presentVisible(DisplayService& display, bool redraw) {
    display.platform->presenter->present(display, redraw);
}

// The environment variables and hints set before SDL starts, each under the condition it applies
// in: SDL, Xlib, Mesa and libdbus read them as they start. (The framebuffer's acceleration waits
// for the driver SDL takes: openScreen.)
void prepareSdlEnvironment(const ScreenRequest& request) {
    // A windowed animation lets the screen saver and lock start, and the desktop composite it.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");  // whole pixels, scaled or not
    // SDL 3 logs on stderr what SDL 2 kept to itself; the program's own line says what matters.
    if (!isSet("SDL_LOGGING")) {
        SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    }
#if defined(_WIN32)
    static_cast<void>(request);  // the window's class is X11's
    prepareWindowsVideo();
#else
    // The desktop entry expects the program's own class, whatever the executable is called.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", request.windowClass, 1);
    // Xlib's Compose table costs 18 ms for text input never read; not on Wayland (xkbcommon would complain).
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (isSet("DISPLAY") && (!isSet("SDL_VIDEODRIVER") || contains(requested, "x11"))) {
        SDL_setenv("XCOMPOSEFILE", "/dev/null", 1);
    }
    // libwayland complains on stderr of a compositor it cannot name (waylandUnreachable).
    if (!isSet("SDL_VIDEODRIVER") && waylandUnreachable()) {
        leaveOutWayland();
    }
    // Without a render node Mesa probes for a GPU and zink aloud; a user's choice of driver stands.
    if (!hasDevice("/dev/dri/renderD*") && !isSet("LIBGL_ALWAYS_SOFTWARE") && !isSet("GALLIUM_DRIVER") &&
        !isSet("MESA_LOADER_DRIVER_OVERRIDE")) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    }
    // Without a session bus libdbus would launch one that outlives the program (sessionBusInRuntimeDir).
    if (!isSet("DBUS_SESSION_BUS_ADDRESS") && !sessionBusInRuntimeDir()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
#endif
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // stop_signals.h handles them
}

#if !defined(_WIN32)
// Whether SDL 2 itself (not SDL 3, which runs without a seat) will start its Wayland driver:
// asked for by name first, or the only display there is (SDL 2 tries X11 first).
bool sdl2TakesWayland() {
    if (sdl3Underneath()) {
        return false;
    }
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (isSet("SDL_VIDEODRIVER")) {
        return SDL_strncmp(requested, "wayland", 7) == 0;
    }
    return !isSet("DISPLAY") && !waylandUnreachable();
}
#endif

bool fail(DisplayService& display, std::string& error, const std::string& reason) {
    error = reason;
    closeScreen(display);
    return false;
}

}  // namespace

bool openScreen(DisplayService& display, const ScreenRequest& request, std::string& error) {
    assert(display.platform == nullptr && "screen opened twice");
    assert(request.bitsPerPixel == 32 && request.pageCount == 2 && "only two 32-bit pages are supported");
    keepStandardDescriptorsOpen();
    catchStopSignals();  // before anything that may wait on the window system
    display = DisplayService{};
    display.platform = new (std::nothrow) DisplayPlatform;
    if (display.platform == nullptr) {
        releaseStopSignals();
        error = "out of memory";
        return false;
    }
    display.width = request.width;
    display.height = request.height;
    display.platform->ownBytes = pageBytes(display);
    display.platform->ownWork = mapPage(display.platform->ownBytes);
    display.platform->ownVisible = mapPage(display.platform->ownBytes);
    display.pages[0] = display.platform->ownWork;
    display.pages[1] = display.platform->ownVisible;
    if (display.pages[0] == nullptr || display.pages[1] == nullptr) {
        return fail(display, error, "out of memory for the screen pages");
    }
#if !defined(_WIN32)
    // Said plainly here rather than after SDL has tried every driver, and libwayland has
    // complained on stderr about a missing XDG_RUNTIME_DIR on the way. A console with a KMS
    // device is left to SDL.
    if (!isSet("SDL_VIDEODRIVER") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !hasDevice("/dev/dri/card*")) {
        return fail(display, error, noDisplayReason());
    }
#endif

    prepareSdlEnvironment(request);
    watchDisplayConnection(request.programName);
#if !defined(_WIN32)
    std::string compositor;
    if (sdl2TakesWayland() && waylandSeatMissing(compositor)) {
        return fail(display, error,
                    "the Wayland compositor " + compositor + " has no seat (no keyboard, no pointer) to run with");
    }
#endif
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return fail(display, error, std::string("cannot start video: ") + SDL_GetError());
    }
    DisplayPlatform& p = *display.platform;
    p.videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driverShowsNothing(driver)) {
        return fail(display, error, noDisplayReason());
    }
    // X11's own window surface is shared memory, the cheap path; SDL would otherwise back it
    // with a GL texture. Wayland has no surface of its own, so SDL's backing is needed there.
    if (contains(driver, "x11")) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }

    // Where the program's own Wayland buffers follow the desktop's scale, SDL 2 (which does not
    // follow it) is kept out of it: without HiDPI it sets no scale and no viewport of its own.
    // (Should those buffers not start, SDL's own path then shows the window at scale 1.)
#if defined(_WIN32)
    const bool ownScale = false;
#else
    const bool ownScale =
        contains(driver, "wayland") && request.presenter == Presenter::Automatic && sdlMissesScaleChanges();
#endif
    // Hidden until its size, place and presenter are settled: an OpenGL renderer makes SDL
    // destroy the window and create another, which a shown window would do before the
    // user's eyes.
    p.window = SDL_CreateWindow(request.title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, request.width,
                                request.height,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | (ownScale ? 0 : SDL_WINDOW_ALLOW_HIGHDPI));
    if (p.window == nullptr) {
        return fail(display, error, std::string("cannot create the window: ") + SDL_GetError());
    }
    nameWatchedDisplay(p.window, request.programName);
    placeWindow(p.window, request.width, request.height, desktopScale(p.window));
    setWindowIcon(p.window, request);
    if (!openPresenter(display, request.presenter, error)) {
        return fail(display, error, error);
    }
    guardWaylandConnection(p.window, request.programName);
    SDL_ShowWindow(p.window);
    p.x11Window = watchX11Visibility(p.window);  // the window SDL shows: a renderer may have replaced it

    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(p.window, &mode) == 0 && mode.refresh_rate > 0) {
        display.pacer.periodNs = 1'000'000'000LL / mode.refresh_rate;
    }
    presentVisible(display, false);  // both pages are black: show that at once
    stopSignalsEndTheLoop();
    return true;
}

void setPages(DisplayService& display, int32_t workPage, int32_t visiblePage) {
    // Page 1 may live in the window's own surface, so it is the one the window shows.
    assert(workPage == 0 && visiblePage == 1 && "the service shows page 1 and draws on page 0");
    display.workPage = workPage;
    display.visiblePage = visiblePage;
}

void letWorkPageMove(DisplayService& display) {
    assert(display.platform != nullptr && "the screen is open");
    DisplayPlatform& p = *display.platform;
    p.workPageMayMove = true;
    if (p.presenter != nullptr && p.presenter->workPageMayMove != nullptr) {
        p.presenter->workPageMayMove(display);
    }
}

void waitRetrace(DisplayService& display) {
    const DisplayPlatform* p = display.platform;
    if (p != nullptr && p->presenter != nullptr && p->presenter->waitRetrace != nullptr &&
        p->presenter->waitRetrace(display)) {
        return;
    }
    const int64_t delay = pacerDelayNs(display.pacer, monotonicNs());
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
    }
}

void copyPage(DisplayService& display, int32_t from, int32_t to) {
    assert(from >= 0 && from < 2 && to >= 0 && to < 2 && "pages are 0 and 1");
    DisplayPlatform* p = display.platform;
    const bool shown = to == display.visiblePage && p != nullptr && p->presenter != nullptr;
    if (shown && p->presenter->bindPages != nullptr) {
        p->presenter->bindPages(display);  // after a window change, before the page is read
    }
    if (display.pages[to] != display.pages[from]) {
        std::memcpy(display.pages[to], display.pages[from], pageBytes(display));
    }
    if (shown) {
        presentVisible(display, false);
    }
}

void clearWorkPage(DisplayService& display) {
    std::memset(display.pages[display.workPage], 0, pageBytes(display));
}

namespace {

// One event as the loop takes it: a keystroke or close request to end the run, or what it
// tells of the window (a new size, lost contents, whether anyone can see it).
std::optional<Keystroke> takeEvent(DisplayService& display, const SDL_Event& event) {
    DisplayPlatform& p = *display.platform;
    if (const std::optional<Keystroke> key = keystrokeFromEvent(event)) {
        if (event.type == SDL_QUIT && display.lost.empty()) {
            displayConnectionLost(p.window, display.lost);
        }
        return key;
    }
    if (const std::optional<VisibilityChange> change = x11VisibilityChange(event, p.x11Window)) {
        noteVisibility(p.visibility, *change);
    }
    if (event.type == SDL_WINDOWEVENT && p.window != nullptr) {
        if (const std::optional<VisibilityChange> change = visibilityChangeFromEvent(event)) {
            noteVisibility(p.visibility, *change);
        }
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && p.presenter != nullptr &&
            p.presenter->windowResized != nullptr) {
            p.presenter->windowResized(display);
        }
        const bool lostContents =
            event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
        if (lostContents && p.presenter != nullptr) {
            presentVisible(display, true);  // uncovered or resized: redraw now, not next frame
        }
    }
    return std::nullopt;
}

// What ends the run without an event: a stop signal, or a connection a presenter found broken.
std::optional<Keystroke> stopWithoutEvent(DisplayService& display) {
    if (stopRequested()) {
        return Keystroke{KeystrokeKind::CloseRequest, 0};
    }
#if defined(_WIN32)
    static_cast<void>(display);  // no presenter of Windows' finds a connection broken
#else
    if (display.platform->connectionBroken) {  // found by the presenter, before SDL meets it
        if (display.lost.empty() && !displayConnectionLost(display.platform->window, display.lost)) {
            display.lost = waylandLostReason(display.platform->connectionError);
        }
        return Keystroke{KeystrokeKind::CloseRequest, 0};
    }
#endif
    return std::nullopt;
}

}  // namespace

std::optional<Keystroke> pollKey(DisplayService& display) {
    if (display.platform == nullptr || !display.platform->videoStarted) {
        return std::nullopt;
    }
    if (const std::optional<Keystroke> stop = stopWithoutEvent(display)) {
        return stop;
    }
    DisplayPlatform& p = *display.platform;
    if (p.heldKey) {
        const Keystroke key = *p.heldKey;
        p.heldKey.reset();
        return key;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (const std::optional<Keystroke> key = takeEvent(display, event)) {
            return key;  // later events stay queued
        }
    }
    return std::nullopt;
}

bool awaitSeen(DisplayService& display) {
    DisplayPlatform* p = display.platform;
    if (p == nullptr || !p->videoStarted || p->presenter == nullptr) {
        return true;
    }
    // The last frame's pollKey has just read the events: a seen window costs the frame nothing.
    if (windowSeen(p->visibility)) {
        return true;
    }
    for (;;) {
        if (p->heldKey || stopWithoutEvent(display)) {
            return false;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (const std::optional<Keystroke> key = takeEvent(display, event)) {
                p->heldKey = key;
                return false;
            }
        }
        if (windowSeen(p->visibility)) {
            return true;
        }
        // Blocks until the window system sends something or a stop signal comes, whenever it
        // comes: the signal's descriptor is waited on too. Only without one is there a timeout.
        const int stopFd = stopRequestFd();
        const int timeoutMs = stopFd >= 0 ? -1 : unseenWakeMs;
        if (p->presenter->waitUnseen != nullptr && p->presenter->waitUnseen(display, stopFd, timeoutMs)) {
            // the presenter's own wait, on what it asked the window system for
        } else if (waitX11(p->window, stopFd, timeoutMs)) {
            // SDL reads what came at the top of the loop
        } else if (SDL_WaitEventTimeout(&event, unseenWakeMs) != 0) {
            if (const std::optional<Keystroke> key = takeEvent(display, event)) {
                p->heldKey = key;
                return false;
            }
        }
    }
}

void closeScreen(DisplayService& display) {
    if (DisplayPlatform* p = display.platform) {
        if (p->presenter != nullptr) {
            p->presenter->close(*p);
            keepPastWindow(*p, *p->presenter);
            p->presenter = nullptr;
        }
        if (p->window != nullptr) {
            SDL_DestroyWindow(p->window);
        }
        if (p->outlasting != nullptr) {
            p->outlastingPresenter->release(p->outlasting);
            p->outlasting = nullptr;
        }
        unguardWaylandConnection();  // before SDL closes the connection it watches
        if (p->videoStarted) {
            SDL_Quit();
        }
        unwatchDisplayConnection();
        unmapPage(p->ownWork, p->ownBytes);
        unmapPage(p->ownVisible, p->ownBytes);
        delete p;
        display.platform = nullptr;
    }
    display.pages[0] = nullptr;
    display.pages[1] = nullptr;
    releaseStopSignals();
}

std::size_t residentPageBytes(const DisplayService& display) {
    const DisplayPlatform* p = display.platform;
    if (p == nullptr) {
        return 0;
    }
    return residentBytes(p->ownWork, p->ownBytes) + residentBytes(p->ownVisible, p->ownBytes);
}

const char* presenterName(const DisplayService& display) {
    return display.platform != nullptr ? display.platform->presenterName : "none";
}
