// display_platform.h - what the display service keeps of SDL, and the presenters' interface.
//
// Internal to display/: the only header besides the .cpp files that includes SDL. A
// presenter is the way the visible page reaches the window: the window surface (on X11 plain
// shared memory, the cheap path without a GPU) or an accelerated renderer with vsync.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "display/display_service.h"

struct DisplayPlatform {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: the window surface presents
    SDL_Texture* texture = nullptr;
    bool videoStarted = false;
    uint32_t* ownVisible = nullptr;            // page 1 when the window surface cannot serve as it
    SDL_Surface* ownVisibleSurface = nullptr;  // ownVisible wrapped, for SDL's blits
    char presenter[64] = "none";
};

std::size_t pageBytes(const DisplayService& display);

// The window surface: fails, with a reason, where the window has none SDL can give.
bool openSurfacePresenter(DisplayService& display, std::string& error);
// Where the surface has the pages' exact layout it is itself the visible page; otherwise the
// service's own page. Called before every write to and every present of the visible page.
SDL_Surface* bindSurfaceVisiblePage(DisplayService& display);
void presentToSurface(DisplayService& display, SDL_Surface* surface);

// An accelerated renderer with vsync showing a streaming texture. Fails where there is none,
// or where its OpenGL is a software rasteriser and acceptSoftwareGl is false.
bool openRendererPresenter(DisplayService& display, bool acceptSoftwareGl, std::string& error);
void presentToRenderer(DisplayService& display);
void closeRendererPresenter(DisplayPlatform& platform);

// Whether a GPU could draw for this window: false, without loading any GL driver, where the
// machine has no render node or the X server offers no direct rendering (Xvfb, most remote
// displays). True means "try the renderer and look at what GL it got".
bool gpuMayDraw(SDL_Window* window);
bool isSoftwareGl(const char* glRenderer);
