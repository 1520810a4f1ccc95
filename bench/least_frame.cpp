// least_frame: bare_sdl plus the memory traffic any frame of the program must make, with none
// of its arithmetic, for script/bench to set beside the two. Not part of the product.
//
// What every frame must touch whatever the code: the field's four arrays, read and written
// once (the step), a store to each pixel the frame draws, and a store to each again after the
// present (the erase). The pixels are the program's own, 60 frames' of them listed before the
// window opens (drawn_pixel_lists.h), and the run cycles through the lists. The window and
// loop are bare_sdl's (bare_window.h), in the program's order: the field's pass and the
// stores, the sleep to the deadline, the present, the erasing stores.
#include "bare_window.h"
#include "drawn_pixel_lists.h"

namespace {

// Lines asked for this many stores ahead, as the program's passes do; without it the stores
// wait on one miss after another and this would be no floor.
constexpr int drawAhead = 64;
constexpr int eraseAhead = 256;

}  // namespace

int main(int, char**) {
    ParticleField field = initField(FieldConfig{});
    const DrawnPixelLists lists = drawnPixelLists(field);
    const int32_t perFrame = lists.perFrame;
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
    const auto draw = [&](long frame) {
        // x + 0 is not x for -0, so the compiler keeps every load and store (in vectors).
        for (int32_t k = 0; k < count; ++k) {
            posX[k] += 0.0f;
            posY[k] += 0.0f;
            velX[k] += 0.0f;
            velY[k] += 0.0f;
        }
        const int32_t* const list = lists.frame(frame);
        for (int32_t k = 0; k < perFrame; ++k) {
            if (k + drawAhead < perFrame) {
                __builtin_prefetch(page + list[k + drawAhead], 1, 3);
            }
            page[list[k]] = 0xff;
        }
    };
    const auto erase = [&](long frame) {
        const int32_t* const list = lists.frame(frame);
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
