// frame_loop.h - the frame loop: step the field, draw it on the work page, wait for the
// retrace, show the page, erase what was drawn, look for a keystroke.
//
// The work page is restored by plotting black over exactly the pixels drawn, never by
// clearing it whole, and nothing is allocated per frame: the list of drawn pixels is made
// once, before the loop, by the caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/display_service.h"
#include "field/field_model.h"

struct ScreenPoint {
    int32_t column;
    int32_t row;
};

// The pixel of world position (x, y): truncating integer scaling, so one pixel covers
// 4 world units across and 3 1/3 down. The sizes are the fixed configuration's, as
// constants, so the divisions compile to multiplications.
inline ScreenPoint toScreen(int32_t x, int32_t y) {
    constexpr FieldConfig c{};
    return {(x * c.screenWidth) / c.worldWidth, (y * c.screenHeight) / c.worldHeight};
}

// The blue level of a particle of speed s when the fastest has speed reference: 0 when
// reference is 0, else roundToInt(s * 256 / reference) rem 256, so the fastest particles
// come out black. A quotient of whole numbers, rounded here in integers, half to even: the
// same as rounding the double quotient (which never reaches or passes a half the exact one
// does not), and no compiler flag can turn it into a multiplication by a rounded reciprocal.
// The product is formed in 64 bits, which equals the 32-bit product wherever that is defined.
inline uint32_t speedColour(int32_t s, int32_t reference) {
    if (reference == 0) {
        return 0;
    }
    constexpr int64_t levels = FieldConfig{}.colourLevels;
    const int64_t scaled = static_cast<int64_t>(s) * levels;
    const int64_t twiceRest = std::abs(2 * (scaled % reference));
    const int64_t divisor = std::abs(static_cast<int64_t>(reference));
    int64_t level = scaled / reference;  // truncated; a tie goes to it or its neighbour, the even one
    if (twiceRest > divisor || (twiceRest == divisor && level % 2 != 0)) {
        level += (scaled < 0) == (reference < 0) ? 1 : -1;  // away from zero, towards the quotient
    }
    // roundToInt's saturation: the quotient may pass the 32-bit range when reference is small.
    level = std::clamp<int64_t>(level, INT32_MIN, INT32_MAX);
    return static_cast<uint32_t>(level % levels);
}

// The work-page pixels the last drawParticles set, so that eraseParticles blacks out exactly
// those (no particle has moved since) without working them out again. Where the work page
// moves among memories (letWorkPageMove), what was drawn on each of the others is kept, to
// be erased there when it is the work page again.
struct DrawnPixels {
    std::unique_ptr<int32_t[]> index;  // row * width + column, in the order they were set
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t drawnOn = 0;  // the display's workBuffer when they were drawn
    std::unique_ptr<int32_t[]> kept[workBufferCount];  // for each other memory, each capacity long
    int32_t keptCount[workBufferCount] = {};
};

// Room for every particle of a field of particleCount; capacity 0 when memory runs out.
DrawnPixels makeDrawnPixels(int32_t particleCount);

// Plots every particle, in ascending number, at toScreen of its position in the page's pixel
// (bluePixel) of speedColour of its speed; nothing when reference is 0. Records the pixels in
// drawn, which must have room for every particle of the field. Where the work page has moved
// since drawn was last erased, erases it first (eraseParticles), so that what was drawn on
// each memory stays known.
void drawParticles(DisplayService& display, const ParticleField& field, int32_t reference, DrawnPixels& drawn);

// Plots black over the pixels drawn records, then empties it. Where the work page has moved
// since they were drawn, they are kept for their memory, and what was left drawn on the work
// page's memory is erased instead: either way the work page is black after it.
void eraseParticles(DisplayService& display, DrawnPixels& drawn);

// One frame, once anyone may see the window (awaitSeen); returns true when a keystroke or
// close request asks the loop to end.
bool runFrame(DisplayService& display, ParticleField& field, DrawnPixels& drawn);

// Frames until a keystroke or close request.
void runFrameLoop(DisplayService& display, ParticleField& field, DrawnPixels& drawn);
