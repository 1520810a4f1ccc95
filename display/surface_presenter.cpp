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

struct SurfaceState : PresenterState {
    // What the window keeps of the visible page once shown. Where it keeps it whole (an X
    // server's window, Windows' desktop compositor), page 1 is page 0 itself: copyPage then
    // only presents, and no frame is copied in memory. Where it keeps nothing (SDL's dummy and
    // offscreen drivers), page 1 is memory of its own.
    bool windowKeepsVisible = false;
    bool pagesBlank = true;                    // neither page has held anything but black yet
    SDL_Surface* ownWorkSurface = nullptr;     // the service's work page wrapped, for SDL's blits
    SDL_Surface* ownVisibleSurface = nullptr;  // its visible page wrapped
    SDL_Surface* surface = nullptr;            // the window surface as last bound
    bool surfaceStale = true;                  // the window changed: bind the surface again before use
    bool workInSurface = false;                // page 0 is the window surface's own memory
    bool visibleInSurface = false;             // page 1 is the window surface's own memory
    // SDL's own path on Wayland: the compositor's frame callbacks, asked for on SDL's commits.
    WaylandFrameProbe* frameProbe = nullptr;
};

bool surfaceIsThePage(const DisplayService& display, const SDL_Surface* surface) {
    return surface != nullptr && surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
           surface->pitch == display.width * 4 && surface->w == display.width && surface->h == display.height &&
           !SDL_MUSTLOCK(surface);
}

// The visible page as an SDL surface, for blits: where the window keeps what was shown the
// visible page is the work page, else it is memory of its own (unless in the surface, and
// then it is never blitted).
SDL_Surface* visibleSurface(const SurfaceState& s) {
    return s.windowKeepsVisible ? s.ownWorkSurface : s.ownVisibleSurface;
}

void blitVisible(DisplayService& display, const SurfaceState& s) {
    SDL_Surface* surface = s.surface;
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
        SDL_BlitSurface(visibleSurface(s), nullptr, surface, &picture);  // converts only
    } else if (fit.width > 0 && fit.height > 0) {
        SDL_BlitScaled(visibleSurface(s), nullptr, surface, &picture);  // nearest neighbour
    }
}

bool tenBitsPerChannel(Uint32 format) {
    return SDL_PIXELTYPE(format) == SDL_PIXELTYPE_PACKED32 && SDL_PIXELLAYOUT(format) == SDL_PACKEDLAYOUT_2101010;
}

void closeSurface(DisplayPlatform& p) {
    auto* s = static_cast<SurfaceState*>(p.presenterState);
    if (s == nullptr) {
        return;
    }
    closeFrameProbe(s->frameProbe);
    for (SDL_Surface* wrapper : {s->ownWorkSurface, s->ownVisibleSurface}) {
        if (wrapper != nullptr) {
            SDL_FreeSurface(wrapper);
        }
    }
    delete s;  // its surface is SDL's own, freed with the window
    p.presenterState = nullptr;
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
    auto* s = newPresenterState<SurfaceState>(p, error);
    if (s == nullptr) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // An X server keeps the window's contents once shown, and so does Windows' desktop
    // compositor; SDL's dummy and offscreen drivers keep nothing, so there page 1 is memory
    // of its own (and tests can read it).
    s->windowKeepsVisible = SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "windows") == 0;
    s->ownWorkSurface = SDL_CreateRGBSurfaceWithFormatFrom(p.ownWork, display.width, display.height, 32,
                                                           display.width * 4, SDL_PIXELFORMAT_XRGB8888);
    s->ownVisibleSurface = SDL_CreateRGBSurfaceWithFormatFrom(p.ownVisible, display.width, display.height, 32,
                                                              display.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (s->ownWorkSurface == nullptr || s->ownVisibleSurface == nullptr) {
        error = std::string("cannot wrap the pages: ") + SDL_GetError();
        closeSurface(p);
        return false;
    }
    bindSurfacePages(display);
    s->frameProbe = openFrameProbe(p.window);  // Wayland: whether the compositor shows the window
    SDL_snprintf(p.presenterName, sizeof p.presenterName, "window surface (%s%s)", driver,
                 s->workInSurface ? ", drawn in place" : "");
    return true;
}

// Binds the pages to the window surface as it is now, keeping their contents: where the
// surface has the pages' exact layout and the X server keeps what was shown, the work page
// is drawn in the surface itself. Only after a window change (surfaceStale) does it ask SDL.
void bindSurfacePages(DisplayService& display) {
    const DisplayPlatform& p = *display.platform;
    SurfaceState& s = presenterStateOf<SurfaceState>(display);
    if (!s.surfaceStale) {
        return;
    }
    s.surfaceStale = false;
    const std::size_t bytes = pageBytes(display);
    // SDL frees the old surface in the next SDL_GetWindowSurface; until then it is still
    // valid, so a work page that lives there moves out first.
    if (s.workInSurface) {
        std::memcpy(p.ownWork, display.pages[0], bytes);
        display.pages[0] = p.ownWork;
        s.workInSurface = false;
    }
    if (s.visibleInSurface) {  // copy mode, page 1 was the old surface: it holds a frame, keep it
        std::memcpy(p.ownVisible, display.pages[1], bytes);
        display.pages[1] = p.ownVisible;
        s.visibleInSurface = false;
    }
    s.surface = SDL_GetWindowSurface(p.window);
    const bool sameLayout = surfaceIsThePage(display, s.surface);
    // SDL promises nothing of a new surface's contents, so the page moving in is written
    // over it; while the pages are still black from the start that is one clear, and the
    // untouched page it comes from stays untouched.
    const auto moveInto = [&](uint32_t* page) {
        if (s.pagesBlank) {
            std::memset(s.surface->pixels, 0, bytes);
        } else {
            std::memcpy(s.surface->pixels, page, bytes);
        }
        return static_cast<uint32_t*>(s.surface->pixels);
    };
    if (s.windowKeepsVisible) {
        if (sameLayout) {
            display.pages[0] = moveInto(p.ownWork);
            s.workInSurface = true;
        }
        display.pages[1] = display.pages[0];
    } else if (sameLayout) {
        display.pages[1] = moveInto(p.ownVisible);
        s.visibleInSurface = true;
    }
    s.pagesBlank = false;
}

void presentSurface(DisplayService& display, bool redraw) {
    DisplayPlatform& p = *display.platform;
    SurfaceState& s = presenterStateOf<SurfaceState>(display);
    const bool rebound = s.surfaceStale;
    bindSurfacePages(display);
    if (s.surface == nullptr) {
        return;
    }
    // After the loop's erase only a visible page of its own still holds the frame; a surface
    // the page was blitted into holds it until it is replaced.
    const bool pageHoldsFrame = !redraw || !s.windowKeepsVisible;
    const bool surfaceHoldsFrame = !rebound && !s.workInSurface;
    if (redraw && !pageHoldsFrame && !surfaceHoldsFrame) {
        return;  // nothing left to show again: the next frame comes within a period
    }
    if (s.frameProbe != nullptr && !redraw) {
        probeBeforePresent(*s.frameProbe, p.visibility);
    }
    const bool pageInSurface = s.workInSurface || s.visibleInSurface;
    if (!pageInSurface && (!redraw || !surfaceHoldsFrame)) {
        blitVisible(display, s);
    }
    if (SDL_UpdateWindowSurface(p.window) != 0 && !redraw) {
        // The window changed in a way no event has told yet: bind again and show it once more.
        s.surfaceStale = true;
        bindSurfacePages(display);
        if (s.surface != nullptr && !s.workInSurface && !s.visibleInSurface) {
            blitVisible(display, s);
        }
        SDL_UpdateWindowSurface(p.window);
    }
}

// On Wayland, until the frame callback asked for with SDL's last commit comes.
bool waitUnseenSurface(DisplayService& display, int stopFd, int timeoutMs) {
    const SurfaceState& s = presenterStateOf<SurfaceState>(display);
    if (s.frameProbe == nullptr) {
        return false;
    }
    waitFrameProbe(*s.frameProbe, display.platform->visibility, stopFd, timeoutMs);
    return true;
}

// SDL replaces the window surface on a resize: bind it again before it is next used.
void surfaceResized(DisplayService& display) {
    presenterStateOf<SurfaceState>(display).surfaceStale = true;
}

}  // namespace

#if defined(_WIN32)
// GDI's blit knows no retrace; the desktop's compositor does (window_system_windows.cpp).
constexpr bool (*surfaceRetrace)(DisplayService&) = waitDesktopRetrace;
#else
// An X server's window has no retrace to wait for: the pacer's clock paces.
constexpr bool (*surfaceRetrace)(DisplayService&) = nullptr;
#endif

const PresenterOps windowSurfacePresenter = {.kind = "window surface", .open = openSurface,
                                             .bindPages = bindSurfacePages, .present = presentSurface,
                                             .waitRetrace = surfaceRetrace, .close = closeSurface,
                                             .waitUnseen = waitUnseenSurface, .windowResized = surfaceResized};
