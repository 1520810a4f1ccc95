// display_service.cpp - the display service on SDL2: the only file that includes SDL.
//
// Presenting: where OpenGL runs on a GPU, an accelerated renderer with vsync shows a
// streaming texture. Where GL is software (llvmpipe and friends, as under Xvfb or in many
// virtual machines) that path burns far more CPU than the frame itself, so the window
// surface is used instead, unaccelerated, which on X11 is plain shared memory.
#include "display/display_service.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

struct DisplayPlatform {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: the window surface presents
    SDL_Texture* texture = nullptr;
    bool videoStarted = false;
    uint32_t* ownVisible = nullptr;  // page 1 when the window surface cannot serve as it
    char presenter[64] = "none";
};

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool contains(const char* haystack, const char* needle) {
    return haystack != nullptr && std::strstr(haystack, needle) != nullptr;
}

bool isSoftwareGl(const char* renderer) {
    return contains(renderer, "llvmpipe") || contains(renderer, "softpipe") || contains(renderer, "swrast") ||
           contains(renderer, "Software Rasterizer") || contains(renderer, "GDI Generic");
}

// Asks a short-lived child process whether OpenGL here runs on a GPU. In a child, so the
// GL driver (often tens of megabytes) is never loaded into the program when it goes unused.
// The child keeps its display connection until released after the program has opened its
// own: an X server whose last client leaves resets, and a connection made meanwhile fails.
struct GlProbe {
    pid_t child = -1;
    int release = -1;  // closing it lets the child exit
    bool answered = false;
    bool accelerated = false;
};

GlProbe startGlProbe() {
    GlProbe probe;
    int answerPipe[2];
    int releasePipe[2];
    if (pipe(answerPipe) != 0) {
        return probe;
    }
    if (pipe(releasePipe) != 0) {
        close(answerPipe[0]);
        close(answerPipe[1]);
        return probe;
    }
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {answerPipe[0], answerPipe[1], releasePipe[0], releasePipe[1]}) {
            close(fd);
        }
        return probe;
    }
    if (child == 0) {
        close(answerPipe[0]);
        close(releasePipe[1]);
        // The probe's own complaints (a GL driver that fails to load, say) are not the program's.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        char answer = '0';
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            if (!contains(driver, "offscreen") && !contains(driver, "dummy")) {
                SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                SDL_GLContext gl = w != nullptr ? SDL_GL_CreateContext(w) : nullptr;
                using GetString = const unsigned char* (*)(unsigned int);
                auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
                if (gl != nullptr && getString != nullptr) {
                    const char* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
                    answer = name != nullptr && !isSoftwareGl(name) ? '1' : '0';
                }
            }
        }
        if (write(answerPipe[1], &answer, 1) == 1) {
            char released = 0;
            while (read(releasePipe[0], &released, 1) > 0) {
            }
        }
        _exit(0);  // no SDL_Quit: the parent owns the display; the kernel closes the rest
    }
    close(answerPipe[1]);
    close(releasePipe[0]);
    probe.child = child;
    probe.release = releasePipe[1];
    char answer = '0';
    pollfd p{answerPipe[0], POLLIN, 0};
    // A GL driver that is slow or hangs must not hold the program up: after two seconds it
    // goes without GL (the child is ended once released).
    probe.answered = poll(&p, 1, 2000) == 1 && read(answerPipe[0], &answer, 1) == 1;
    probe.accelerated = probe.answered && answer == '1';
    close(answerPipe[0]);
    return probe;
}

// Called once the program holds its own connection to the display (or has failed to).
void releaseGlProbe(GlProbe& probe) {
    if (probe.release >= 0) {
        close(probe.release);
        probe.release = -1;
    }
    if (probe.child > 0) {
        if (!probe.answered) {
            kill(probe.child, SIGKILL);
        }
        waitpid(probe.child, nullptr, 0);
        probe.child = -1;
    }
}

// A driver that shows nothing is acceptable only when asked for by name.
bool driverShowsNothing(const char* driver) {
    if (!contains(driver, "offscreen") && !contains(driver, "dummy")) {
        return false;
    }
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return !contains(requested, driver);
}

uint32_t* allocatePage(int32_t width, int32_t height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    auto* page = static_cast<uint32_t*>(std::aligned_alloc(64, rounded));
    if (page != nullptr) {
        std::memset(page, 0, rounded);
    }
    return page;
}

std::size_t pageBytes(const DisplayService& display) {
    return static_cast<std::size_t>(display.width) * static_cast<std::size_t>(display.height) * 4;
}

// Where the window surface has the pages' exact layout, it is itself the visible page, so
// showing a frame costs one copy rather than two. Called before every write to and every
// present of the visible page: a resized or recreated surface is picked up here (SDL keeps
// the old one valid until the next SDL_GetWindowSurface).
SDL_Surface* bindVisiblePage(DisplayService& display) {
    DisplayPlatform& p = *display.platform;
    if (p.window == nullptr || p.renderer != nullptr) {
        return nullptr;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    const bool direct = surface != nullptr && surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
                        surface->pitch == display.width * 4 && surface->w == display.width &&
                        surface->h == display.height && !SDL_MUSTLOCK(surface);
    uint32_t* visible = direct ? static_cast<uint32_t*>(surface->pixels) : p.ownVisible;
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

// Shows the visible page; surface is what bindVisiblePage returned for it (null with a renderer).
void presentVisible(DisplayService& display, SDL_Surface* surface) {
    DisplayPlatform& p = *display.platform;
    const uint32_t* page = display.pages[display.visiblePage];
    const int pitch = display.width * 4;
    if (p.renderer != nullptr) {
        SDL_UpdateTexture(p.texture, nullptr, page, pitch);
        SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
        const int64_t before = nowNs();
        SDL_RenderPresent(p.renderer);
        pacerObservePresent(display.pacer, nowNs() - before);
        return;
    }
    if (surface == nullptr) {
        return;
    }
    if (page != surface->pixels && surface->w >= display.width && surface->h >= display.height) {
        if (SDL_MUSTLOCK(surface)) {
            SDL_LockSurface(surface);
        }
        SDL_ConvertPixels(display.width, display.height, SDL_PIXELFORMAT_XRGB8888, page, pitch,
                          surface->format->format, surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
    }
    // On X11 this is XShmPutImage followed by XSync: the server has read the whole page
    // before it returns, so the next frame's copy can never show half-written.
    SDL_UpdateWindowSurface(p.window);
}

void setWindowIcon(SDL_Window* window, const ScreenRequest& request) {
    if (request.iconRgba == nullptr || request.iconSize <= 0) {
        return;
    }
    // SDL copies the pixels into the window's icon property, so the surface can go at once.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(request.iconRgba),
                                                           request.iconSize, request.iconSize, 32,
                                                           request.iconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

bool fail(DisplayService& display, std::string& error, const std::string& reason) {
    error = reason;
    closeScreen(display);
    return false;
}

}  // namespace

int64_t pacerDelayNs(FramePacer& pacer, int64_t nowNs) {
    if (pacer.presentPaces || !pacer.started) {
        pacer.started = true;
        pacer.deadlineNs = nowNs;
        return 0;
    }
    pacer.deadlineNs += pacer.periodNs;
    if (nowNs - pacer.deadlineNs > pacer.periodNs) {
        pacer.deadlineNs = nowNs;  // stalled (suspended, debugger, slow X): start afresh
    }
    return pacer.deadlineNs > nowNs ? pacer.deadlineNs - nowNs : 0;
}

void pacerObservePresent(FramePacer& pacer, int64_t presentNs) {
    pacer.presentAverageNs = (3 * pacer.presentAverageNs + presentNs) / 4;
    // Hysteresis, so a present that blocks about half the time does not flip every frame.
    if (!pacer.presentPaces && pacer.presentAverageNs > pacer.periodNs / 2) {
        pacer.presentPaces = true;
    } else if (pacer.presentPaces && pacer.presentAverageNs < pacer.periodNs / 4) {
        pacer.presentPaces = false;
        pacer.started = false;  // re-anchor the deadline clock at the next wait
    }
}

bool openScreen(DisplayService& display, const ScreenRequest& request, std::string& error) {
    assert(display.platform == nullptr && "screen opened twice");
    assert(request.bitsPerPixel == 32 && request.pageCount == 2 && "only two 32-bit pages are supported");
    display = DisplayService{};
    display.platform = new (std::nothrow) DisplayPlatform;
    if (display.platform == nullptr) {
        error = "out of memory";
        return false;
    }
    display.width = request.width;
    display.height = request.height;
    display.pages[0] = allocatePage(request.width, request.height);
    display.platform->ownVisible = allocatePage(request.width, request.height);
    display.pages[1] = display.platform->ownVisible;
    if (display.pages[0] == nullptr || display.pages[1] == nullptr) {
        return fail(display, error, "out of memory for the screen pages");
    }

    GlProbe probe = startGlProbe();
    const bool accelerated = probe.accelerated;
    // A windowed animation should not keep the screen saver or lock from starting, nor
    // bypass the desktop's compositor.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL names the window's class after the executable unless told; the desktop entry
    // expects the program's own name whatever the file is called.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", request.windowClass, 1);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    releaseGlProbe(probe);
    if (!started) {
        return fail(display, error, std::string("cannot start video: ") + SDL_GetError());
    }
    DisplayPlatform& p = *display.platform;
    p.videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driverShowsNothing(driver)) {
        return fail(display, error,
                    std::string("no display found (SDL fell back to its ") + (driver ? driver : "?") +
                        " video driver, which shows nothing)");
    }

    p.window = SDL_CreateWindow(request.title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, request.width,
                                request.height, accelerated ? SDL_WINDOW_OPENGL : 0);
    if (p.window == nullptr) {
        return fail(display, error, std::string("cannot create the window: ") + SDL_GetError());
    }
    setWindowIcon(p.window, request);
    if (accelerated) {
        p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (p.renderer != nullptr) {
            p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          request.width, request.height);
        }
        SDL_RendererInfo info{};
        if (p.texture != nullptr && SDL_GetRendererInfo(p.renderer, &info) == 0) {
            SDL_snprintf(p.presenter, sizeof p.presenter, "renderer %s", info.name);
        } else {
            if (p.renderer != nullptr) {
                SDL_DestroyRenderer(p.renderer);
            }
            p.renderer = nullptr;
            p.texture = nullptr;
        }
    }
    if (p.renderer == nullptr) {
        if (SDL_GetWindowSurface(p.window) == nullptr) {
            return fail(display, error, std::string("cannot draw into the window: ") + SDL_GetError());
        }
        SDL_snprintf(p.presenter, sizeof p.presenter, "window surface (%s)", driver);
    }

    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(p.window, &mode) == 0 && mode.refresh_rate > 0) {
        display.pacer.periodNs = 1'000'000'000LL / mode.refresh_rate;
    }
    presentVisible(display, bindVisiblePage(display));  // both pages are black: show that at once
    return true;
}

void setPages(DisplayService& display, int32_t workPage, int32_t visiblePage) {
    // Page 1 may live in the window's own surface, so it is the one the window shows.
    assert(workPage == 0 && visiblePage == 1 && "the service shows page 1 and draws on page 0");
    display.workPage = workPage;
    display.visiblePage = visiblePage;
}

void waitRetrace(DisplayService& display) {
    const int64_t delay = pacerDelayNs(display.pacer, nowNs());
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
    }
}

void copyPage(DisplayService& display, int32_t from, int32_t to) {
    assert(from >= 0 && from < 2 && to >= 0 && to < 2 && "pages are 0 and 1");
    const bool shown = to == display.visiblePage && display.platform != nullptr && display.platform->window != nullptr;
    SDL_Surface* surface = shown ? bindVisiblePage(display) : nullptr;
    if (from != to) {
        std::memcpy(display.pages[to], display.pages[from], pageBytes(display));
    }
    if (shown) {
        presentVisible(display, surface);
    }
}

void clearWorkPage(DisplayService& display) {
    std::memset(display.pages[display.workPage], 0, pageBytes(display));
}

std::optional<Keystroke> keystrokeFromEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return Keystroke{KeystrokeKind::CloseRequest, 0};
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                return Keystroke{KeystrokeKind::CloseRequest, 0};
            }
            return std::nullopt;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                // Lone modifiers and locks yield no keystroke; this also ignores the modifier
                // presses X11 synthesises when the window regains focus.
                case SDLK_LSHIFT:
                case SDLK_RSHIFT:
                case SDLK_LCTRL:
                case SDLK_RCTRL:
                case SDLK_LALT:
                case SDLK_RALT:
                case SDLK_LGUI:
                case SDLK_RGUI:
                case SDLK_MODE:
                case SDLK_CAPSLOCK:
                case SDLK_NUMLOCKCLEAR:
                case SDLK_SCROLLLOCK:
                    return std::nullopt;
                default:
                    return Keystroke{KeystrokeKind::Key, event.key.keysym.sym};
            }
        default:
            return std::nullopt;
    }
}

std::optional<Keystroke> pollKey(DisplayService& display) {
    if (display.platform == nullptr || !display.platform->videoStarted) {
        return std::nullopt;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (const std::optional<Keystroke> key = keystrokeFromEvent(event)) {
            return key;  // later events stay queued
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            presentVisible(display, bindVisiblePage(display));  // uncovered: redraw now, not next frame
        }
    }
    return std::nullopt;
}

void closeScreen(DisplayService& display) {
    if (DisplayPlatform* p = display.platform) {
        if (p->texture != nullptr) {
            SDL_DestroyTexture(p->texture);
        }
        if (p->renderer != nullptr) {
            SDL_DestroyRenderer(p->renderer);
        }
        if (p->window != nullptr) {
            SDL_DestroyWindow(p->window);
        }
        if (p->videoStarted) {
            SDL_Quit();
        }
        std::free(p->ownVisible);
        delete p;
        display.platform = nullptr;
    }
    std::free(display.pages[0]);
    display.pages[0] = nullptr;
    display.pages[1] = nullptr;
}

const char* presenterName(const DisplayService& display) {
    return display.platform != nullptr ? display.platform->presenter : "none";
}
