// frame_loop.cpp - drawing, erasing and the loop itself.
#include "display/frame_loop.h"

#include "field/motion_step.h"

void drawParticles(DisplayService& display, const ParticleField& field, int32_t reference) {
    if (reference == 0) {
        return;
    }
    const FieldConfig& c = field.config;
    for (int32_t i = 0; i < c.particleCount; ++i) {
        const ScreenPoint p = toScreen(c, roundToInt(field.posX[i]), roundToInt(field.posY[i]));
        plotPixel(display, p.column, p.row, speedColour(particleSpeed(field, i), reference));
    }
}

void eraseParticles(DisplayService& display, const ParticleField& field, int32_t reference) {
    if (reference == 0) {
        return;  // nothing was drawn
    }
    const FieldConfig& c = field.config;
    for (int32_t i = 0; i < c.particleCount; ++i) {
        const ScreenPoint p = toScreen(c, roundToInt(field.posX[i]), roundToInt(field.posY[i]));
        plotPixel(display, p.column, p.row, 0);
    }
}

bool runFrame(DisplayService& display, ParticleField& field) {
    const int32_t reference = stepField(field);
    drawParticles(display, field, reference);
    waitRetrace(display);
    copyPage(display, 0, 1);
    eraseParticles(display, field, reference);
    return pollKey(display).has_value();
}

void runFrameLoop(DisplayService& display, ParticleField& field) {
    while (!runFrame(display, field)) {
    }
}
