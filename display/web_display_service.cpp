// web_display_service.cpp - the display service in a web page, built with Emscripten.
//
// The same operations as on the desktop, on an 800 x 600 canvas: the pages are memory of the
// service's own, copyPage puts page 1 into the canvas with one putImageData, and waitRetrace
// returns at the browser's next animation frame, which is its retrace. The loop stays the
// desktop's blocking loop: Asyncify unwinds it to the browser at each wait and resumes it at
// the frame callback. Keys come from the page's keydown events, lone modifiers left out.
#include <emscripten.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "display/display_service.h"

struct DisplayPlatform {
    uint8_t* rgba = nullptr;  // the visible page as the canvas takes it: R, G, B, A bytes
    bool open = false;
};

namespace {

// clang-format off
EM_JS(bool, openCanvas, (const char* title, int width, int height), {
    const canvas = document.getElementById("canvas");
    if (!canvas) {
        return false;
    }
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", {alpha: false});
    if (!context) {
        return false;
    }
    document.title = UTF8ToString(title);
    Module.attractorCanvas = {context: context, image: context.createImageData(width, height)};
    Module.attractorKeys = [];
    Module.attractorFramesShown = 0;
    // Any key but a lone modifier or lock key, as on the desktop.
    const lone = ["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "NumLock", "ScrollLock"];
    Module.attractorOnKey = function(event) {
        if (!lone.includes(event.key)) {
            Module.attractorKeys.push(event.keyCode || 1);
            event.preventDefault();
        }
    };
    window.addEventListener("keydown", Module.attractorOnKey);
    return true;
});

EM_JS(void, showRgba, (const uint8_t* rgba, int bytes), {
    const c = Module.attractorCanvas;
    c.image.data.set(HEAPU8.subarray(rgba, rgba + bytes));
    c.context.putImageData(c.image, 0, 0);
    Module.attractorFramesShown++;
});

EM_JS(int, takeKey, (), {
    return Module.attractorKeys.length > 0 ? Module.attractorKeys.shift() : 0;
});

EM_JS(void, closeCanvas, (), {
    window.removeEventListener("keydown", Module.attractorOnKey);
    Module.attractorEnded = true;
});

EM_ASYNC_JS(void, nextAnimationFrame, (), {
    await new Promise(resolve => requestAnimationFrame(resolve));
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
    display.pages[0] = static_cast<uint32_t*>(std::calloc(pixels, 4));
    display.pages[1] = static_cast<uint32_t*>(std::calloc(pixels, 4));
    if (display.platform != nullptr) {
        display.platform->rgba = static_cast<uint8_t*>(std::calloc(pixels, 4));
    }
    if (display.platform == nullptr || display.platform->rgba == nullptr || display.pages[0] == nullptr ||
        display.pages[1] == nullptr) {
        closeScreen(display);
        error = "out of memory for the screen pages";
        return false;
    }
    // A page has no executable name to take a title from: it shows the program's own.
    if (!openCanvas(request.windowClass, request.width, request.height)) {
        closeScreen(display);
        error = "the page has no canvas to draw on";
        return false;
    }
    display.platform->open = true;
    copyPage(display, 0, 1);  // both pages are black: show that at once
    return true;
}

void setPages(DisplayService& display, int32_t workPage, int32_t visiblePage) {
    assert(workPage == 0 && visiblePage == 1 && "the service shows page 1 and draws on page 0");
    display.workPage = workPage;
    display.visiblePage = visiblePage;
}

void waitRetrace(DisplayService&) { nextAnimationFrame(); }

void copyPage(DisplayService& display, int32_t from, int32_t to) {
    assert(from >= 0 && from < 2 && to >= 0 && to < 2 && "pages are 0 and 1");
    const std::size_t pixels = pagePixels(display);
    if (from != to) {
        std::memcpy(display.pages[to], display.pages[from], pixels * 4);
    }
    if (to != display.visiblePage || display.platform == nullptr || !display.platform->open) {
        return;
    }
    // 0x00RRGGBB to the canvas's bytes R, G, B and an opaque A.
    const uint32_t* page = display.pages[to];
    uint8_t* rgba = display.platform->rgba;
    for (std::size_t k = 0; k < pixels; ++k) {
        const uint32_t v = page[k];
        rgba[4 * k] = static_cast<uint8_t>(v >> 16);
        rgba[4 * k + 1] = static_cast<uint8_t>(v >> 8);
        rgba[4 * k + 2] = static_cast<uint8_t>(v);
        rgba[4 * k + 3] = 255;
    }
    showRgba(rgba, static_cast<int>(pixels * 4));
}

void clearWorkPage(DisplayService& display) {
    std::memset(display.pages[display.workPage], 0, pagePixels(display) * 4);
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

void closeScreen(DisplayService& display) {
    if (DisplayPlatform* p = display.platform) {
        if (p->open) {
            closeCanvas();
        }
        std::free(p->rgba);
        delete p;
        display.platform = nullptr;
    }
    std::free(display.pages[0]);
    std::free(display.pages[1]);
    display.pages[0] = nullptr;
    display.pages[1] = nullptr;
}

const char* presenterName(const DisplayService&) { return "canvas putImageData"; }
