// least_frame: bare_sdl plus the memory traffic any frame of the program must make, with none
// of its arithmetic, for script/bench to set beside the two. Not part of the product.
//
// What every frame must touch whatever the code: the field's four arrays, read and written
// once (the step), a store to each pixel the frame draws, and a store to each again after the
// present (the erase). The pixels are the program's own: before the window opens the field is
// stepped to frame 1000, then each of the next 60 frames' drawn pixels is listed (the particles
// whose copy a period on does not cover them, as drawing leaves those out), and the run cycles
// through the lists. The window and loop are bare_sdl's (bare_window.h), in the program's order:
// the field's pass and the stores, the sleep to the deadline, the present, the erasing stores.
#include <vector>

#include "bare_window.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

constexpr int listedFrames = 60;

// Lines asked for this many stores ahead, as the program's passes do; without it the stores
// wait on one miss after another and this would be no floor.
constexpr int drawAhead = 64;
constexpr int eraseAhead = 256;

// Each listed frame's drawn pixels, toScreen's integer arithmetic; all lists have one length.
std::vector<int32_t> drawnPixelLists(ParticleField& field, int32_t& perFrame) {
    const FieldConfig& c = field.config;
    const int32_t period = alikePeriod(c);
    for (int frame = 0; frame < 1000; ++frame) {
        stepField(field);
    }
    std::vector<int32_t> lists;
    for (int frame = 0; frame < listedFrames; ++frame) {
        stepField(field);
        for (int32_t i = 0; i < c.particleCount; ++i) {
            if (period > 0 && i + period < c.particleCount) {
                continue;
            }
            const int32_t column = roundToInt(field.posX[i]) * c.screenWidth / c.worldWidth;
            const int32_t row = roundToInt(field.posY[i]) * c.screenHeight / c.worldHeight;
            lists.push_back(row * c.screenWidth + column);
        }
    }
    perFrame = static_cast<int32_t>(lists.size() / listedFrames);
    return lists;
}

}  // namespace

int main(int, char**) {
    ParticleField field = initField(FieldConfig{});
    int32_t perFrame = 0;
    const std::vector<int32_t> lists = drawnPixelLists(field, perFrame);
    const int32_t count = field.config.particleCount;
    float* __restrict const posX = field.posX.get();
    float* __restrict const posY = field.posY.get();
    float* __restrict const velX = field.velX.get();
    float* __restrict const velY = field.velY.get();

    bare::Window w;
    if (!bare::open("least_frame", w)) {
        return 1;
    }
    Uint32* const page = w.pixels;
    const auto listOf = [&](long frame) { return lists.data() + (frame % listedFrames) * perFrame; };
    const auto draw = [&](long frame) {
        // x + 0 is not x for -0, so the compiler keeps every load and store (in vectors).
        for (int32_t k = 0; k < count; ++k) {
            posX[k] += 0.0f;
            posY[k] += 0.0f;
            velX[k] += 0.0f;
            velY[k] += 0.0f;
        }
        const int32_t* const list = listOf(frame);
        for (int32_t k = 0; k < perFrame; ++k) {
            if (k + drawAhead < perFrame) {
                __builtin_prefetch(page + list[k + drawAhead], 1, 3);
            }
            page[list[k]] = 0xff;
        }
    };
    const auto erase = [&](long frame) {
        const int32_t* const list = listOf(frame);
        for (int32_t k = 0; k < perFrame; ++k) {
            if (k + eraseAhead < perFrame) {
                __builtin_prefetch(page + list[k + eraseAhead], 1, 3);
            }
            page[list[k]] = 0;
        }
    };
    bare::run(w, draw, erase);
    bare::close(w);
    return 0;
}
