// web_display_service.cpp - the display service in a web page, built with Emscripten.
//
// The same operations as on the desktop, on an 800 x 600 canvas that the page hands over:
// an OffscreenCanvas where the program runs in a Worker, the page's own canvas where it runs
// on the page's thread (web/program_glue.js). The canvas keeps what it was given, like the X
// server on the desktop, so page 1 is page 0 itself and copyPage only presents. The page is
// the memory an ImageData views, in the canvas's R, G, B, A bytes (bluePixel), so one
// putImageData shows it whole. The browser runs each frame at its animation frame, its
// retrace (web/browser_frames.h), so waitRetrace has nothing left to wait for. Keys arrive
// from the page already filtered (no lone modifiers), each as key 1: the page has no SDL key
// codes to give.
#include <emscripten.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "display/display_service.h"

struct DisplayPlatform {
    bool open = false;
};

namespace {

// clang-format off
EM_JS(bool, openCanvas, (int width, int height), {
    const canvas = Module.canvas;
    if (!canvas) {
        return false;
    }
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", {alpha: false});
    if (!context) {
        return false;
    }
    Module.attractorCanvas = {context: context, image: null};
    Module.attractorFramesShown = 0;
    return true;
});

// The ImageData views the module's memory; a memory that grew is a new buffer, and the old
// view is then empty, so it is made again.
EM_JS(void, showCanvasBytes, (const uint32_t* pixels, int width, int height), {
    const c = Module.attractorCanvas;
    if (c.image === null || c.image.data.buffer !== HEAPU8.buffer) {
        c.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
    }
    c.context.putImageData(c.image, 0, 0);
    if (++Module.attractorFramesShown === 1 && Module.onAttractorFirstFrame) {
        Module.onAttractorFirstFrame();
    }
});

EM_JS(int, takeKey, (), {
    return Module.attractorKeys.length > 0 ? Module.attractorKeys.shift() : 0;
});

EM_JS(void, closeCanvas, (), {
    if (Module.onAttractorEnd) {
        Module.onAttractorEnd();
    }
});

// clang-format on

std::size_t pagePixels(const DisplayService& display) {
    return static_cast<std::size_t>(display.width) * static_cast<std::size_t>(display.height);
}

}  // namespace

bool openScreen(DisplayService& display, const ScreenRequest& request, std::string& error) {
    assert(display.platform == nullptr && "screen opened twice");
    assert(request.bitsPerPixel == 32 && request.pageCount == 2 && "only two 32-bit pages are supported");
    display = DisplayService{};
    display.width = request.width;
    display.height = request.height;
    display.platform = new (std::nothrow) DisplayPlatform;
    const std::size_t pixels = pagePixels(display);
    display.pages[0] = static_cast<uint32_t*>(std::malloc(pixels * 4));
    display.pages[1] = display.pages[0];  // the canvas keeps the visible page
    if (display.platform == nullptr || display.pages[0] == nullptr) {
        closeScreen(display);
        error = "out of memory for the screen pages";
        return false;
    }
    // The page's own title names the program: a page has no executable name to take one from.
    if (!openCanvas(request.width, request.height)) {
        closeScreen(display);
        error = "the page has no canvas to draw on";
        return false;
    }
    std::fill_n(display.pages[0], pixels, blackPixel);
    display.platform->open = true;  // an opaque canvas is black from the start: nothing to show yet
    return true;
}

void setPages(DisplayService& display, int32_t workPage, int32_t visiblePage) {
    assert(workPage == 0 && visiblePage == 1 && "the service shows page 1 and draws on page 0");
    display.workPage = workPage;
    display.visiblePage = visiblePage;
}

// The canvas keeps the one page: the work page never moves.
void letWorkPageMove(DisplayService&) {}

void waitRetrace(DisplayService&) {}

void copyPage(DisplayService& display, int32_t from, int32_t to) {
    assert(from >= 0 && from < 2 && to >= 0 && to < 2 && "pages are 0 and 1");
    // Both pages are the same memory: the copy is done, only showing it is left.
    if (to != display.visiblePage || display.platform == nullptr || !display.platform->open) {
        return;
    }
    showCanvasBytes(display.pages[from], display.width, display.height);
}

void clearWorkPage(DisplayService& display) {
    std::fill_n(display.pages[display.workPage], pagePixels(display), blackPixel);
}

std::optional<Keystroke> pollKey(DisplayService& display) {
    if (display.platform == nullptr || !display.platform->open) {
        return std::nullopt;
    }
    const int key = takeKey();
    if (key == 0) {
        return std::nullopt;
    }
    return Keystroke{KeystrokeKind::Key, key};
}

// A page no one sees gets no animation frames: the browser stops the loop itself.
bool awaitSeen(DisplayService&) { return true; }

void closeScreen(DisplayService& display) {
    if (DisplayPlatform* p = display.platform) {
        if (p->open) {
            closeCanvas();
        }
        delete p;
        display.platform = nullptr;
    }
    std::free(display.pages[0]);
    display.pages[0] = nullptr;
    display.pages[1] = nullptr;
}

const char* presenterName(const DisplayService&) { return "canvas putImageData"; }
