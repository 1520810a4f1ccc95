// surface_presenter.cpp - showing the visible page through the window surface.
//
// On X11 the unaccelerated window surface is a shared-memory image, and presenting it copies
// it into the window, whole, before SDL_UpdateWindowSurface returns (XShmPutImage, then
// XSync). Where the surface has the pages' exact layout the work page is the surface itself:
// a frame is drawn there, shown without any copy in memory, and erased there. At another size
// or pixel format (a resized window, a 16-bit screen) the page stays in the service's memory
// and SDL blits it across, converting and scaling nearest-neighbour into picture_fit.h's
// rectangle, black bars around. A window of 10 bits a channel is refused: SDL 3 gives it a
// 2101010 surface whose blits change the colours, where the renderer shows them exactly.
#include <cstring>

#include "display/display_platform.h"
#include "display/picture_fit.h"

namespace {

bool surfaceIsThePage(const DisplayService& display, const SDL_Surface* surface) {
    return surface != nullptr && surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
           surface->pitch == display.width * 4 && surface->w == display.width && surface->h == display.height &&
           !SDL_MUSTLOCK(surface);
}

// The visible page as an SDL surface, for blits: where the window keeps what was shown the
// visible page is the work page, else it is memory of its own (unless in the surface, and
// then it is never blitted).
SDL_Surface* visibleSurface(const DisplayService& display) {
    const DisplayPlatform& p = *display.platform;
    return p.presenterKeepsVisible ? p.ownWorkSurface : p.ownVisibleSurface;
}

void blitVisible(DisplayService& display) {
    SDL_Surface* surface = display.platform->surface;
    const PictureRect fit = fitPicture(surface->w, surface->h, display.width, display.height);
    SDL_Rect picture{fit.x, fit.y, fit.width, fit.height};
    if (fit.width != surface->w || fit.height != surface->h) {
        // The bars: everything but the picture is black.
        const SDL_Rect bars[4] = {{0, 0, surface->w, fit.y},
                                  {0, fit.y + fit.height, surface->w, surface->h - fit.y - fit.height},
                                  {0, fit.y, fit.x, fit.height},
                                  {fit.x + fit.width, fit.y, surface->w - fit.x - fit.width, fit.height}};
        SDL_FillRects(surface, bars, 4, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (fit.width == display.width && fit.height == display.height) {
        SDL_BlitSurface(visibleSurface(display), nullptr, surface, &picture);  // converts only
    } else if (fit.width > 0 && fit.height > 0) {
        SDL_BlitScaled(visibleSurface(display), nullptr, surface, &picture);  // nearest neighbour
    }
}

bool tenBitsPerChannel(Uint32 format) {
    return SDL_PIXELTYPE(format) == SDL_PIXELTYPE_PACKED32 && SDL_PIXELLAYOUT(format) == SDL_PACKEDLAYOUT_2101010;
}

void closeSurface(DisplayPlatform& p) {
    closeFrameProbe(p.frameProbe);
    p.frameProbe = nullptr;
    for (SDL_Surface** wrapper : {&p.ownWorkSurface, &p.ownVisibleSurface}) {
        if (*wrapper != nullptr) {
            SDL_FreeSurface(*wrapper);
            *wrapper = nullptr;
        }
    }
    p.surface = nullptr;  // SDL's own, freed with the window
}

void bindSurfacePages(DisplayService& display);

bool openSurface(DisplayService& display, std::string& error) {
    DisplayPlatform& p = *display.platform;
    // Asked before the surface exists: on SDL 3 a window with a surface can have no renderer.
    if (tenBitsPerChannel(SDL_GetWindowPixelFormat(p.window))) {
        error = std::string("cannot draw into the window exactly: its pixels are ") +
                SDL_GetPixelFormatName(SDL_GetWindowPixelFormat(p.window));
        return false;
    }
    if (SDL_GetWindowSurface(p.window) == nullptr) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // An X server keeps the window's contents once shown, and so does Windows' desktop
    // compositor; SDL's dummy and offscreen drivers keep nothing, so there page 1 is memory
    // of its own (and tests can read it).
    p.presenterKeepsVisible = SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "windows") == 0;
    p.ownWorkSurface = SDL_CreateRGBSurfaceWithFormatFrom(p.ownWork, display.width, display.height, 32,
                                                          display.width * 4, SDL_PIXELFORMAT_XRGB8888);
    p.ownVisibleSurface = SDL_CreateRGBSurfaceWithFormatFrom(p.ownVisible, display.width, display.height, 32,
                                                             display.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (p.ownWorkSurface == nullptr || p.ownVisibleSurface == nullptr) {
        error = std::string("cannot wrap the pages: ") + SDL_GetError();
        closeSurface(p);
        return false;
    }
    p.surfaceStale = true;
    bindSurfacePages(display);
    p.frameProbe = openFrameProbe(p.window);  // Wayland: whether the compositor shows the window
    SDL_snprintf(p.presenterName, sizeof p.presenterName, "window surface (%s%s)", driver,
                 p.workInSurface ? ", drawn in place" : "");
    return true;
}

// Binds the pages to the window surface as it is now, keeping their contents: where the
// surface has the pages' exact layout and the X server keeps what was shown, the work page
// is drawn in the surface itself. Only after a window change (surfaceStale) does it ask SDL.
void bindSurfacePages(DisplayService& display) {
    DisplayPlatform& p = *display.platform;
    if (!p.surfaceStale) {
        return;
    }
    p.surfaceStale = false;
    const std::size_t bytes = pageBytes(display);
    // SDL frees the old surface in the next SDL_GetWindowSurface; until then it is still
    // valid, so a work page that lives there moves out first.
    if (p.workInSurface) {
        std::memcpy(p.ownWork, display.pages[0], bytes);
        display.pages[0] = p.ownWork;
        p.workInSurface = false;
    }
    if (p.visibleInSurface) {  // copy mode, page 1 was the old surface: it holds a frame, keep it
        std::memcpy(p.ownVisible, display.pages[1], bytes);
        display.pages[1] = p.ownVisible;
        p.visibleInSurface = false;
    }
    p.surface = SDL_GetWindowSurface(p.window);
    const bool sameLayout = surfaceIsThePage(display, p.surface);
    // SDL promises nothing of a new surface's contents, so the page moving in is written
    // over it; while the pages are still black from the start that is one clear, and the
    // untouched page it comes from stays untouched.
    const auto moveInto = [&](uint32_t* page) {
        if (p.ownPagesBlank) {
            std::memset(p.surface->pixels, 0, bytes);
        } else {
            std::memcpy(p.surface->pixels, page, bytes);
        }
        return static_cast<uint32_t*>(p.surface->pixels);
    };
    if (p.presenterKeepsVisible) {
        if (sameLayout) {
            display.pages[0] = moveInto(p.ownWork);
            p.workInSurface = true;
        }
        display.pages[1] = display.pages[0];
    } else if (sameLayout) {
        display.pages[1] = moveInto(p.ownVisible);
        p.visibleInSurface = true;
    }
    p.ownPagesBlank = false;
}

void presentSurface(DisplayService& display, bool redraw) {
    DisplayPlatform& p = *display.platform;
    const bool rebound = p.surfaceStale;
    bindSurfacePages(display);
    if (p.surface == nullptr) {
        return;
    }
    // After the loop's erase only a visible page of its own still holds the frame; a surface
    // the page was blitted into holds it until it is replaced.
    const bool pageHoldsFrame = !redraw || !p.presenterKeepsVisible;
    const bool surfaceHoldsFrame = !rebound && !p.workInSurface;
    if (redraw && !pageHoldsFrame && !surfaceHoldsFrame) {
        return;  // nothing left to show again: the next frame comes within a period
    }
    if (p.frameProbe != nullptr && !redraw) {
        probeBeforePresent(*p.frameProbe, p.visibility);
    }
    const bool pageInSurface = p.workInSurface || p.visibleInSurface;
    if (!pageInSurface && (!redraw || !surfaceHoldsFrame)) {
        blitVisible(display);
    }
    if (SDL_UpdateWindowSurface(p.window) != 0 && !redraw) {
        // The window changed in a way no event has told yet: bind again and show it once more.
        p.surfaceStale = true;
        bindSurfacePages(display);
        if (p.surface != nullptr && !p.workInSurface && !p.visibleInSurface) {
            blitVisible(display);
        }
        SDL_UpdateWindowSurface(p.window);
    }
}

// On Wayland, until the frame callback asked for with SDL's last commit comes.
bool waitUnseenSurface(DisplayService& display, int stopFd, int timeoutMs) {
    DisplayPlatform& p = *display.platform;
    if (p.frameProbe == nullptr) {
        return false;
    }
    waitFrameProbe(*p.frameProbe, p.visibility, stopFd, timeoutMs);
    return true;
}

}  // namespace

#if defined(_WIN32)
// GDI's blit knows no retrace; the desktop's compositor does (window_system_windows.cpp).
constexpr bool (*surfaceRetrace)(DisplayService&) = waitDesktopRetrace;
#else
// An X server's window has no retrace to wait for: the pacer's clock paces.
constexpr bool (*surfaceRetrace)(DisplayService&) = nullptr;
#endif

const PresenterOps windowSurfacePresenter = {"window surface", openSurface, bindSurfacePages, presentSurface,
                                             surfaceRetrace, closeSurface, nullptr, waitUnseenSurface};
