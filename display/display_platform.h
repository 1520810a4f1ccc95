// display_platform.h - what the display service keeps of SDL, and the presenters' interface.
//
// Internal to display/: the only header besides the .cpp files that includes SDL. A
// presenter is the way the visible page reaches the window: the window surface (on X11 plain
// shared memory, the cheap path without a GPU) or an accelerated renderer with vsync.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "display/display_service.h"

struct DisplayPlatform {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: the window surface presents
    SDL_Texture* texture = nullptr;
    bool videoStarted = false;
    // Where the presenter keeps what it last showed (an X server's window, a texture), page 1
    // is page 0 itself: copyPage then only presents, and no frame is copied in memory. Where
    // nothing outside keeps it (SDL's dummy and offscreen drivers), page 1 is memory of its own.
    bool presenterKeepsVisible = false;
    uint32_t* ownWork = nullptr;     // page 0 unless it lives in the window surface
    uint32_t* ownVisible = nullptr;  // page 1 where the presenter does not keep it
    SDL_Surface* ownWorkSurface = nullptr;     // ownWork wrapped, for SDL's blits
    SDL_Surface* ownVisibleSurface = nullptr;  // ownVisible wrapped
    SDL_Surface* surface = nullptr;  // the window surface as last bound
    bool surfaceStale = true;        // the window changed: bind the surface again before use
    bool workInSurface = false;      // page 0 is the window surface's own memory
    char presenter[64] = "none";
};

std::size_t pageBytes(const DisplayService& display);

// Nanoseconds of the monotonic clock that paces frames.
inline int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The window surface: fails, with a reason, where the window has none SDL can give.
bool openSurfacePresenter(DisplayService& display, std::string& error);
// Binds the pages to the window surface as it is now, keeping their contents: where the
// surface has the pages' exact layout and the X server keeps what was shown, the work page
// is drawn in the surface itself. Only after a window change (surfaceStale) does it ask SDL.
void bindSurfacePages(DisplayService& display);
// Shows the visible page; redraw is true where the window lost its contents but the page
// may no longer hold them (after the loop's erase), so only what the surface kept is shown.
void presentToSurface(DisplayService& display, bool redraw);

// An accelerated renderer with vsync showing a streaming texture. Fails where there is none,
// or where its OpenGL is a software rasteriser and acceptSoftwareGl is false.
bool openRendererPresenter(DisplayService& display, bool acceptSoftwareGl, std::string& error);
// Uploads the visible page and shows it; with redraw, shows the texture as it is.
void presentToRenderer(DisplayService& display, bool redraw);
void closeRendererPresenter(DisplayPlatform& platform);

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
// with programName, and status 1. Does nothing on other drivers. Undone by unwatch.
void watchDisplayConnection(SDL_Window* window, const char* programName);
void unwatchDisplayConnection();
// Whether the window's Wayland connection is broken (the compositor went away), and why.
bool displayConnectionLost(SDL_Window* window, std::string& reason);
