// display_platform.h - what the display service keeps of SDL, and the presenters' interface.
//
// Internal to display/, and with window_system.h and window_frame.h the only headers that
// include SDL. A presenter is the way the visible page reaches the window: the window surface
// (on X11 plain shared memory, the cheap path without a GPU), an accelerated renderer with
// vsync, or on Wayland shared-memory buffers of the program's own on SDL's surface.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "display/display_service.h"
#include "display/window_visibility.h"

struct DisplayPlatform;
struct WaylandFrameProbe;  // wayland_frame_probe.cpp's

// What a presenter keeps of its own: each presenter's file derives its state from this, and
// nothing else sees inside (presenterStateOf below reaches it).
struct PresenterState {};

// One way the visible page reaches the window. The display service owns the pages and picks
// one presenter (display_service.cpp, openPresenter); the presenter only points pages[0] and
// pages[1] at the service's memory or at its own, and calls nothing of the service.
struct PresenterOps {
    const char* kind;  // "window surface", "renderer", ...: the start of presenterName
    // Opens for the hidden window and puts its state in platform.presenterState. On failure
    // gives a reason and leaves nothing of its own open (close is not called then), but for
    // what release must free once the window has gone, left in presenterState.
    bool (*open)(DisplayService& display, std::string& error);
    // Points the pages at where they live as the window is now, keeping their contents;
    // called before the visible page is written. Null: they stay where open put them until
    // present moves them.
    void (*bindPages)(DisplayService& display) = nullptr;
    // Shows the visible page; redraw is true where the window lost its contents but the page
    // may no longer hold them (after the loop's erase), so only what the presenter kept is shown.
    void (*present)(DisplayService& display, bool redraw);
    // Waits for the window's next retrace where the presenter can see it; false where it
    // cannot, and then the service's pacer waits instead. Null: never seen.
    bool (*waitRetrace)(DisplayService& display) = nullptr;
    // Closes all the presenter has open, before the window goes, and frees its state, setting
    // presenterState to null; but for what release frees, which it leaves there.
    void (*close)(DisplayPlatform& platform);
    // Called once the caller lets the work page move (letWorkPageMove), so that even its
    // first frame may be drawn where it is shown. Null: the work page moves only when shown.
    void (*workPageMayMove)(DisplayService& display) = nullptr;
    // While no one sees the window: waits up to timeoutMs (-1: without end) for anything the
    // window system sends, or for stopFd (where >= 0) to poll readable; SDL's events are read
    // by the caller afterwards. Notes in the platform's visibility what the presenter learns.
    // False, at once, where the service's own wait serves instead; null: it always does.
    bool (*waitUnseen)(DisplayService& display, int stopFd, int timeoutMs) = nullptr;
    // The window's size changed, and with it any surface SDL keeps for it. Null: nothing kept.
    void (*windowResized)(DisplayService& display) = nullptr;
    // Frees, after SDL_DestroyWindow, what close or a failed open left of the state (Wayland's
    // outputs, which the compositor may still name in events for SDL's surface). Null: never any.
    void (*release)(PresenterState* state) = nullptr;
};

extern const PresenterOps windowSurfacePresenter;  // surface_presenter.cpp
extern const PresenterOps rendererPresenter;       // renderer_presenter.cpp
extern const PresenterOps waylandShmPresenter;     // wayland_presenter.cpp

struct DisplayPlatform {
    SDL_Window* window = nullptr;
    bool videoStarted = false;
    const PresenterOps* presenter = nullptr;  // null until one opened
    PresenterState* presenterState = nullptr;  // the presenter's own, while one is open
    // What a presenter left for its release once the window has gone, and that presenter.
    PresenterState* outlasting = nullptr;
    const PresenterOps* outlastingPresenter = nullptr;
    // The pages' memory, the service's own: page 0 unless it lives in the window surface, and
    // page 1 where the presenter does not keep it.
    uint32_t* ownWork = nullptr;
    uint32_t* ownVisible = nullptr;
    std::size_t ownBytes = 0;   // the size of each, as mapped
    bool workPageMayMove = false;  // letWorkPageMove was called
    // Set by a presenter that found the window system's connection broken, with the errno
    // it failed with (libwayland does not keep a failed flush's).
    bool connectionBroken = false;
    int connectionError = 0;
    // The renderer: whether a software GL will do (asked by the service before open).
    bool acceptSoftwareGl = true;
    char presenterName[64] = "none";
    // Whether anyone can see the window (window_visibility.h), and a keystroke read while
    // waiting for that, which pollKey returns first.
    WindowVisibility visibility;
    std::optional<Keystroke> heldKey;
    unsigned long x11Window = 0;  // the X11 window whose VisibilityNotify is watched; 0: none
};

// For a presenter's open: its state, new, as the platform's presenterState; null, with the
// reason in error, where memory is short.
template <class State>
State* newPresenterState(DisplayPlatform& platform, std::string& error) {
    auto* state = new (std::nothrow) State;
    if (state == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    platform.presenterState = state;
    return state;
}

// The open presenter's state, as its own file knows it.
template <class State>
State& presenterStateOf(const DisplayService& display) {
    return *static_cast<State*>(display.platform->presenterState);
}

inline std::size_t pageBytes(const DisplayService& display) {
    return static_cast<std::size_t>(display.width) * static_cast<std::size_t>(display.height) * 4;
}

// Nanoseconds of the monotonic clock that paces frames.
inline int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#if defined(_WIN32)
// SDL's hints for Windows, before it starts (window_system_windows.cpp).
void prepareWindowsVideo();
// The window surface's wait for the desktop compositor's next frame, as a PresenterOps
// waitRetrace: it feeds the pacer what it saw and leaves the rest of the wait to it.
bool waitDesktopRetrace(DisplayService& display);
#endif
// On X11: asks for the window's VisibilityNotify events, which SDL does not select, and for
// X events as SDL_SYSWMEVENT, and returns the X window's id; 0 on other window systems.
unsigned long watchX11Visibility(SDL_Window* window);
// The change a VisibilityNotify of window x11Window that the event carries tells, if any.
std::optional<VisibilityChange> x11VisibilityChange(const SDL_Event& event, unsigned long x11Window);
// Waits up to timeoutMs (-1: without end) until the X server has sent something for SDL to
// read, or stopFd (where >= 0) polls readable; false, at once, where the window is not on X11.
bool waitX11(SDL_Window* window, int stopFd, int timeoutMs);

// On Wayland, where SDL commits the window's buffers itself: a probe of the compositor's frame
// callbacks on SDL's surface; null on other window systems or without memory.
WaylandFrameProbe* openFrameProbe(SDL_Window* window);
// Just before SDL presents: asks for a callback with SDL's commit where none is outstanding,
// and notes FramesHeld where one has been outstanding for a few presents, FrameDone where
// it came.
void probeBeforePresent(WaylandFrameProbe& probe, WindowVisibility& visibility);
// Waits as PresenterOps::waitUnseen does, until the outstanding callback comes (FrameDone).
void waitFrameProbe(WaylandFrameProbe& probe, WindowVisibility& visibility, int stopFd, int timeoutMs);
void closeFrameProbe(WaylandFrameProbe* probe);

// Whether the Wayland compositor SDL would connect to offers no seat (no keyboard, no pointer):
// true, with its name, only where it answers and has none. Connects and disconnects.
bool waylandSeatMissing(std::string& compositor);

// Whether a GPU could draw for this window: false, without loading any GL driver, where the
// machine has no render node or the X server offers no direct rendering (Xvfb, most remote
// displays). True means "try the renderer and look at what GL it got".
bool gpuMayDraw(SDL_Window* window);
// Whether a device file matching pattern ("/dev/dri/card*") exists.
bool hasDevice(const char* pattern);
bool isSoftwareGl(const char* glRenderer);

// The whole-number scale the desktop asks windows to be drawn at: on X11 from Xft.dpi, else
// 1 (Wayland scales a HiDPI window by itself).
int32_t desktopScale(SDL_Window* window);
// Sizes and places the hidden window for the page: scale times its size where that fits the
// screen's usable area with the window manager's frame, else as window_size.h says; centred
// in that area, frame included.
void placeWindow(SDL_Window* window, int32_t pageWidth, int32_t pageHeight, int32_t scale);

// From here on, a broken X11 connection ends the process with one line on stderr, starting
// with programName, and status 1 (one that xcb gave up on for want of memory says so instead).
// Before SDL connects, so that none goes unwatched; undone by unwatch.
void watchDisplayConnection(const char* programName);
// Names the X server in that line once the window is on X11; does nothing on other drivers.
void nameWatchedDisplay(SDL_Window* window, const char* programName);
void unwatchDisplayConnection();
// SDL 2's Wayland driver waits for the compositor's first answers in loops that spin for ever
// once the connection is broken, and its GL and libdecor code may crash there. From guard to
// unguard, the compositor hanging up ends the process with one line on stderr, starting with
// programName, and status 1, whatever the main thread is doing. Does nothing on other drivers.
void guardWaylandConnection(SDL_Window* window, const char* programName);
void unguardWaylandConnection();
// Whether the window's Wayland connection is broken (the compositor went away), and why.
bool displayConnectionLost(SDL_Window* window, std::string& reason);
// The reason for a broken Wayland connection that failed with errno error.
std::string waylandLostReason(int error);
