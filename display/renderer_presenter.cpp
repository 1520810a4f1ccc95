// renderer_presenter.cpp - showing the visible page through an accelerated SDL renderer.
//
// A streaming texture takes the page each frame and the GPU draws it into picture_fit.h's
// rectangle of the window's drawable, nearest-neighbour, with vsync. The drawable is counted
// in pixels, so a HiDPI window shows crisp whole pixels.
#include <cstring>

#include "display/display_platform.h"
#include "display/picture_fit.h"

namespace {

struct RendererState : PresenterState {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the page, streamed to the GPU each frame
};

// The GL renderer SDL created, by name ("llvmpipe (LLVM 15.0.6, 256 bits)", ...); its context
// is current once SDL_CreateRenderer returns.
const char* glRendererName() {
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int glRenderer = 0x1F01;
    return getString != nullptr ? reinterpret_cast<const char*>(getString(glRenderer)) : nullptr;
}

void closeRenderer(DisplayPlatform& p) {
    auto* r = static_cast<RendererState*>(p.presenterState);
    if (r == nullptr) {
        return;
    }
    if (r->texture != nullptr) {
        SDL_DestroyTexture(r->texture);
    }
    if (r->renderer != nullptr) {
        SDL_DestroyRenderer(r->renderer);
    }
    delete r;
    p.presenterState = nullptr;
}

}  // namespace

bool isSoftwareGl(const char* glRenderer) {
    if (glRenderer == nullptr) {
        return true;  // cannot tell: do not bet the frame on it
    }
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "GDI Generic"}) {
        if (std::strstr(glRenderer, name) != nullptr) {
            return true;
        }
    }
    return false;
}

namespace {

bool openRenderer(DisplayService& display, std::string& error) {
    DisplayPlatform& p = *display.platform;
    auto* r = newPresenterState<RendererState>(p, error);
    if (r == nullptr) {
        return false;
    }
    r->renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r->renderer == nullptr) {
        error = std::string("no accelerated renderer: ") + SDL_GetError();
        closeRenderer(p);
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r->renderer, &info);
    const char* gl = SDL_strncmp(info.name, "opengl", 6) == 0 ? glRendererName() : "not OpenGL";
    if (!p.acceptSoftwareGl && isSoftwareGl(gl)) {
        error = std::string("OpenGL is a software rasteriser here: ") + (gl != nullptr ? gl : "unknown");
        closeRenderer(p);
        return false;
    }
    r->texture = SDL_CreateTexture(r->renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, display.width,
                                   display.height);
    if (r->texture == nullptr) {
        error = std::string("cannot create the page texture: ") + SDL_GetError();
        closeRenderer(p);
        return false;
    }
    SDL_snprintf(p.presenterName, sizeof p.presenterName, "renderer %s (%s)", info.name, gl != nullptr ? gl : "?");
    display.pages[0] = p.ownWork;  // the texture keeps what was shown: no visible page of its own
    display.pages[1] = p.ownWork;
    return true;
}

void presentRenderer(DisplayService& display, bool redraw) {
    const RendererState& r = presenterStateOf<RendererState>(display);
    if (!redraw) {  // the texture keeps the frame: a redraw after the erase shows it as it is
        SDL_UpdateTexture(r.texture, nullptr, display.pages[display.visiblePage], display.width * 4);
    }
    int outWidth = 0;
    int outHeight = 0;
    SDL_GetRendererOutputSize(r.renderer, &outWidth, &outHeight);
    const PictureRect fit = fitPicture(outWidth, outHeight, display.width, display.height);
    const SDL_Rect picture{fit.x, fit.y, fit.width, fit.height};
    SDL_SetRenderDrawColor(r.renderer, 0, 0, 0, 255);
    SDL_RenderClear(r.renderer);
    SDL_RenderCopy(r.renderer, r.texture, nullptr, &picture);
    const int64_t before = monotonicNs();
    SDL_RenderPresent(r.renderer);
    pacerObservePresent(display.pacer, monotonicNs() - before);
}

}  // namespace

// The pages stay where open put them: no bindPages. Where vsync makes SDL_RenderPresent wait,
// the pacer sees it does: no waitRetrace.
const PresenterOps rendererPresenter = {.kind = "renderer", .open = openRenderer, .present = presentRenderer,
                                        .close = closeRenderer};
