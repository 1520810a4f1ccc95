// least_page.cpp - the WebAssembly of bench/least_canvas_page.html: the memory traffic any frame
// of the program's page must make, with none of its arithmetic, as least_frame does on the
// desktop. Not part of the product.
//
// In WebAssembly, as the program's page does it, so that no slower code (typed-array loops in
// JavaScript) raises the floor: the field's four arrays read and written once (the step), a
// store to each pixel the frame draws in the page that the canvas's ImageData views (the
// program's own pixels: drawn_pixel_lists.h), and, after the put, a store of black to each
// (the erase). WebAssembly has no way to ask for lines ahead: plain stores.
#include <emscripten/em_macros.h>

#include <algorithm>
#include <cstdlib>

#include "bench/drawn_pixel_lists.h"
#include "display/display_service.h"

namespace {

constexpr int32_t pagePixels = 800 * 600;

struct LeastPage {
    ParticleField field;
    DrawnPixelLists lists;
    uint32_t* page = nullptr;
};
LeastPage* least = nullptr;

}  // namespace

// The page, black, for the ImageData to view; 0 where the field or the page could not be had.
// Takes as long as 1060 of the program's steps: the lists are made here.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t* leastPageStart() {
    least = new LeastPage{initField(FieldConfig{}), {}, nullptr};
    const FieldConfig& c = least->field.config;
    if (!fieldAllocated(least->field) || c.screenWidth * c.screenHeight != pagePixels) {
        return nullptr;
    }
    least->lists = drawnPixelLists(least->field);
    least->page = static_cast<uint32_t*>(std::malloc(pagePixels * sizeof(uint32_t)));
    if (least->page != nullptr) {
        std::fill_n(least->page, pagePixels, blackPixel);
    }
    return least->page;
}

// Before the put: the field's pass and the frame's drawing stores.
extern "C" EMSCRIPTEN_KEEPALIVE void leastPageDraw(int32_t frame) {
    const int32_t count = least->field.config.particleCount;
    float* __restrict const posX = least->field.posX.get();
    float* __restrict const posY = least->field.posY.get();
    float* __restrict const velX = least->field.velX.get();
    float* __restrict const velY = least->field.velY.get();
    // x + 0 is not x for -0, so the compiler keeps every load and store (in vectors).
    for (int32_t k = 0; k < count; ++k) {
        posX[k] += 0.0f;
        posY[k] += 0.0f;
        velX[k] += 0.0f;
        velY[k] += 0.0f;
    }
    const int32_t* const list = least->lists.frame(frame);
    uint32_t* __restrict const page = least->page;
    for (int32_t k = 0; k < least->lists.perFrame; ++k) {
        page[list[k]] = bluePixel(255);
    }
}

// After the put: the erase.
extern "C" EMSCRIPTEN_KEEPALIVE void leastPageErase(int32_t frame) {
    const int32_t* const list = least->lists.frame(frame);
    uint32_t* __restrict const page = least->page;
    for (int32_t k = 0; k < least->lists.perFrame; ++k) {
        page[list[k]] = blackPixel;
    }
}
