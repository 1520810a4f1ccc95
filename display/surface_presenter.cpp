// surface_presenter.cpp - showing the visible page through the window surface.
//
// On X11 the unaccelerated window surface is a shared-memory image: where it has the pages'
// exact layout it is itself the visible page, so a frame costs one copy. At another size or
// pixel format (a resized window, a 16-bit screen) the service keeps page 1 itself and SDL
// blits it across, converting and scaling nearest-neighbour into the largest 4:3 rectangle.
#include <cstring>

#include "display/display_platform.h"
#include "display/picture_fit.h"

namespace {

bool surfaceIsThePage(const DisplayService& display, const SDL_Surface* surface) {
    return surface != nullptr && surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
           surface->pitch == display.width * 4 && surface->w == display.width && surface->h == display.height &&
           !SDL_MUSTLOCK(surface);
}

}  // namespace

bool openSurfacePresenter(DisplayService& display, std::string& error) {
    DisplayPlatform& p = *display.platform;
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (surface == nullptr) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    // The service's own page as an SDL surface, made once, for blits at other sizes or formats.
    p.ownVisibleSurface = SDL_CreateRGBSurfaceWithFormatFrom(p.ownVisible, display.width, display.height, 32,
                                                             display.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (p.ownVisibleSurface == nullptr) {
        error = std::string("cannot wrap the visible page: ") + SDL_GetError();
        return false;
    }
    SDL_snprintf(p.presenter, sizeof p.presenter, "window surface (%s)", SDL_GetCurrentVideoDriver());
    return true;
}

// SDL keeps the old surface valid until the next SDL_GetWindowSurface, so a resized or
// recreated surface is picked up here.
SDL_Surface* bindSurfaceVisiblePage(DisplayService& display) {
    DisplayPlatform& p = *display.platform;
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    uint32_t* visible = surfaceIsThePage(display, surface) ? static_cast<uint32_t*>(surface->pixels) : p.ownVisible;
    if (display.pages[1] != visible) {
        // A previous surface may already be freed; only the service's own page is safe to read.
        if (display.pages[1] == p.ownVisible) {
            std::memcpy(visible, p.ownVisible, pageBytes(display));
        } else {
            std::memset(visible, 0, pageBytes(display));
        }
        display.pages[1] = visible;
    }
    return surface;
}

void presentToSurface(DisplayService& display, SDL_Surface* surface) {
    DisplayPlatform& p = *display.platform;
    if (surface == nullptr) {
        return;
    }
    if (display.pages[1] != surface->pixels) {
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
            SDL_BlitSurface(p.ownVisibleSurface, nullptr, surface, &picture);  // converts only
        } else if (fit.width > 0 && fit.height > 0) {
            SDL_BlitScaled(p.ownVisibleSurface, nullptr, surface, &picture);  // nearest neighbour
        }
    }
    // On X11 this is XShmPutImage followed by XSync: the server has read the whole page
    // before it returns, so the next frame's copy can never show half-written.
    SDL_UpdateWindowSurface(p.window);
}
