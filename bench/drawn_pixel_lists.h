// drawn_pixel_lists.h - the program's own drawn pixels of 60 frames, for the floors that store
// to them without the program's arithmetic: least_frame on the desktop and the least page's
// WebAssembly in a browser, so both touch the same pixels. Not part of the product.
//
// The field is stepped to frame 1000, then each of the next 60 frames' drawn pixels is listed,
// toScreen of each particle's position, leaving out those whose copy a period on covers them,
// as drawing does.
#pragma once

#include <cstdint>
#include <vector>

#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"

struct DrawnPixelLists {
    static constexpr int frames = 60;
    std::vector<int32_t> pixels;  // frame after frame, perFrame each
    int32_t perFrame = 0;         // each frame leaves out the same particles, so all have one length

    const int32_t* frame(long number) const { return pixels.data() + (number % frames) * perFrame; }
};

// Steps `field` 1060 frames on from where it is.
inline DrawnPixelLists drawnPixelLists(ParticleField& field) {
    const FieldConfig& c = field.config;
    const int32_t period = alikePeriod(c);
    for (int frame = 0; frame < 1000; ++frame) {
        stepField(field);
    }
    DrawnPixelLists lists;
    for (int frame = 0; frame < DrawnPixelLists::frames; ++frame) {
        stepField(field);
        for (int32_t i = 0; i < c.particleCount; ++i) {
            if (period > 0 && i + period < c.particleCount) {
                continue;
            }
            const ScreenPoint p = toScreen(roundToInt(field.posX[i]), roundToInt(field.posY[i]));
            lists.pixels.push_back(p.row * c.screenWidth + p.column);
        }
    }
    lists.perFrame = static_cast<int32_t>(lists.pixels.size() / DrawnPixelLists::frames);
    return lists;
}
